#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include "ThrowawayHome.h"

#if LUMORA_TEST_REAL_WINDOWS
 #include <X11/Xlib.h>
#endif

// Every test runs with HOME in a fresh folder: presets, logs and caches never touch the user's.
int main (int argc, char** argv)
{
    const ThrowawayHome home ("test");
    if (! home.isMade())
        return 2;

    testing::InitGoogleTest (&argc, argv);
#if LUMORA_TEST_REAL_WINDOWS
    // Windows on a bare X server (no window manager) raise X errors that would end the process.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
#endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
