#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// Every test runs with HOME in a fresh folder: presets, logs and caches never touch the user's.
int main (int argc, char** argv)
{
    char pattern[] = "/tmp/lumora-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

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
