#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora_test;

namespace
{
// Notes any two band designs that run at the same time, on whatever threads they come from.
struct OverlapProbe : LumoraProcessor
{
    void refreshEQBand (int band) override
    {
        if (inside.fetch_add (1) != 0)
            ++overlaps;
        if (onMessageThreadNow())
            ++messageThreadDesigns;
        std::this_thread::sleep_for (std::chrono::microseconds (20));
        LumoraProcessor::refreshEQBand (band);
        inside.fetch_sub (1);
    }

    static bool onMessageThreadNow()
    {
        return juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    std::atomic<int> inside { 0 }, overlaps { 0 }, messageThreadDesigns { 0 };
};
} // namespace

// The host prepares, restores state and releases on its own thread while automation arrives on
// another and the message thread does the deferred work and the editor's changes: the work never
// runs at the same time as a host call.
TEST (WorkExclusion, MessageSideWorkNeverOverlapsHostCalls)
{
    OverlapProbe p;
    p.prepareToPlay (48000.0, 256);
    juce::MemoryBlock state;
    p.getStateInformation (state);

    std::atomic<bool> stop { false };
    std::atomic<int> hostCalls { 0 };
    std::thread host ([&]
    {
        for (int k = 0; ! stop.load(); ++k)
        {
            const int designsBefore = p.messageThreadDesigns.load();
            p.prepareToPlay (k % 2 == 0 ? 48000.0 : 44100.0, 256);
            p.setStateInformation (state.getData(), (int) state.getSize());
            p.releaseResources();
            hostCalls += 3;
            // The message thread takes the work lock only when it is free: on a busy machine a host
            // that never paused could keep it from ever getting it.
            waitUntil ([&] { return stop.load() || p.messageThreadDesigns.load() > designsBefore; });
        }
    });
    std::thread automation ([&]
    {
        for (int k = 0; ! stop.load(); ++k)
        {
            setParam (p, "hfGain", (float) (k % 9) - 4.0f);
            setParam (p, "lmfFreq", 200.0f + (float) (k % 50) * 10.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    // The editor's changes, one between any two messages, until host calls and message-thread designs
    // have met often enough: how long that takes depends on how the threads are served.
    int k = 0;
    const bool met = pumpUntil ([&] {
        setParam (p, "lfGain", (float) (k++ % 7));
        return hostCalls.load() > 60 && p.messageThreadDesigns.load() > 60;
    });
    stop = true;
    host.join();
    automation.join();
    EXPECT_TRUE (settle (p));

    EXPECT_TRUE (met);
    EXPECT_EQ (p.overlaps.load(), 0);
}
