#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The shared code is built without modal loops, so runDispatchLoopUntil is not there; this is the
// single step it is made of.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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
