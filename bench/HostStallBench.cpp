// How long the plug-in's editor holds up a host's interface. A JUCE host loads the bundle, runs
// audio on a thread of its own, and ticks a 5 ms timer on its message thread; for each step below
// it prints the longest gap between two ticks (what a user sees as a frozen window) and the
// longest single dispatch of its message thread (one round of the run loop's ready callbacks,
// or a call the host makes itself: creating the editor, sizing its window), on the clock and in
// the thread's CPU time, which a busy machine inflates less. One scenario runs per
// process, so that each meets the plug-in as a user does: a fresh host process, the editor opened
// at 100 %, then the step.
//   standard        first open (the first editor of the process: created, put in a window and
//                   shown); later open (the same after closing it); the open window resized to
//                   200 %; every parameter written 60 times a second from another thread (as a
//                   host's automation does), three seconds, at 200 %, then the same with the
//                   parameters that choose the neural engines left alone
//   open            the first open alone (every scenario also prints how much the process's
//                   resident size grew with the first editor, 1.5 s after it was opened)
//   resize PERCENT  first open at 100 %, then the window resized to PERCENT % of the editor's
//                   design size (the first size change of the process, the way a user meets it),
//                   then back to 100 %, then to PERCENT % again (what was made for that size the
//                   first time may be there still)
//   drag            first open at 100 %, then a corner drag to 200 % in 20 steps of 5 %, one
//                   every 50 ms (LUMORA_STALL_STEP_MS to change it): the longest gap within each
//                   step, and after it settles. At 50 ms the X server may still be taking the last
//                   frame when the next size comes, and JUCE then skips that size's paint; at 300 ms
//                   every size is painted
//   scaled SCALE    the host's content scale set to SCALE (as a host on a scaled display does),
//                   then the first open at 100 %, a resize to 150 %, back to 100 % and a resize to
//                   200 %, each the first time the process shows that size; the host's window is
//                   SCALE times the editor's size in pixels (4400 x 3176 at 200 % and 2)
// Run under an X server (xvfb-run -a -s "-screen 0 2400x2400x24" for 200 %, 4600x3400 for 200 %
// at a content scale of 2).
// Usage: lumora_host_stall_bench [standard | open | resize PERCENT | drag | scaled SCALE] [BUNDLE]
// bench/host_stall.sh runs every scenario for two bundles, also with the host on one core;
// bench/host_scales.sh runs the scaled scenario at 1 and 2, interleaved, and prints the medians.
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/ThrowawayHome.h"

#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

// One round of JUCE's run loop on Linux (juce_linux_Messaging.cpp): every callback of a ready
// file descriptor (the message queue's, the X connection's, the plug-in's own) runs once. It is
// what runDispatchLoopUntil calls in its loop; called here to time each round.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

#include <atomic>
#include <chrono>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// The message thread's own CPU time, in milliseconds: unlike the time on the clock, it does not
// grow when other processes take the thread's core.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
}

// The longest time the message thread spent in one dispatch, or in one call the host made
// itself, since reset(), on the clock and in the thread's CPU time (of whichever dispatch took
// the most of it). With LUMORA_STALL_MARKS set, every hold of 10 ms or more goes to the error
// stream with its span on CLOCK_MONOTONIC, to cut a profile into dispatches.
struct HoldWatch
{
    struct Start
    {
        std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
        double cpu = threadCpuMs();
    };

    void reset() { longest = longestCpu = 0.0; }

    void note (const Start& start)
    {
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli> (end - start.clock).count();
        const double cpu = threadCpuMs() - start.cpu;
        longest = std::max (longest, ms);
        longestCpu = std::max (longestCpu, cpu);
        if (marks && ms >= 10.0)
            std::cerr << "hold " << juce::String (std::chrono::duration<double> (start.clock.time_since_epoch()).count(), 6) << ","
                      << juce::String (std::chrono::duration<double> (end.time_since_epoch()).count(), 6) << " "
                      << juce::String (ms, 1) << " ms, " << juce::String (cpu, 1) << " ms of CPU" << std::endl;
    }

    // Runs `call` on the message thread as one hold.
    template <typename Call>
    void time (Call&& call)
    {
        const Start start;
        call();
        note (start);
    }

    const bool marks = std::getenv ("LUMORA_STALL_MARKS") != nullptr;
    double longest = 0.0, longestCpu = 0.0;
};

HoldWatch holds;

// The message thread's 5 ms tick and the longest gap between two of its calls since reset().
struct TickWatch : juce::Timer
{
    TickWatch() { startTimer (5); }
    ~TickWatch() override { stopTimer(); }

    void timerCallback() override
    {
        const double t = now();
        longest = std::max (longest, t - last);
        last = t;
    }

    void reset()
    {
        last = now();
        longest = 0.0;
        holds.reset();
        started = std::chrono::steady_clock::now();
    }

    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    double last = now(), longest = 0.0;
};

// runDispatchLoopUntil's loop, timing each dispatch.
void pumpFor (int ms)
{
    const double end = now() + ms;
    while (now() < end)
    {
        const HoldWatch::Start start;
        if (juce::dispatchNextMessageOnSystemQueue (true))
            holds.note (start);
        else
            juce::Thread::sleep (1);
    }
}

struct Window : juce::DocumentWindow
{
    explicit Window (juce::AudioProcessorEditor& editor) : juce::DocumentWindow ("host", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (10, 10);
        setVisible (true);
    }

    ~Window() override
    {
        setVisible (false);
        clearContentComponent();
    }
};

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (bundle).getFullPathName());
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
}

// The host's window for the editor at `percent` of its design size with the EQ curve hidden
// (1100 x 794), in the host's pixels: the editor's units times the host's content scale.
juce::Point<int> sizeAt (int percent, float contentScale = 1.0f)
{
    return { (int) std::lround (11.0 * percent * contentScale), (int) std::lround (7.94 * percent * contentScale) };
}

int run (const juce::String& scenario, int percent, float contentScale, const juce::String& bundle)
{
    auto plugin = load (bundle);
    if (plugin == nullptr)
    {
        std::cerr << "cannot load " << bundle << "\n";
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        for (long long pos = 0; ! stop.load(); pos += 256)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (0.03 * (double) (pos + i)));
            plugin->processBlock (buffer, midi);
            next += std::chrono::microseconds (5333);
            std::this_thread::sleep_until (next);
        }
    });

    TickWatch ticks;
    pumpFor (500);
    // With LUMORA_STALL_MARKS set, each step's span on CLOCK_MONOTONIC goes to the error stream,
    // to cut a profile taken with perf record -k CLOCK_MONOTONIC into steps.
    const bool marks = std::getenv ("LUMORA_STALL_MARKS") != nullptr;
    const auto seconds = [] (std::chrono::steady_clock::time_point t) {
        return juce::String (std::chrono::duration<double> (t.time_since_epoch()).count(), 6);
    };
    const auto report = [&] (const juce::String& step) {
        std::cout << step << ": longest gap " << juce::String (ticks.longest, 1) << " ms, longest dispatch "
                  << juce::String (holds.longest, 1) << " ms (" << juce::String (holds.longestCpu, 1) << " ms of CPU)" << std::endl;
        if (marks)
            std::cerr << "mark " << seconds (ticks.started) << "," << seconds (std::chrono::steady_clock::now()) << " "
                      << step << std::endl;
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Window> window;
    const auto open = [&] {
        holds.time ([&] {
            editor.reset (plugin->createEditor());
            if (contentScale != 1.0f)
                editor->setScaleFactor (contentScale);
            window = std::make_unique<Window> (*editor);
        });
    };
    const auto close = [&] {
        window.reset();
        editor.reset();
    };
    const auto resize = [&] (juce::Point<int> size, int settleMs) {
        ticks.reset();
        holds.time ([&] { editor->setSize (size.x, size.y); });
        pumpFor (settleMs);
    };

    ticks.reset();
    const double opening = now(), residentBefore = residentMegabytes();
    open();
    if (marks)
        std::cerr << "createEditor and showing the window: " << juce::String (now() - opening, 1) << " ms" << std::endl;
    const bool scaled = scenario == "scaled";
    pumpFor (scaled ? 2500 : 1500);
    report (scaled ? "first open at content scale " + juce::String (contentScale) : juce::String ("first open"));
    std::cout << "resident size: +" << juce::String (residentMegabytes() - residentBefore, 1)
              << " MB with the first editor, shown and settled" << std::endl;

    if (scenario == "scaled")
    {
        // A larger window takes longer to settle: each step is given 2.5 s for it.
        const juce::String at = " at content scale " + juce::String (contentScale);
        const auto sized = [&] { return " (" + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + " px)"; };
        resize (sizeAt (150, contentScale), 2500);
        report ("resize from 100 % to 150 %" + at + sized());
        resize (sizeAt (100, contentScale), 2500);
        report ("back to 100 %" + at);
        resize (sizeAt (200, contentScale), 2500);
        report ("resize from 100 % to 200 %" + at + sized());
    }
    else if (scenario == "resize")
    {
        resize (sizeAt (percent), 1500);
        report ("resize from 100 % to " + juce::String (percent) + " % (" + juce::String (editor->getWidth()) + " x "
                + juce::String (editor->getHeight()) + ")");
        resize (sizeAt (100), 1500);
        report ("back to 100 %");
        resize (sizeAt (percent), 1500);
        report ("again to " + juce::String (percent) + " %");
    }
    else if (scenario == "drag")
    {
        // A corner drag: the size moves on every 50 ms, each step a new size nothing was made for.
        const char* interval = std::getenv ("LUMORA_STALL_STEP_MS");
        const int stepMs = interval != nullptr ? std::max (1, std::atoi (interval)) : 50;
        double longest = 0.0;
        juce::String steps;
        for (int step = 1; step <= 20; ++step)
        {
            resize (sizeAt (100 + 5 * step), stepMs);
            longest = std::max (longest, ticks.longest);
            steps << (step > 1 ? " " : "") << juce::roundToInt (ticks.longest);
        }
        std::cout << "drag to 200 % in 20 steps of " << stepMs << " ms: longest gap " << juce::String (longest, 1) << " ms (steps: " << steps
                  << ")" << std::endl;
        ticks.reset();
        pumpFor (1500);
        report ("after the drag, settling");
    }
    else if (scenario == "standard")
    {
        close();
        pumpFor (500);
        ticks.reset();
        open();
        pumpFor (1000);
        report ("later open");

        ticks.reset();
        holds.time ([&] { editor->setSize (2 * editor->getWidth(), 2 * editor->getHeight()); });
        pumpFor (1000);
        report ("resize to 200 %");

        // Every parameter, then all but the three that choose the neural engines (a change of those
        // has the processor load engines, on a thread of its own, and crossfade to them).
        const auto automate = [&] (const char* step, bool engines) {
            std::atomic<bool> automating { true };
            std::thread automation ([&] {
                const auto& parameters = plugin->getParameters();
                auto next = std::chrono::steady_clock::now();
                for (int frame = 0; automating.load(); ++frame)
                {
                    for (int i = 0; i < parameters.size(); ++i)
                    {
                        const auto name = parameters[i]->getName (100);
                        if (engines || (name != "Mode" && name != "Hybrid Model" && name != "Oversample"))
                            parameters[i]->setValue (0.5f + 0.45f * (float) std::sin (0.1 * frame + i));
                    }
                    next += std::chrono::microseconds (16667);
                    std::this_thread::sleep_until (next);
                }
            });
            pumpFor (200);
            ticks.reset();
            pumpFor (3000);
            report (step);
            automating = false;
            automation.join();
        };
        automate ("automation at 60 Hz, 200 %", true);
        automate ("automation at 60 Hz, 200 %, engines fixed", false);
    }

    close();
    pumpFor (300);
    stop = true;
    audio.join();
    plugin->releaseResources();
    plugin.reset();
    pumpFor (100);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Presets and logs the plug-in writes go to a throw-away home.
    const ThrowawayHome home ("stall");
    if (! home.isMade())
        return 2;

    // Windows on a bare X server (no window manager) raise X errors that would end the process.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    juce::String scenario = "standard";
    int percent = 0;
    float contentScale = 1.0f;
    if (! args.isEmpty() && (args[0] == "standard" || args[0] == "open" || args[0] == "drag"))
    {
        scenario = args[0];
        args.remove (0);
    }
    else if (args.size() >= 2 && args[0] == "resize")
    {
        scenario = "resize";
        percent = juce::jlimit (75, 200, args[1].getIntValue());
        args.removeRange (0, 2);
    }
    else if (args.size() >= 2 && args[0] == "scaled")
    {
        scenario = "scaled";
        contentScale = juce::jlimit (1.0f, 3.0f, args[1].getFloatValue());
        args.removeRange (0, 2);
    }
    const juce::String bundle = args.isEmpty() ? juce::String (LUMORA_BUNDLE_PATH) : args[0];

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (scenario, percent, contentScale, bundle);
    }
    return result;
}
