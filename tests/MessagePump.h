#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace juce
{
// The shared code is built without modal loops, so runDispatchLoopUntil is not there; this is the
// single step it is made of.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace lumora_test
{
// How long a test waits for something that must happen. A wait ends as soon as its condition holds,
// so this costs nothing when the code works; it is long enough that only a hang reaches it, even in
// a sanitised build on a machine whose cores are shared with other work.
inline constexpr int hangMs = 60000;
} // namespace lumora_test

// Keeps the message thread (the test's main thread) running until the condition holds; false when
// the deadline came first.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = lumora_test::hangMs)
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

// The same for a thread that must not run the message loop (an audio thread, a helper thread).
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = lumora_test::hangMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// Runs every call already posted to the message thread; false only if they hung.
inline bool drainPostedCalls()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return *done; });
}
