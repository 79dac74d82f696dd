#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora_test;

// Slot switches and copies, preset loads, the Factory Default and host state calls on the message
// thread while a host-like audio thread runs, with "presetAB" automation arriving on that thread:
// the audio thread never waits on a lock (the slot lock included) and never allocates.
TEST (StateRealtime, PresetAndSlotWorkNeverHoldsUpTheAudioThread)
{
    LumoraProcessor::getUserPresetDirectory().deleteRecursively();
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto userDefault = LumoraProcessor::getUserPresetDirectory().getChildFile ("User Default.qfpd");
    ASSERT_TRUE (userDefault.existsAsFile());

    const juce::String presetAB ("presetAB");
    std::atomic<int> blocksDone { 0 };
    std::atomic<long> allocations { 0 }, lockWaits { 0 };
    std::atomic<bool> stop { false };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            long long pos = 0;
            for (int k = 0; ! stop.load(); ++k)
            {
                fillSine (buffer, 220.0, 0.3f, 48000.0, pos);
                pos += 256;
                {
                    velkon::test::ScopedAllocationCounter a;
                    velkon::test::ScopedLockCounter l;
                    if (k % 10 == 5)
                        p.parameterChanged (presetAB, (float) ((k / 10) % 2));
                    p.processBlock (buffer, midi);
                    allocations += a.count();
                    lockWaits += l.count();
                }
                ++blocksDone;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    juce::MemoryBlock state;
    bool played = true;
    for (int round = 0; played && round < 20; ++round)
    {
        setParam (p, "lmfGain", (float) (round % 8));
        p.switchPreset (round % 2 == 0);
        p.copyPresetAToB();
        p.setPresetSelection (1001 + round, "Round " + juce::String (round));
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.copyPresetBToA();
        EXPECT_TRUE (p.loadPresetFromPath (userDefault, true, false));
        p.applyFactoryPreset ({ { "hfGain", 2.0f } });
        // The audio thread plays through what this round changed before the next one.
        const int target = blocksDone.load() + 2;
        played = pumpUntil ([&] { return blocksDone.load() >= target; });
    }
    const int target = blocksDone.load() + 20;
    played = played && pumpUntil ([&] { return blocksDone.load() >= target; });
    stop = true;
    audio.join();

    ASSERT_TRUE (played);

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);
    EXPECT_GT (blocksDone.load(), 40);
}
