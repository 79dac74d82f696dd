// How long the plug-in's editor holds up a host's interface. A JUCE host loads the bundle, runs
// audio on a thread of its own, and ticks a 5 ms timer on its message thread; for each step below
// it prints the longest gap between two ticks (what a user sees as a frozen window):
//   first open      the first editor of the process: created, put in a window and shown
//   later open      the same after closing it
//   resize to 200 % the open window's editor resized to twice its size
//   automation      every parameter written 60 times a second from another thread (as a host's
//                   automation does), three seconds, at 200 %; then the same with the parameters
//                   that choose the neural engines left alone
// Run under an X server (xvfb-run -a). Usage: lumora_host_stall_bench [BUNDLE]
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/ThrowawayHome.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace
{
double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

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
    }

    double last = now(), longest = 0.0;
};

void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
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

int run (const juce::String& bundle)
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
    const auto report = [&ticks] (const char* step) {
        std::cout << step << ": longest gap " << juce::String (ticks.longest, 1) << " ms" << std::endl;
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Window> window;
    const auto open = [&] {
        editor.reset (plugin->createEditor());
        window = std::make_unique<Window> (*editor);
    };
    const auto close = [&] {
        window.reset();
        editor.reset();
    };

    ticks.reset();
    open();
    pumpFor (1500);
    report ("first open");

    close();
    pumpFor (500);
    ticks.reset();
    open();
    pumpFor (1000);
    report ("later open");

    ticks.reset();
    editor->setSize (2 * editor->getWidth(), 2 * editor->getHeight());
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

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run (argc > 1 ? juce::String (argv[1]) : juce::String (LUMORA_BUNDLE_PATH));
    }
    return result;
}
