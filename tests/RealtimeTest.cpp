/*
 * Runs a LumoraProcessor's audio callback on a separate std::thread while the test thread changes
 * parameters, resets and starts a measurement, then demands that the callback allocated nothing
 * and took no lock. The two threads meet through atomics: the audio side adds up its counts and
 * finished blocks, and the test side paces itself by that block count before it raises the stop
 * flag. The whole run is done once in single and once in double precision.
 */
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora_test;

// The lock here is uncontended and must still count as 1. Without this check, a counter that sees
// nothing would let the zero expected in the next test pass.
TEST (Realtime, TheCounterSeesLocksTaken)
{
    juce::CriticalSection cs;
    velkon::test::ScopedLockCounter locks;
    {
        const juce::ScopedLock sl (cs);
    }
    EXPECT_EQ (locks.count(), 1);
}

// A host-like audio thread: blocks in real time while the message thread designs, switches,
// measures and reports; automation arrives on the audio thread itself.
TEST (Realtime, AudioThreadNeverAllocatesNorWaits)
{
    for (const bool doublePrecision : { false, true })
    {
        LumoraProcessor p;
        setParam (p, "stereoLink", 0.0f);
        p.fftCaptureOn.store (true);
        p.prepareToPlay (48000.0, 256);

        // Built before the audio thread starts, because making a juce::String from a literal
        // allocates, and inside the counted scope that would be charged to the processor.
        const juce::String hfGain ("hfGain"), eqOnB ("eqOnB"), inputTrim ("inputTrim"), clipperDrive ("clipperDrive"),
            driveX3 ("driveX3"), lmfGainB ("lmfGainB"), unityGain ("unityGain"), outputTrim ("outputTrim"),
            hpfStep ("hpfStep");
        std::atomic<int> blocksDone { 0 };
        std::atomic<long> allocations { 0 }, lockWaits { 0 };
        std::atomic<bool> stop { false };

        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> f (2, 256);
                juce::AudioBuffer<double> d (2, 256);
                juce::MidiBuffer midi;
                long long pos = 0;
                for (int k = 0; ! stop.load(); ++k)
                {
                    fillSine (f, 440.0, 0.3f, 48000.0, pos);
                    d.makeCopyOf (f);
                    pos += 256;
                    {
                        // The counters live only around the parameter change and processBlock, so
                        // filling and copying the test buffers above stays out of the totals.
                        velkon::test::ScopedAllocationCounter a;
                        velkon::test::ScopedLockCounter l;
                        switch (k % 50)
                        {
                            // Since 50 % 7 is 1, the gain moves one step per round of 50 blocks: k
                            // = 3 gives 3, k = 53 gives 4, k = 103 gives 5.
                            case 3: p.parameterChanged (hfGain, (float) (k % 7)); break;
                            case 9: p.parameterChanged (eqOnB, (float) ((k / 50) % 2)); break;
                            case 15: p.parameterChanged (inputTrim, (k / 50) % 2 == 0 ? -3.0f : 9.0f); break;
                            case 21: p.parameterChanged (clipperDrive, 4.0f); break;
                            case 27: p.parameterChanged (driveX3, 1.0f); break;
                            case 33: p.parameterChanged (lmfGainB, 5.0f); break;
                            case 39: p.parameterChanged (unityGain, 1.0f); break;
                            case 45: p.parameterChanged (outputTrim, -2.0f); break;
                            case 47: p.parameterChanged (hpfStep, (float) (((k / 50) % 2) * 105)); break;
                            default: break;
                        }
                        if (doublePrecision)
                            p.processBlock (d, midi);
                        else
                            p.processBlock (f, midi);
                        allocations += a.count();
                        lockWaits += l.count();
                    }
                    ++blocksDone;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });

        bool played = true;
        const auto waitBlocks = [&] (int n)
        {
            // The target is relative to the blocks done so far. Once one wait fails, played stays
            // false and the later waits return at once instead of each running into its own
            // timeout.
            const int target = blocksDone.load() + n;
            played = played && pumpUntil ([&] { return blocksDone.load() >= target; });
        };

        waitBlocks (20);
        setParam (p, "lmfGain", 6.0f);
        setParam (p, "eqOn", 0.0f);
        waitBlocks (30);
        setParam (p, "eqOn", 1.0f);
        setParam (p, "msStereoMode", 0.0f);
        waitBlocks (30);
        setParam (p, "mode", 1.0f);
        setParam (p, "driveMic", 60.0f);
        p.reset();
        waitBlocks (30);
        setParam (p, "bypass", 1.0f);
        waitBlocks (10);
        setParam (p, "bypass", 0.0f);
        p.startRMSCal();
        // 600 blocks of 256 samples carry 3.2 seconds of audio at 48 kHz for the measurement just
        // started.
        waitBlocks (600);
        setParam (p, "analogExpansion", 50.0f);
        setParam (p, "digitalQ", 1.0f);
        setParam (p, "polarity", 1.0f);
        waitBlocks (60);
        // Both come with the audio that goes on meanwhile, however slowly the threads are served.
        const bool measured = played && pumpUntil ([&] { return param (p, "inputTrim") != 0.0f; });
        const bool neural = played && pumpUntil ([&] { return p.gpuLogStats.neuralGate.load(); });
        stop = true;
        // The join has to come before ASSERT_TRUE, which returns from the test on failure:
        // destroying a thread that is still joinable ends the program.
        audio.join();

        ASSERT_TRUE (played) << doublePrecision;
        EXPECT_EQ (allocations.load(), 0) << doublePrecision;
        EXPECT_EQ (lockWaits.load(), 0) << doublePrecision;
        EXPECT_GT (blocksDone.load(), 700);
        EXPECT_TRUE (measured) << "the measurement ran and was applied";
        EXPECT_TRUE (neural) << "the neural stage ran";
    }
}
