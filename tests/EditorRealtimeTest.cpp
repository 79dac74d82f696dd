#include "AllocationCounter.h"
#include "EditorTestSupport.h"
#include "LockCounter.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <thread>

// The audio thread keeps its rules while the editor is open and its poll runs: the poll reads
// meters, clipper peaks and the analyser rings through atomics only.
TEST (EditorRealtime, AudioThreadNeverAllocatesNorWaitsWhileTheEditorPolls)
{
    editortest::EditorFixture f ({ 100, true, true });
    auto& p = f.processor;
    p.prepareToPlay (48000.0, 256);
    lumora_test::setParam (p, "clipperDrive", 12.0f);
    f.editor->startTimerHz (30);

    std::atomic<int> blocksDone { 0 };
    std::atomic<long> allocations { 0 }, lockWaits { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        long long pos = 0;
        while (! stop.load())
        {
            lumora_test::fillSine (buffer, 220.0, 0.9f, 48000.0, pos);
            pos += 256;
            {
                velkon::test::ScopedAllocationCounter a;
                velkon::test::ScopedLockCounter l;
                p.processBlock (buffer, midi);
                allocations += a.count();
                lockWaits += l.count();
            }
            ++blocksDone;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // About a second of polling, with the layout, the analyser and the help switching meanwhile.
    const auto until = [&] (int blocks) {
        const int target = blocksDone.load() + blocks;
        while (blocksDone.load() < target)
            lumora_test::pumpMessages (5);
    };
    until (60);
    p.uiEqKnobVisible.store (false);
    until (60);
    p.uiHelpMode.store (true);
    p.uiFftEnabled.store (false);
    until (60);
    p.uiFftEnabled.store (true);
    p.uiScalePercent.store (150);
    until (60);
    stop = true;
    audio.join();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);
    EXPECT_GT (blocksDone.load(), 200);
    EXPECT_TRUE (p.fftCaptureOn.load());
    EXPECT_EQ (f.editor->getWidth(), 1650);
}
