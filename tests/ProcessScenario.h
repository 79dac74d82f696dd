#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <functional>

namespace juce
{
// The shared code is built without modal loops, so runDispatchLoopUntil is not there; this is the
// single step it is made of.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Scenarios that start process-wide services (the diagnostic log, the once-per-process update
// check) each run in a fresh process of the same test executable: the visible test re-executes the
// executable with a filter that selects the disabled twin holding the body. The child gets its own
// temporary HOME from the test main.
inline void runInOwnProcess (const char* suite, const char* name)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                  juce::String ("--gtest_filter=") + suite + "." + name }));
    const bool finished = child.waitForProcessToFinish (120000);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
}

#define LUMORA_SCENARIO_IN_OWN_PROCESS(suite, name)                                                                    \
    TEST (suite, name)                                                                                                 \
    {                                                                                                                  \
        runInOwnProcess ("DISABLED_" #suite, #name);                                                                   \
    }                                                                                                                  \
    TEST (DISABLED_##suite, name)

// Keeps the message thread (the test's main thread) running until the condition holds.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Runs every call already posted to the message thread.
inline void drainPostedCalls()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    pumpUntil ([done] { return *done; }, 10000);
}

inline juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillfen");
}
