// The editor monkey: the built bundle hosted as a host hosts it, audio on its own thread, two
// random parameters set to random values for every event from a third thread, and its editor in a
// real window under X fed random mouse moves, clicks (left, right, double), drags, sweeps, wheel
// turns and key presses through the XTest extension, into whatever menus and pop-ups the editor
// opens on the way. Now and then the editor is resized between 75 and 200 % or closed and opened
// again.
//
//   lumora_editor_monkey [--seed N] [--events N | --seconds S] [--stall-ms MS] [--log FILE] [--replay FILE]
//
// It sends --events events, so that a run does the same on a fast machine as on a slow one (the
// test command runs it this way); --seconds runs as many as fit in that time instead, for long
// runs by hand; without either it sends 1000. It fails (exit code 1) on a non-finite output sample,
// a host gesture still open when the editor has closed, a single message-thread dispatch longer
// than --stall-ms (a hang catcher, not a speed bound), or a heap that grows at most closes of the
// editor in the second half of the run and by more than 8 MB there; the heap is read after each
// close once the automation has caught up with the events and the posted calls have run. A crash
// or a sanitiser report ends the process. Every event is written to the log before it is sent; the
// log is removed when the run passes and kept otherwise. The same seed gives the same events, as
// long as the editor answers the same way (a sweep presses where the cursor changes); --replay
// sends a log's events again, in order, and a log cut short after the event that failed replays
// as well.
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedEditorSupport.h"
#include "ThrowawayHome.h"
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define LUMORA_MONKEY_ASAN 1
 #endif
#endif
#if LUMORA_MONKEY_ASAN
 #include <sanitizer/allocator_interface.h>
#else
 #include <malloc.h>
#endif

namespace
{
// Live heap bytes; under AddressSanitizer without the quarantine of freed blocks.
std::size_t heapInUse()
{
#if LUMORA_MONKEY_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// One input event. Positions are in thousandths of the editor window's width and height, from its
// top-left corner, so that a log replays whatever size the editor has; they reach past the window
// to the right and below, where menus and pop-ups open.
struct Event
{
    enum Kind { move, click, doubleClick, drag, sweep, wheel, key, resize, reopen };
    Kind kind = move;
    int x = 0, y = 0, x2 = 0, y2 = 0;
    int code = 0;    // button, wheel button, keysym or scale percent
    int extra = 0;   // wheel clicks or modifier mask (1 shift, 2 control)
};

const char* const kindNames[] = { "move", "click", "double", "drag", "sweep", "wheel", "key", "resize", "reopen" };

std::string describe (const Event& e)
{
    std::ostringstream s;
    s << kindNames[e.kind] << ' ' << e.x << ' ' << e.y << ' ' << e.x2 << ' ' << e.y2 << ' ' << e.code << ' ' << e.extra;
    if (e.kind == Event::key)
        if (const char* name = XKeysymToString ((KeySym) e.code))
            s << "  # " << name;
    return s.str();
}

bool parse (const std::string& line, Event& e)
{
    std::istringstream s (line);
    std::string kind;
    if (! (s >> kind >> e.x >> e.y >> e.x2 >> e.y2 >> e.code >> e.extra))
        return false;
    const auto found = std::find (std::begin (kindNames), std::end (kindNames), kind);
    if (found == std::end (kindNames))
        return false;
    e.kind = (Event::Kind) (found - std::begin (kindNames));
    return true;
}

// The random events of one seed. Half of the positions wander near the previous one, so that the
// monkey stays a while in a menu or pop-up it has just opened.
class EventSource
{
public:
    explicit EventSource (unsigned seed) : rng (seed) {}

    Event next()
    {
        Event e;
        if (--untilReopen <= 0)
        {
            untilReopen = between (20, 60);
            e.kind = Event::reopen;
            return e;
        }
        const int roll = between (0, 99);
        e.kind = roll < 10 ? Event::move
               : roll < 28 ? Event::click
               : roll < 35 ? Event::doubleClick
               : roll < 47 ? Event::drag
               : roll < 75 ? Event::sweep
               : roll < 84 ? Event::wheel
               : roll < 97 ? Event::key
                           : Event::resize;
        position (e.x, e.y);
        switch (e.kind)
        {
            case Event::click:  e.code = between (0, 3) == 0 ? 3 : 1; break;
            case Event::drag:
                e.code = between (0, 5) == 0 ? 3 : 1;
                e.x2 = e.x + between (-150, 150);
                e.y2 = e.y + between (-150, 150);
                break;
            case Event::sweep:
                e.x2 = e.x + between (-300, 300);
                e.y2 = e.y + between (-300, 300);
                e.code = between (-60, 60);
                e.extra = between (-60, 60);
                break;
            case Event::wheel:
                e.code = between (0, 4) == 0 ? between (6, 7) : between (4, 5);
                e.extra = between (1, 6);
                break;
            case Event::key:
                e.code = (int) keys[(size_t) between (0, (int) std::size (keys) - 1)];
                e.extra = between (0, 5) == 0 ? between (1, 3) : 0;
                break;
            case Event::resize: e.code = between (75, 200); break;
            case Event::move: case Event::doubleClick: case Event::reopen: break;
        }
        return e;
    }

private:
    static constexpr KeySym keys[] = { XK_Escape, XK_Return, XK_Tab, XK_Left, XK_Right, XK_Up, XK_Down, XK_Home,
                                       XK_End, XK_Page_Up, XK_Page_Down, XK_BackSpace, XK_Delete, XK_space,
                                       XK_0, XK_1, XK_5, XK_9, XK_minus, XK_period, XK_a, XK_k, XK_z, XK_h,
                                       XK_F1, XK_plus };
    std::mt19937 rng;
    int lastX = 500, lastY = 500, untilReopen = 40;

    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); }

    void position (int& x, int& y)
    {
        if (between (0, 1) == 0)
        {
            x = std::clamp (lastX + between (-80, 80), -30, 1300);
            y = std::clamp (lastY + between (-80, 80), -30, 1400);
        }
        else
        {
            x = between (0, 7) == 0 ? between (-30, 1300) : between (0, 999);
            y = between (0, 7) == 0 ? between (-30, 1400) : between (0, 999);
        }
        lastX = x;
        lastY = y;
    }
};

// The host's view of the plug-in's gestures: begin and end as the plug-in reports them to the host.
class GestureTracker : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureTracker (juce::AudioPluginInstance& p) : plugin (p), open ((size_t) p.getParameters().size())
    {
        for (auto* param : plugin.getParameters())
            param->addListener (this);
    }

    ~GestureTracker() override
    {
        for (auto* param : plugin.getParameters())
            param->removeListener (this);
    }

    juce::String openGestures() const
    {
        juce::StringArray names;
        for (size_t i = 0; i < open.size(); ++i)
            if (const int n = open[i].load(); n != 0)
                names.add (plugin.getParameters()[(int) i]->getName (64) + " (" + juce::String (n) + ")");
        return names.joinIntoString (", ");
    }

private:
    juce::AudioPluginInstance& plugin;
    std::vector<std::atomic<int>> open;

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        if (index >= 0 && (size_t) index < open.size())
            open[(size_t) index] += starting ? 1 : -1;
    }
};

struct Options
{
    unsigned seed = 1;
    long events = 0;
    double seconds = 0.0;
    double stallMs = 0.0;
    std::string log, replay;
};

class Monkey
{
public:
    Monkey (juce::AudioPluginInstance& p, XTestInput& i, const Options& o)
        : plugin (p), input (i), options (o), gestures (p), source (o.seed)
    {
    }

    // Runs until the events are sent (or the time is up) or something fails; returns the failure,
    // empty when none.
    std::string run (std::FILE* log, const std::vector<Event>& replay)
    {
        std::thread audio ([this] { renderAudio(); });
        std::thread automation ([this] { automate(); });

        open();
        pumpMonitored (1500);

        const auto end = juce::Time::getMillisecondCounterHiRes() + options.seconds * 1000.0;
        const auto done = [&] (size_t n) {
            if (! replay.empty())
                return n >= replay.size();
            if (options.events > 0)
                return n >= (size_t) options.events;
            return juce::Time::getMillisecondCounterHiRes() > end;
        };
        std::string failure = check();
        for (size_t n = 0; failure.empty() && ! done (n); ++n)
        {
            const Event e = replay.empty() ? source.next() : replay[n];
            std::fprintf (log, "%s\n", describe (e).c_str());
            std::fflush (log);
            automationWanted += automationPerEvent;
            send (e);
            ++events;
            failure = check();
        }
        if (hosted != nullptr)
        {
            close();
            if (failure.empty())
                failure = check();
        }

        stop = true;
        audio.join();
        automation.join();
        if (failure.empty())
            failure = checkHeap();
        return failure;
    }

    void printSummary() const
    {
        std::printf ("%d events, %d editors, %lld audio blocks, longest message-thread dispatch %.0f ms (event %d)",
                     events, editors, (long long) blocks.load(), longestDispatchMs, longestDispatchEvent);
        std::printf (", heap after each close (MB):");
        for (auto bytes : heapAfterClose)
            std::printf (" %.1f", (double) bytes / 1.0e6);
        std::printf ("\n");
    }

private:
    juce::AudioPluginInstance& plugin;
    XTestInput& input;
    const Options& options;
    GestureTracker gestures;
    EventSource source;
    std::unique_ptr<HostedEditorWindow> hosted;
    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 };
    static constexpr long long automationPerEvent = 2;
    std::atomic<long long> automationWanted { 0 }, automationDone { 0 };
    std::atomic<bool> nonFinite { false };
    bool noEditor = false;
    int events = 0, editors = 0, longestDispatchEvent = 0;
    double longestDispatchMs = 0.0;
    std::string stall, hang;
    std::vector<std::size_t> heapAfterClose;

    void renderAudio()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (long long pos = 0; ! stop.load(); pos += 256)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.9f * (float) std::sin (0.03 * (double) (pos + i) * (1 + c)));
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite = true;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // Host automation: a random parameter to a random value, as many for each event as the message
    // thread asks for (so a run sets the same values whatever the machine's speed), from a thread
    // that is neither the audio thread nor the message thread.
    void automate()
    {
        std::mt19937 rng (options.seed + 1);
        const auto& params = plugin.getParameters();
        while (! stop.load())
        {
            if (automationDone.load() >= automationWanted.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            auto* param = params[std::uniform_int_distribution<int> (0, params.size() - 1) (rng)];
            param->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            ++automationDone;
        }
    }

    // Runs the message loop for `ms`, the pace at which the monkey's hand moves, timing each
    // dispatch: a host's message thread is the editor's too.
    void pumpMonitored (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        pumpMonitoredUntil ([end] { return juce::Time::getMillisecondCounterHiRes() >= end; });
    }

    // The same until the condition holds; false when only a hang would have kept it from holding.
    bool pumpMonitoredUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + lumora_test::hangMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
            const auto took = juce::Time::getMillisecondCounterHiRes() - start;
            if (took > longestDispatchMs)
            {
                longestDispatchMs = took;
                longestDispatchEvent = events;
            }
            if (options.stallMs > 0.0 && took > options.stallMs && stall.empty())
                stall = "the message thread was held " + std::to_string ((int) took) + " ms in one dispatch (event "
                        + std::to_string (events) + ")";
            if (! dispatched)
                juce::Thread::sleep (1);
        }
        return true;
    }

    void open()
    {
        hosted = std::make_unique<HostedEditorWindow> (plugin, juce::Point<int> { 20, 20 });
        ++editors;
        if (hosted->getEditor() == nullptr)
            noEditor = true;
    }

    // The heap is read at the same point of every run: the editor gone, the automation caught up
    // with the events sent so far, and the calls posted by then run.
    void close()
    {
        if (! hosted->close())
            hang = "the editor's window did not close";
        hosted.reset();
        if (! pumpMonitoredUntil ([this] { return automationDone.load() >= automationWanted.load(); }))
            hang = "the automation thread did not catch up";
        if (! drainPostedCalls())
            hang = "the posted calls did not run after the editor closed";
        heapAfterClose.push_back (heapInUse());
    }

    std::string check()
    {
        if (nonFinite)
            return "a non-finite sample left the plug-in";
        if (noEditor)
            return "the plug-in gave no editor";
        if (! stall.empty())
            return stall;
        if (! hang.empty())
            return hang;
        if (hosted == nullptr)
            if (const auto names = gestures.openGestures(); names.isNotEmpty())
                return "gestures left open after the editor closed: " + names.toStdString();
        return {};
    }

    // The heap after each close, over the second half of the run. The first editors meet art and
    // panels for the first time and step it up (by 20 MB and more under the sanitiser) before it
    // levels off; an editor that leaves something behind grows it at most closes, by about the
    // same amount, to the end.
    std::string checkHeap() const
    {
        const auto n = heapAfterClose.size();
        if (n < 4)
            return {};
        constexpr std::size_t allowance = 8000000, step = 500000;
        const auto mid = n / 2;
        std::size_t growingSteps = 0;
        for (auto i = mid + 1; i < n; ++i)
            if (heapAfterClose[i] > heapAfterClose[i - 1] + step)
                ++growingSteps;
        const auto from = heapAfterClose[mid], to = heapAfterClose.back();
        if (to > from + allowance && 2 * growingSteps >= n - 1 - mid)
            return "the heap grew from " + std::to_string (from / 1000000) + " MB to " + std::to_string (to / 1000000)
                   + " MB over the last " + std::to_string (n - mid) + " of " + std::to_string (n) + " editors";
        return {};
    }

    juce::Point<int> toScreen (int x, int y) const
    {
        auto& window = hosted->getWindow();
        const auto origin = window.getScreenPosition();
        return { origin.x + (int) std::lround (x * window.getWidth() / 1000.0),
                 origin.y + (int) std::lround (y * window.getHeight() / 1000.0) };
    }

    void moveTo (juce::Point<int> p) { input.moveTo (p); }
    void button (int b, bool down) { input.button (b, down); }
    unsigned long cursorSerial() const { return input.cursorSerial(); }
    void keyCode (KeySym sym, bool down) { input.key (sym, down); }

    void send (const Event& e)
    {
        if (e.kind == Event::reopen)
        {
            close();
            if (check().empty())
            {
                open();
                pumpMonitored (300);
            }
            return;
        }
        if (e.kind == Event::resize)
        {
            if (auto* editor = hosted->getEditor())
                editor->setSize ((int) std::lround (1100 * e.code / 100.0), (int) std::lround (794 * e.code / 100.0));
            pumpMonitored (200);
            return;
        }

        const auto at = toScreen (e.x, e.y);
        moveTo (at);
        pumpMonitored (10);
        switch (e.kind)
        {
            case Event::click:
                button (e.code, true);
                pumpMonitored (20);
                button (e.code, false);
                break;
            case Event::doubleClick:
                for (int i = 0; i < 2; ++i)
                {
                    button (1, true);
                    pumpMonitored (10);
                    button (1, false);
                    pumpMonitored (10);
                }
                break;
            case Event::drag:
            {
                button (e.code, true);
                pumpMonitored (20);
                const auto to = toScreen (e.x2, e.y2);
                for (int i = 1; i <= 6; ++i)
                {
                    moveTo (at + (to - at) * i / 6);
                    pumpMonitored (15);
                }
                button (e.code, false);
                break;
            }
            case Event::sweep:
            {
                // The pointer glides along a line; where the cursor changes, something answers the
                // pointer (a node, a value to drag, a text field), and the monkey presses and drags
                // there. Small targets are found far more often than by random points.
                const auto to = toScreen (e.x2, e.y2);
                auto cursor = cursorSerial();
                for (int i = 1; i <= 12; ++i)
                {
                    const auto p = at + (to - at) * i / 12;
                    moveTo (p);
                    pumpMonitored (8);
                    if (const auto now = cursorSerial(); now != cursor)
                    {
                        button (1, true);
                        pumpMonitored (20);
                        moveTo (p + juce::Point<int> { e.code, e.extra });
                        pumpMonitored (20);
                        button (1, false);
                        break;
                    }
                }
                break;
            }
            case Event::wheel:
                for (int i = 0; i < e.extra; ++i)
                {
                    button (e.code, true);
                    button (e.code, false);
                    pumpMonitored (5);
                }
                break;
            case Event::key:
                if (e.extra & 1) keyCode (XK_Shift_L, true);
                if (e.extra & 2) keyCode (XK_Control_L, true);
                keyCode ((KeySym) e.code, true);
                pumpMonitored (10);
                keyCode ((KeySym) e.code, false);
                if (e.extra & 2) keyCode (XK_Control_L, false);
                if (e.extra & 1) keyCode (XK_Shift_L, false);
                break;
            case Event::move: case Event::resize: case Event::reopen: break;
        }
        pumpMonitored (30);
    }
};

bool readOptions (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--seed") o.seed = (unsigned) std::stoul (value);
        else if (arg == "--events") o.events = std::stol (value);
        else if (arg == "--seconds") o.seconds = std::stod (value);
        else if (arg == "--stall-ms") o.stallMs = std::stod (value);
        else if (arg == "--log") o.log = value;
        else if (arg == "--replay") o.replay = value;
        else return false;
    }
    return true;
}

// A log's events, and the seed of its first line for the automation.
bool readReplay (Options& o, std::vector<Event>& events)
{
    std::ifstream in (o.replay);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.rfind ("# seed ", 0) == 0)
            o.seed = (unsigned) std::stoul (line.substr (7));
        Event e;
        if (! line.empty() && line[0] != '#' && parse (line, e))
            events.push_back (e);
    }
    return ! events.empty();
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    std::vector<Event> replay;
    try
    {
        if (! readOptions (argc, argv, options))
            throw std::invalid_argument ("option");
    }
    catch (const std::exception&)
    {
        std::fprintf (stderr, "usage: %s [--seed N] [--events N | --seconds S] [--stall-ms MS] [--log FILE] [--replay FILE]\n",
                      argv[0]);
        return 2;
    }
    if (! options.replay.empty() && ! readReplay (options, replay))
    {
        std::fprintf (stderr, "no events in %s\n", options.replay.c_str());
        return 2;
    }
    if (options.events > 0 && options.seconds > 0.0)
    {
        std::fprintf (stderr, "--events and --seconds do not go together\n");
        return 2;
    }
    if (options.events <= 0 && options.seconds <= 0.0)
        options.events = 1000;
    if (options.log.empty())
        options.log = "editor-monkey-" + std::to_string (options.seed) + ".log";

    // Presets and settings the monkey saves go to a fresh HOME, never the user's.
    const ThrowawayHome home ("monkey");
    if (! home.isMade())
        return 2;

    // Windows on a bare X server (no window manager) raise X errors that would end the process.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    XTestInput input;
    if (! input.isAvailable())
    {
        std::fprintf (stderr, "needs an X display with the XTest and XFixes extensions (run it under xvfb-run)\n");
        return 2;
    }

    std::FILE* log = std::fopen (options.log.c_str(), "w");
    if (log == nullptr)
        return 2;
    std::fprintf (log, "# seed %u\n", options.seed);
    std::fflush (log);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::printf ("editor monkey: seed %u, %s; events logged to %s\nthe same events again: xvfb-run -a -s \"-screen 0 2400x2400x24\" %s --replay %s\n",
                 options.seed,
                 (! replay.empty()          ? std::string ("replay")
                  : options.events > 0 ? std::to_string (options.events) + " events"
                                       : std::to_string ((int) options.seconds) + " s")
                     .c_str(),
                 options.log.c_str(), self.toRawUTF8(), options.log.c_str());
    std::fflush (stdout);

    std::string failure;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        auto plugin = loadHostedPlugin (48000.0, 256, error);
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "could not load the plug-in: %s\n", error.toRawUTF8());
            return 2;
        }
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, 256);
        {
            Monkey monkey (*plugin, input, options);
            failure = monkey.run (log, replay);
            monkey.printSummary();
        }
        plugin->releaseResources();
        plugin.reset();
        if (! drainPostedCalls() && failure.empty())
            failure = "the posted calls did not run after the plug-in was released";
    }
    std::fclose (log);

    if (! failure.empty())
    {
        std::printf ("FAILED: %s\nevents kept in %s\n", failure.c_str(), options.log.c_str());
        return 1;
    }
    std::remove (options.log.c_str());
    std::printf ("passed\n");
    return 0;
}
