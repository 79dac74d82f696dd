#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>

// Tests with real windows, under Xvfb: HOME in a fresh folder as for every test, and X errors
// (which come without a window manager) are ignored rather than ending the process.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/lumora-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all (home, ec);
    return result;
}
