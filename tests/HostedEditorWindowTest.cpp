// The built bundle's editor in a real window, the way a host shows it: under Xvfb (xvfb-run -a,
// from the test command), loaded through JUCE's own VST3 hosting.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "HostedEditorSupport.h"
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct Grab
{
    int pixels = 0, blackPixels = 0, bluePixels = 0, platePixels = 0;
};

// Reads the window's pixels back from the X server: a hosted editor is a native child window,
// which a component snapshot cannot see.
Grab grabWindow (juce::Component& window)
{
    Grab grab;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return grab;
    const int w = window.getWidth(), h = window.getHeight();
    if (XImage* image = XGetImage (display, (Window) (juce::pointer_sized_uint) window.getWindowHandle(), 0, 0,
                                   (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
    {
        for (int y = 0; y < h; y += 4)
            for (int x = 0; x < w; x += 4)
            {
                const auto p = XGetPixel (image, x, y);
                const int r = (int) ((p >> 16) & 0xff), g = (int) ((p >> 8) & 0xff), b = (int) (p & 0xff);
                ++grab.pixels;
                if (r + g + b < 24)
                    ++grab.blackPixels;
                if (b > r + 30 && b > 80)
                    ++grab.bluePixels;
                // The panels' grey plates, which only the settled parts show: the covers of the
                // settling sequence show the faceplate's blue.
                if (std::abs (r - g) < 16 && std::abs (g - b) < 20 && r > 140 && r < 215)
                    ++grab.platePixels;
            }
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return grab;
}
} // namespace

// The child process loads the bundle, opens, resizes and closes the editor 20 times while an audio
// thread runs, and exits; the bundle's leak detector reports on unload, so the parent reads the
// child's whole output.
TEST (HostedEditorWindow, OpensResizesAndClosesTwentyTimesWithoutLeaks)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=DISABLED_HostedEditorWindow.Cycle" }));
    const bool finished = child.waitForProcessToFinish (240000);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    EXPECT_FALSE (output.contains ("Leaked objects")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
}

TEST (DISABLED_HostedEditorWindow, Cycle)
{
    juce::String error;
    auto plugin = loadHostedPlugin (48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (long long pos = 0; ! stop.load(); pos += 256)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.9f * (float) std::sin (0.03 * (double) (pos + i)));
            plugin->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // Each round the editor is open while the audio thread plays blocks beside it.
    const auto playedWhileOpen = [&blocks] {
        const int target = blocks.load() + 10;
        return pumpUntil ([&] { return blocks.load() >= target; });
    };
    bool played = true;
    for (int round = 0; round < 20 && played; ++round)
    {
        HostedEditorWindow hosted (*plugin, { 20, 20 });
        auto* editor = hosted.getEditor();
        if (editor == nullptr)
        {
            ADD_FAILURE() << "no editor in round " << round;
            break;
        }
        EXPECT_EQ (editor->getWidth(), 1100) << round;
        EXPECT_EQ (editor->getHeight(), 794) << round;
        played = playedWhileOpen();
        EXPECT_TRUE (played) << round;

        if (round == 0)
        {
            ASSERT_TRUE (hosted.waitUntilShown());
            // The editor paints in its own window, in its own time: read back, at most every 50 ms,
            // until its parts show (the panels' grey plates over a fifth of it, which no cover
            // shows), then look once more.
            Grab grab;
            double lastGrab = 0.0;
            const auto platesShow = [&] {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                if (now - lastGrab < 50.0)
                    return false;
                lastGrab = now;
                const auto seen = grabWindow (hosted.getWindow());
                return seen.platePixels > seen.pixels / 5;
            };
            pumpUntil (platesShow);
            EXPECT_TRUE (drainPostedCalls());
            grab = grabWindow (hosted.getWindow());
            EXPECT_GT (grab.pixels, 1000);
            EXPECT_LT (grab.blackPixels, grab.pixels / 4) << "the window is not blank";
            // The settled look: the panels' plates cover much of it, the faceplate shows around them.
            EXPECT_GT (grab.platePixels, grab.pixels / 5) << "the parts' grey plates show";
            EXPECT_GT (grab.bluePixels, grab.pixels / 20) << "the blue faceplate shows";
        }

        editor->setSize (1375, 992);
        EXPECT_TRUE (drainPostedCalls()) << round;
        EXPECT_EQ (editor->getWidth(), 1375) << round;
        editor->setSize (1100, 794);
        EXPECT_TRUE (hosted.close()) << round;
    }

    stop = true;
    audio.join();
    plugin->releaseResources();
    plugin.reset();
    EXPECT_TRUE (drainPostedCalls());
}

namespace
{
// Runs the message loop until, at one moment after a round trip with the X server (JUCE's requests
// sent, the events they caused on their way), nothing waits on it: neither the host's posted calls
// nor the plug-in's, whose message queue and X connection a VST3 host on Linux runs among its own
// descriptors. Everything the input sent before set off has then run, and all it posted with it.
// False on a hang.
bool runUntilNothingWaits (XServerView& server)
{
    return pumpUntil ([&] { return server.sync() && ! juce::dispatchNextMessageOnSystemQueue (true); });
}

// JUCE's own VST3 host window around the editor, at a content scale, behaving like one DAW: it
// keeps the size the editor opened at as its window's minimum, and a size asked from above that
// to below it is granted, then a moment later the window is laid out again at the minimum. The
// moment is the test's (layOutAgainIfOwed), once the plug-in has done all the grant set off, as
// that DAW's answer came long after.
class MinimumKeepingHost : private juce::ComponentListener
{
public:
    MinimumKeepingHost (juce::AudioPluginInstance& plugin, float contentScale)
        : hosted (plugin, { 20, 20 }, contentScale)
    {
        if (auto* view = hosted.getEditor())
            view->addComponentListener (this);
    }

    ~MinimumKeepingHost() override
    {
        if (auto* view = hosted.getEditor())
            view->removeComponentListener (this);
    }

    // Shown, and everything its opening set off has run: the size now is the minimum.
    bool open (XServerView& server)
    {
        if (hosted.getEditor() == nullptr || ! hosted.waitUntilShown() || ! runUntilNothingWaits (server))
            return false;
        minimum = last = hosted.getEditor()->getBounds().withZeroOrigin();
        return true;
    }

    // How many sizes the plug-in's view has asked for so far (each one granted).
    int sizesAsked() const noexcept { return asked; }

    // Lays the window out again at its minimum if a size it granted is owed that; false if none.
    bool layOutAgainIfOwed()
    {
        if (! owed)
            return false;
        owed = false;
        const juce::ScopedValueSetter<bool> own (layingOut, true);
        hosted.getEditor()->setSize (minimum.getWidth(), minimum.getHeight());
        return true;
    }

    juce::DocumentWindow& window() const { return hosted.getWindow(); }

    // The area the host gives the plug-in's view, and that area as the X server has the host's
    // window (the window's frame taken off).
    juce::Point<int> viewSize() const
    {
        auto* view = hosted.getEditor();
        return view != nullptr ? juce::Point<int> { view->getWidth(), view->getHeight() } : juce::Point<int>();
    }

    juce::Point<int> viewSizeOnServer (XServerView& server) const
    {
        const auto frame = window().getContentComponentBorder();
        return server.sizeOf (window()) - juce::Point<int> { frame.getLeftAndRight(), frame.getTopAndBottom() };
    }

    bool close() { return hosted.close(); }

private:
    HostedEditorWindow hosted;
    juce::Rectangle<int> minimum, last;
    int asked = 0;
    bool owed = false, layingOut = false;

    void componentMovedOrResized (juce::Component& view, bool, bool wasResized) override
    {
        if (! wasResized)
            return;
        const auto previous = std::exchange (last, view.getBounds().withZeroOrigin());
        if (layingOut || minimum.isEmpty())
            return;
        ++asked;
        owed = previous.getWidth() > minimum.getWidth() && last.getWidth() < minimum.getWidth();
    }
};

const int menuSizes[] { 75, 90, 100, 110, 125, 150 };

// Where a user's hand goes in the editor at a percent: the gear of the top bar, and the settings
// menu it opens, anchored at the gear's right edge, whose last row "Window Size" opens the sizes
// beside it, on the left where the window has no room. In the editor's own pixels.
struct MenuGeometry
{
    explicit MenuGeometry (int percent)
        : width (11 * percent), s (percent / 100.0)
    {
        const auto r = [this] (double design) { return (int) std::nearbyint (design * width / 1100.0); };
        const int gearX = r (2) + width - r (8) - r (30), gearW = r (30) - 2 * r (2);
        gear = { gearX + gearW / 2, r (6) + r (28) / 2 };
        right = gearX + gearW;
        top = r (6) + r (28) + r (2);
    }

    // The menu's rows: 4 units of edge, About, a separator, Language, a separator, three switches,
    // a separator, then Window Size, each row 26 units and each separator 9.
    juce::Point<int> windowSizeRow() const { return { right - design (20), top + design (161 + 13) }; }

    // The row of a size in the sizes beside the menu, whose first row lies level with Window Size.
    // 300 units left of the menu's right edge lies inside them whatever the menu's texts make its
    // width (180 units at least, 197 as it is) and theirs (180).
    juce::Point<int> sizeRow (int percent) const
    {
        const int index = (int) (std::find (std::begin (menuSizes), std::end (menuSizes), percent) - std::begin (menuSizes));
        const int panelTop = top + (int) std::nearbyint (157.0 * s);
        return { right - design (300), panelTop + design (4 + 13 + 26.0 * index) };
    }

    int design (double units) const { return (int) std::nearbyint (units * s); }

    int width;
    double s;
    juce::Point<int> gear;
    int right = 0, top = 0;
};

// The host window's size for the editor at a percent: the design size, its height rounded half to
// even, times the content scale, to whole pixels that hold it.
juce::Point<int> hostSizeAt (int percent, float contentScale)
{
    const double w = 11.0 * percent, h = std::nearbyint (percent * 794 / 100.0);
    return { (int) std::ceil (w * contentScale - 1.0e-9), (int) std::ceil (h * contentScale - 1.0e-9) };
}

// The hand: XTest input into the real window, each step run by the host until nothing waits, so
// that the editor has answered it before the next.
class Hand
{
public:
    Hand (XTestInput& i, XServerView& s, juce::Component& w, float k) : input (i), server (s), window (w), scale (k) {}

    bool moveTo (juce::Point<int> inEditor)
    {
        input.moveTo (window.getScreenPosition() + (inEditor.toFloat() * scale).roundToInt());
        return answered();
    }

    bool click (juce::Point<int> inEditor)
    {
        if (! moveTo (inEditor))
            return false;
        input.button (1, true);
        if (! answered())
            return false;
        input.button (1, false);
        return answered();
    }

    // Hovers Window Size in the menu at `menuPercent` (the percent the menu was opened at) and
    // clicks a size beside it.
    bool chooseSize (int menuPercent, int percent)
    {
        const MenuGeometry menu (menuPercent);
        return moveTo (menu.windowSizeRow()) && click (menu.sizeRow (percent));
    }

private:
    XTestInput& input;
    XServerView& server;
    juce::Component& window;
    float scale;

    bool answered()
    {
        input.sync();
        return runUntilNothingWaits (server);
    }
};
} // namespace

// Sizes chosen the way a DAW's user chooses them, clicking the editor's own settings menu in its
// window, through the plug-in's size request and JUCE's VST3 host negotiation, in a host that lays
// its window out again at its opening size when asked to shrink below it from above (as one DAW
// does): after each choice the host's window ends at the size chosen and stays there, and the menu
// it was chosen in is gone (only the menu opened anew at the new size may show; after a size the
// host undid and the editor asked for again, none). Whether each size settles on the pixels of a
// cold open is checked in process (EditorWindow.ScaledHostVisitsSettleOnTheColdOpensPixels): no
// signal from the bundle tells the host that the editor has settled.
TEST (HostedEditorWindow, SizesChosenFromItsMenuEndAtTheChosenSize)
{
    XTestInput input;
    ASSERT_TRUE (input.isAvailable()) << "needs the XTest and XFixes extensions";
    XServerView server;
    juce::String error;
    auto plugin = loadHostedPlugin (48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);

    // From 100 %, which the host keeps as its minimum: 150 (grown), 75 (from above the minimum
    // to below it: granted, undone, asked for again), 125, 75 again, and back to 100.
    const int walk[] { 150, 75, 125, 75, 100 };
    for (const float contentScale : { 1.5f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "content scale " << contentScale);
        MinimumKeepingHost host (*plugin, contentScale);
        ASSERT_TRUE (host.open (server));
        ASSERT_EQ (host.viewSizeOnServer (server).toString(), hostSizeAt (100, contentScale).toString())
            << "opened elsewhere than 100 %";
        ASSERT_GE (input.screenSize().x, 20 + hostSizeAt (150, contentScale).x) << "the screen is too small";

        Hand hand (input, server, host.window(), contentScale);
        int shown = 100;
        bool undone = false;
        for (const int percent : walk)
        {
            SCOPED_TRACE (testing::Message() << shown << " -> " << percent << " %");
            int asked = host.sizesAsked();

            // After a size the host undid and the editor asked for again, the later resizes have
            // closed the menu opened anew: its Window Size, where the menu would be now, chooses
            // nothing.
            if (undone)
            {
                ASSERT_TRUE (hand.chooseSize (shown, percent == 90 ? 110 : 90));
                ASSERT_EQ (host.sizesAsked(), asked) << "a settings menu stayed open";
                asked = host.sizesAsked();
            }

            ASSERT_TRUE (hand.click (MenuGeometry (shown).gear));
            ASSERT_TRUE (hand.chooseSize (shown, percent));
            ASSERT_GT (host.sizesAsked(), asked) << "the choice asked the host for no size";
            undone = host.layOutAgainIfOwed();
            EXPECT_EQ (undone, shown > 100 && percent < 100) << "the host's undoing was not tried";
            ASSERT_TRUE (runUntilNothingWaits (server));
            const auto chosen = hostSizeAt (percent, contentScale).toString();
            EXPECT_EQ (host.viewSize().toString(), chosen) << "the host's view is not at the size chosen";
            ASSERT_EQ (host.viewSizeOnServer (server).toString(), chosen) << "the host's window is not at the size chosen";

            // The sizes the choice was made in are gone: where another size was, a click chooses
            // nothing (it falls on the editor, outside any menu, which closes one opened anew).
            asked = host.sizesAsked();
            ASSERT_TRUE (hand.chooseSize (shown, percent == 110 ? 90 : 110));
            ASSERT_EQ (host.sizesAsked(), asked) << "the sizes it was chosen in stayed open";
            EXPECT_EQ (host.viewSizeOnServer (server).toString(), chosen) << "the host's window did not stay at the size chosen";
            shown = percent;
        }
        EXPECT_TRUE (host.close());
    }
    plugin->releaseResources();
    plugin.reset();
    EXPECT_TRUE (drainPostedCalls());
}

// JUCE's own VST3 host window around the editor, given a new content scale while the editor shows
// at 150 % of the old one (the host's window sized to it): the window ends at the size a first
// opening at the new scale gives, not at the old window converted into the editor's units.
TEST (HostedEditorWindow, AContentScaleChangedWhileOpenEndsWhereAFirstOpeningDoes)
{
    XServerView server;
    juce::String error;
    auto plugin = loadHostedPlugin (48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 256);

    struct Case
    {
        float from, to;
    };
    for (const auto c : { Case { 1.5f, 2.0f }, Case { 1.75f, 1.5f } })
    {
        SCOPED_TRACE (testing::Message() << juce::String (c.from, 2) << " -> " << juce::String (c.to, 2));
        const auto viewSize = [] (HostedEditorWindow& hosted) {
            return juce::Point<int> { hosted.getEditor()->getWidth(), hosted.getEditor()->getHeight() };
        };
        juce::Point<int> changed, cold;
        {
            HostedEditorWindow hosted (*plugin, { 20, 20 }, c.from);
            ASSERT_NE (hosted.getEditor(), nullptr);
            ASSERT_TRUE (hosted.waitUntilShown() && runUntilNothingWaits (server));
            const auto size = hostSizeAt (150, c.from);
            hosted.getEditor()->setSize (size.x, size.y);
            ASSERT_TRUE (runUntilNothingWaits (server));
            ASSERT_EQ (viewSize (hosted).toString(), size.toString());
            hosted.getEditor()->setScaleFactor (c.to);
            ASSERT_TRUE (runUntilNothingWaits (server));
            changed = viewSize (hosted);
            EXPECT_TRUE (hosted.close());
        }
        {
            HostedEditorWindow hosted (*plugin, { 20, 20 }, c.to);
            ASSERT_NE (hosted.getEditor(), nullptr);
            ASSERT_TRUE (hosted.waitUntilShown() && runUntilNothingWaits (server));
            cold = viewSize (hosted);
            EXPECT_TRUE (hosted.close());
        }
        EXPECT_EQ (cold.toString(), hostSizeAt (150, c.to).toString()) << "a first opening at 150 %";
        EXPECT_EQ (changed.toString(), cold.toString());
    }
    plugin->releaseResources();
    plugin.reset();
    EXPECT_TRUE (drainPostedCalls());
}
