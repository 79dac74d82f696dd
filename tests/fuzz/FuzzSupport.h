#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace lumora_fuzz
{
// Once per process: HOME in a fresh folder (removed at exit) and JUCE started. The initialiser
// stays reachable from a global for the whole run, so it is no leak.
inline void startOnce()
{
    static juce::ScopedJuceInitialiser_GUI* juceStarted = []
    {
        static char pattern[] = "/tmp/lumora-fuzz-home-XXXXXX";
        if (const char* home = mkdtemp (pattern))
        {
            setenv ("HOME", home, 1);
            std::atexit ([] { std::error_code ec; std::filesystem::remove_all (pattern, ec); });
        }
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    (void) juceStarted;
}

// Runs the posted work, as the host's message thread would between calls.
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A broken property stops the run as a crash does, so libFuzzer keeps the input that broke it.
inline void require (bool holds, const char* property)
{
    if (! holds)
    {
        std::fprintf (stderr, "property broken: %s\n", property);
        std::abort();
    }
}
} // namespace lumora_fuzz
