// The built bundle's editor in a real window, the way a host shows it: under Xvfb (xvfb-run -a,
// from the test command), loaded through JUCE's own VST3 hosting.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "HostedEditorSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <thread>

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
