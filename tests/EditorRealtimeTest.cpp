#include "AllocationCounter.h"
#include "EditorTestSupport.h"
#include "LockCounter.h"
#include "ProcessorTestUtils.h"

#include "ui/editor/EQPanel.h"
#include "ui/editor/TopBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

    // The editor polls through each change of layout, analyser and help while the audio thread
    // plays at least 60 blocks beside it; each change is waited for until the poll has applied it.
    const auto pollsWhilePlaying = [&] (const std::function<bool()>& applied) {
        const int target = blocksDone.load() + 60;
        return pumpUntil ([&] { return blocksDone.load() >= target && applied(); });
    };
    EXPECT_TRUE (pollsWhilePlaying ([] { return true; }));
    p.uiEqKnobVisible.store (false);
    EXPECT_TRUE (pollsWhilePlaying ([&] { return ! f.editor->areKnobsVisible(); })) << "the knobs stayed";
    p.uiHelpMode.store (true);
    p.uiFftEnabled.store (false);
    EXPECT_TRUE (pollsWhilePlaying ([&] { return f.editor->isHelpMode() && ! p.fftCaptureOn.load(); }))
        << "help off or the analyser still capturing";
    p.uiFftEnabled.store (true);
    p.uiScalePercent.store (150);
    EXPECT_TRUE (pollsWhilePlaying ([&] { return p.fftCaptureOn.load() && f.editor->getWidth() == 1650; }))
        << "capture " << p.fftCaptureOn.load() << ", width " << f.editor->getWidth();
    stop = true;
    audio.join();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);
}

// A host automates from its own thread, often the audio thread. With the editor open and its
// timers running, every parameter changed there costs that thread exactly what it costs without
// an editor: the panels' bindings take no lock and allocate nothing (posting an update to the
// message thread would do both), and the controls still follow once the message thread polls.
TEST (EditorRealtime, HostAutomationFromAnotherThreadCostsWhatItCostsWithoutTheEditor)
{
    struct Cost
    {
        long allocations = 0, locks = 0;
    };
    // Each parameter to a quarter, three quarters and back to its default, one change at a time
    // while the message thread runs its loop.
    const auto automateEverything = [] (velkon::LumoraProcessor& p) {
        std::vector<Cost> costs ((size_t) p.getParameters().size());
        std::atomic<bool> done { false };
        std::thread host ([&] {
            for (int i = 0; i < p.getParameters().size(); ++i)
            {
                auto* param = p.getParameters()[i];
                for (const float v : { 0.25f, 0.75f, param->getDefaultValue() })
                {
                    {
                        velkon::test::ScopedAllocationCounter a;
                        velkon::test::ScopedLockCounter l;
                        param->setValueNotifyingHost (v);
                        costs[(size_t) i].allocations += a.count();
                        costs[(size_t) i].locks += l.count();
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            }
            done = true;
        });
        EXPECT_TRUE (pumpUntil ([&done] { return done.load(); }));
        host.join();
        // The processor's deferred work of the last changes is done before the next run.
        EXPECT_TRUE (pumpUntil ([&p] { return ! p.engineLoadOutstanding() && p.pendingWork.load() == 0; }));
        EXPECT_TRUE (drainPostedCalls());
        return costs;
    };

    velkon::LumoraProcessor withoutEditor;
    ASSERT_TRUE (drainPostedCalls());
    const auto baseline = automateEverything (withoutEditor);

    editortest::EditorFixture f ({ 100, true, true });
    f.editor->startTimerHz (30);
    ASSERT_TRUE (drainPostedCalls());
    const auto withEditor = automateEverything (f.processor);

    for (size_t i = 0; i < withEditor.size(); ++i)
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (f.processor.getParameters()[(int) i])->paramID;
        EXPECT_LE (withEditor[i].allocations, baseline[i].allocations) << id;
        // The processor's own cost of one parameter can differ by a lock between two runs (it
        // depends on what the message thread is doing at that moment; seen once in many runs). An
        // editor that posts its updates adds at least a lock to every change: three or more here.
        EXPECT_LE (withEditor[i].locks, baseline[i].locks + 1) << id;
    }

    // The controls follow what the other thread set once the message thread has polled.
    auto* gain = f.processor.apvts.getParameter ("lmfGain");
    auto* bypass = f.processor.apvts.getParameter ("bypass");
    std::thread host ([&] {
        gain->setValueNotifyingHost (gain->convertTo0to1 (4.5f));
        bypass->setValueNotifyingHost (1.0f);
    });
    host.join();
    auto& knob = f.editor->eqPanel->knob (velkon::EQPanel::lmfGain);
    auto& bypassButton = f.editor->topBar->bypassButton;
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob.getValue() - 4.5) < 1e-9 && bypassButton.getToggleState(); }))
        << "knob " << knob.getValue() << ", bypass " << bypassButton.getToggleState();
}
