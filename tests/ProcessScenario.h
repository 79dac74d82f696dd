#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include "MessagePump.h"

// Scenarios that start process-wide services (the diagnostic log, the once-per-process update
// check) or shut JUCE down each run in a fresh process of the same test executable: the visible test
// re-executes the executable with a filter that selects the disabled twin holding the body. The child
// gets its own temporary HOME from the test main. Returns the child's whole output, for callers that
// look for more in it (a leak report, an assertion).
inline juce::String runInOwnProcess (const char* suite, const char* name, int deadlineMs = 120000)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                           juce::String ("--gtest_filter=") + suite + "." + name }))
    {
        ADD_FAILURE() << "the test executable did not start again";
        return {};
    }
    const bool finished = child.waitForProcessToFinish (deadlineMs);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (finished) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
    return output;
}

#define LUMORA_SCENARIO_IN_OWN_PROCESS(suite, name)                                                                    \
    TEST (suite, name)                                                                                                 \
    {                                                                                                                  \
        runInOwnProcess ("DISABLED_" #suite, #name);                                                                   \
    }                                                                                                                  \
    TEST (DISABLED_##suite, name)

inline juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillfen");
}
