/*
 * Checks that the processor's stored UI values and the editor's panels agree in both directions.
 * Most tests store a value in the processor, step the poll and read the result from a panel or the
 * editor; one goes the other way, calling a panel's callback and reading what reached the
 * processor. The rest cover what the poll does over time: the fall of the clipper reading, undo
 * grouping and the analyser's capture. Every test builds its own fixture, so no held reading or
 * tick count carries over between tests.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;

TEST (EditorTimer, ClipperGainReductionIsHeldThenFalls)
{
    EditorFixture f;
    auto& bar = *f.editor->bottomBar;
    // The peak is the share of gain taken away, so 0.5 leaves half the gain: -20 log10 (0.5) =
    // 6.0206 dB.
    f.processor.clipGrPeak[1].store (0.5f);
    f.tick();
    EXPECT_NEAR (bar.getClipperGrDb(), 6.0206f, 1e-3f);
    EXPECT_FLOAT_EQ (bar.getClipperGrNormalised(), 1.0f) << "the bar is full at 6 dB";
    EXPECT_EQ (f.processor.clipGrPeak[1].load(), 0.0f) << "the peak is taken";

    for (int i = 0; i < 12; ++i)
    {
        f.tick();
        EXPECT_NEAR (bar.getClipperGrDb(), 6.0206f, 1e-3f) << "hold tick " << i;
    }
    // After the 12 held ticks the reading drops by about 1.333 dB a tick, 6.02 to 4.69 to 3.35,
    // and stops at 0 rather than going negative.
    for (float expected : { 4.69f, 3.35f, 2.02f, 0.69f, 0.0f, 0.0f })
    {
        f.tick();
        EXPECT_NEAR (bar.getClipperGrDb(), expected, 0.01f);
    }

    struct Case
    {
        float peak, dB;
    };
    // 0.00001 is under 0.0001 dB and reads as 0. A peak of 1 leaves no gain, whose logarithm has
    // no finite value, so the reading stops at 120 dB; a peak above 1 gets the same limit.
    for (const auto& c : { Case { 0.00001f, 0.0f }, Case { 1.0f, 120.0f }, Case { 3.0f, 120.0f } })
    {
        // A fresh editor for each peak: on a shared one the hold would let the 120 dB of the
        // second case satisfy the third.
        EditorFixture g;
        g.processor.clipGrPeak[0].store (c.peak);
        g.tick();
        EXPECT_NEAR (g.editor->bottomBar->getClipperGrDb(), c.dB, 1e-3f) << "peak " << c.peak;
    }
}

TEST (EditorTimer, FollowsTheProcessorsStoredLayoutWithinOneTick)
{
    EditorFixture f;
    f.processor.uiScalePercent.store (125);
    f.tick();
    EXPECT_EQ (f.editor->getWidth(), 1375);
    EXPECT_EQ (f.editor->getHeight(), 992) << "992.5 rounds to even";

    f.processor.uiEqCurveExpanded.store (true);
    f.tick();
    EXPECT_TRUE (f.editor->isCurveExpanded());
    EXPECT_TRUE (f.editor->eqFreqView->isVisible());
    // With the curve the editor is 1152 units high at 100 %, and 1152 * 1.25 = 1440 exactly. The
    // whole height is scaled once, not the curve's part added to the rounded 992.
    EXPECT_EQ (f.editor->getHeight(), 1440);

    f.processor.uiLanguageJa.store (true);
    f.tick();
    EXPECT_TRUE (f.editor->isLanguageJa());
}

TEST (EditorTimer, GroupsUndoStepsEveryFifteenTicks)
{
    EditorFixture f;
    auto& undo = f.processor.undoManager;
    // Drops anything recorded while the editor was built, so that only the steps made below are
    // counted.
    undo.clearUndoHistory();
    for (int i = 0; i < 30; ++i)
    {
        // The value differs each time, because setting a property to the value it already has
        // records no undo step.
        f.processor.apvts.state.setProperty ("editorTimerProbe", i, &undo);
        f.tick();
    }
    int transactions = 0;
    // The limit of 100 ends the loop should undoing ever fail to empty the history.
    while (undo.canUndo() && transactions < 100)
    {
        undo.undo();
        ++transactions;
    }
    EXPECT_EQ (transactions, 2);
}

TEST (EditorTimer, PushesStateIntoPanelsWithoutFiringTheirCallbacks)
{
    EditorFixture f;
    auto& e = *f.editor;
    int fired = 0;
    // These counters replace the handlers the editor installed, so a panel setter that notifies
    // its listener shows up as a count.
    const auto count = [&fired] { ++fired; };
    e.bottomBar->onFftToggled = [count] (bool) { count(); };
    e.bottomBar->onDbScaleChanged = [count] (int) { count(); };
    e.bottomBar->onFftOrderChanged = [count] (int) { count(); };
    e.bottomBar->onOctCorrChanged = [count] (float) { count(); };
    e.eqFreqView->onFftViewCycleChanged = [count] (int, bool) { count(); };
    e.eqFreqView->onBypassToggled = count;
    e.eqFreqView->onEditTargetClicked = count;
    e.eqPanel->onActiveChannelChanged = [count] (int) { count(); };
    e.eqPanel->onBypassChanged = count;
    e.micLinePanel->onCutMuteChanged = count;
    e.topBar->onMeterModeChanged = [count] (bool) { count(); };
    e.topBar->onSettingsClicked = count;
    e.topBar->onPresetBoxClicked = count;

    f.processor.uiPeakMode.store (true);
    f.processor.uiFftEnabled.store (false);
    f.processor.uiFftSize.store (7);
    f.processor.uiOctCorr.store (2);
    f.processor.uiDbScale.store (5);
    f.processor.uiFftViewCycle.store (2);
    f.processor.uiHelpMode.store (true);
    f.processor.cpuLoad.store (0.25f);
    f.processor.presetListDirty.store (true);
    // Thirty ticks also catch a callback fired by a later poll, once the values have already been
    // applied.
    f.tick (30);

    EXPECT_EQ (fired, 0);
    EXPECT_TRUE (e.topBar->isPeakMode());
    EXPECT_TRUE (e.trimMeterRow->isPeakMode());
    EXPECT_TRUE (e.topBar->isHelpOn());
    EXPECT_TRUE (e.isHelpMode());
    EXPECT_FALSE (e.bottomBar->isFftOn());
    EXPECT_FALSE (e.eqFreqView->fftEnabled);
    EXPECT_EQ (e.bottomBar->getFftSizeIndex(), 2) << "a stored size of 7 applies as the largest";
    EXPECT_EQ (e.eqFreqView->getFftOrder(), 13);
    EXPECT_FLOAT_EQ (e.eqFreqView->getOctCorrSlope(), 4.5f);
    EXPECT_EQ (e.eqFreqView->getDbScale(), 5) << "the dB scale is passed on unchanged";
    EXPECT_EQ (e.eqFreqView->getFftViewCycle(), 2);
    EXPECT_FLOAT_EQ (e.bottomBar->getCpuUsage(), 25.0f);
    EXPECT_FALSE (f.processor.presetListDirty.load());
}

TEST (EditorTimer, CallbacksWriteTheProcessorsUiState)
{
    // The curve is open because the "FFT on" case expects the capture to run, which it does not
    // while the curve is hidden.
    EditorFixture f ({ 100, true, true });
    auto& e = *f.editor;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        { "FFT off", [&] { e.bottomBar->onFftToggled (false); },
          [&] { return ! f.processor.uiFftEnabled.load() && ! f.processor.fftCaptureOn.load() && ! e.eqFreqView->fftEnabled; } },
        { "FFT on", [&] { e.bottomBar->onFftToggled (true); },
          [&] { return f.processor.uiFftEnabled.load() && f.processor.fftCaptureOn.load(); } },
        { "dB scale", [&] { e.bottomBar->onDbScaleChanged (6); },
          [&] { return f.processor.uiDbScale.load() == 6 && e.eqFreqView->getDbScale() == 6; } },
        { "order 13", [&] { e.bottomBar->onFftOrderChanged (13); },
          [&] { return f.processor.uiFftSize.load() == 2 && e.eqFreqView->getFftOrder() == 13; } },
        { "order 10", [&] { e.bottomBar->onFftOrderChanged (10); }, [&] { return f.processor.uiFftSize.load() == 0; } },
        { "slope 4.5", [&] { e.bottomBar->onOctCorrChanged (4.5f); }, [&] { return f.processor.uiOctCorr.load() == 2; } },
        { "slope 3", [&] { e.bottomBar->onOctCorrChanged (3.0f); }, [&] { return f.processor.uiOctCorr.load() == 1; } },
        { "slope 0", [&] { e.bottomBar->onOctCorrChanged (0.0f); }, [&] { return f.processor.uiOctCorr.load() == 0; } },
        { "view cycle", [&] { e.eqFreqView->onFftViewCycleChanged (1, false); },
          [&] { return f.processor.uiFftViewCycle.load() == 1; } },
        { "peak meters", [&] { e.topBar->onMeterModeChanged (true); },
          [&] { return f.processor.uiPeakMode.load() && e.trimMeterRow->isPeakMode(); } },
    };
    for (const auto& c : cases)
    {
        c.act();
        EXPECT_TRUE (c.holds()) << c.name;
        // A callback that changed only the panel would be undone here, when the poll puts the old
        // stored value back.
        f.tick();
        EXPECT_TRUE (c.holds()) << c.name << ": the next poll sees no difference";
    }
}

TEST (EditorTimer, AnalyserCaptureOnlyWhileTheCurveIsShown)
{
    EditorFixture f ({ 100, false, true });
    f.tick();
    EXPECT_FALSE (f.processor.fftCaptureOn.load());
    EXPECT_EQ (f.editor->eqFreqView->getFftUpdates(), 0);

    f.processor.uiEqCurveExpanded.store (true);
    f.tick (3);
    EXPECT_TRUE (f.processor.fftCaptureOn.load());
    // Three ticks give three updates, so the tick that opens the curve already feeds the analyser.
    EXPECT_EQ (f.editor->eqFreqView->getFftUpdates(), 3);

    f.processor.uiFftEnabled.store (false);
    f.tick();
    EXPECT_FALSE (f.processor.fftCaptureOn.load());

    // The tick above has just stopped the capture; it is set again by hand so that the check after
    // closing can fail.
    f.processor.fftCaptureOn.store (true);
    // The processor is told while the editor still exists, then the editor is destroyed. The
    // fixture's destructor repeats both steps with a null editor, so they must tolerate that.
    f.processor.editorBeingDeleted (f.editor.get());
    f.editor.reset();
    EXPECT_FALSE (f.processor.fftCaptureOn.load()) << "closing the editor stops the capture";
    EXPECT_EQ (f.processor.onAsyncRefresh, nullptr);
}

TEST (EditorTimer, GpuDisplayFollowsTheSwitch)
{
    EditorFixture f;
    auto* gpu = f.processor.apvts.getParameter ("gpuProcessing");
    ASSERT_NE (gpu, nullptr);
    gpu->setValueNotifyingHost (1.0f);
    // Ten ticks allow the display to follow the switch some polls later instead of on the very
    // next one.
    f.tick (10);
    EXPECT_EQ (f.editor->bottomBar->getGpuUiState(), velkon::BottomBar::gpuOn);
    gpu->setValueNotifyingHost (0.0f);
    f.tick (10);
    EXPECT_EQ (f.editor->bottomBar->getGpuUiState(), velkon::BottomBar::gpuOff);
}
