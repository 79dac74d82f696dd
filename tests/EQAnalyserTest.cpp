// The spectrum analyser of the EQ response view: the transform and its smoothing, which bins are
// drawn and how high, the channel the processor captures, and when the spectra are read or cleared.
#include "AllocationCounter.h"
#include "EQViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace eqviewtest
{
namespace
{
// Since this is the maximum, a result of -120 proves that no bin in the span lies above the floor.
// bins must be at least 1: an empty span would dereference its end.
float peakOf (const float* spectrum, int bins) { return *std::max_element (spectrum, spectrum + bins); }
} // namespace

TEST (EQAnalyser, TransformFloorsSmoothsAndReadsASineAtItsLevel)
{
    // Order 12 means 4096 points, which give 2049 bins from 0 Hz to half the sample rate. The work
    // buffer is twice the transform size, as JUCE's real-only transforms require.
    juce::dsp::FFT fft (12);
    std::vector<float> work (8192), spectrum (2049, -20.0f), samples (4096, 0.0f);

    velkon::runFFT (fft, work.data(), spectrum.data(), samples.data(), 4096);
    EXPECT_FLOAT_EQ (spectrum[100], -40.0f) << "silence pulls -20 dB a fifth of the way to -120";
    std::fill (spectrum.begin(), spectrum.end(), -120.0f);
    velkon::runFFT (fft, work.data(), spectrum.data(), samples.data(), 4096);
    EXPECT_FLOAT_EQ (spectrum[100], -120.0f);

    // A full-scale sine centred on bin 200: the Hann window halves its amplitude.
    for (int i = 0; i < 4096; ++i)
        samples[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / 4096.0);
    std::vector<float> rising;
    // An update closes a fifth of the remaining gap, so 0.8 to the power of 80 leaves practically
    // nothing of the initial 114 dB.
    for (int update = 0; update < 80; ++update)
    {
        velkon::runFFT (fft, work.data(), spectrum.data(), samples.data(), 4096);
        rising.push_back (spectrum[200]);
    }
    // Half amplitude is -6.02 dB, so the first update climbs 0.2 x 113.98 = 22.8 dB, from -120 to
    // about -97.2.
    EXPECT_NEAR (rising[0], -120.0f + 0.2f * (-6.02f + 120.0f), 0.05f);
    EXPECT_NEAR (spectrum[200], -6.02f, 0.05f);
    EXPECT_LT (spectrum[260], -80.0f) << "far from the sine the spectrum stays low";
    EXPECT_TRUE (std::is_sorted (rising.begin(), rising.end()));

    // Smoothing starts from the stored value, so a NaN would otherwise carry over into every later
    // update of that bin.
    spectrum[5] = std::numeric_limits<float>::quiet_NaN();
    velkon::runFFT (fft, work.data(), spectrum.data(), samples.data(), 4096);
    EXPECT_TRUE (std::isfinite (spectrum[5])) << "a broken stored value restarts from the floor";
}

// The bin width is the sample rate divided by the transform size: 48000 / 4096 = 11.71875 Hz. The
// first bin is rounded up and the last one down, so both stay inside the limits: 20 / 11.71875 =
// 1.7 gives 2, and 20000 / 11.71875 = 1706.7 gives 1706.
TEST (EQAnalyser, DrawsTheBinsBetween20HzAnd20kHz)
{
    struct Case
    {
        double rate;
        int order;
        float binHz;
        int first, last;
    };
    for (const auto& c : { Case { 48000.0, 12, 11.71875f, 2, 1706 }, Case { 44100.0, 11, 21.533203f, 1, 928 },
                           Case { 96000.0, 13, 11.71875f, 2, 1706 } })
    {
        ViewStage stage;
        stage.processor.hostSampleRate = c.rate;
        stage.view->setFftOrder (c.order);
        stage.view->setFFTEnabled (true);
        EXPECT_FLOAT_EQ (stage.view->getBinHz(), c.binHz) << c.rate;
        const auto bins = stage.view->drawnBinRange();
        EXPECT_EQ (bins.getStart(), c.first) << c.rate;
        // juce::Range excludes its end, so the last drawn bin is one below it.
        EXPECT_EQ (bins.getEnd() - 1, c.last) << c.rate;
    }
}

// The tilt pivots at 1 kHz. With 10 Hz bins, bin 400 is 4 kHz, two octaves above, so 4.5 dB/oct
// lifts -30 to -21; bin 25 is 250 Hz, two octaves below, and drops to -39.
TEST (EQAnalyser, DrawnLevelsAddTheTiltAndTheCutFilters)
{
    ViewStage stage;
    auto& view = *stage.view;
    stage.processor.hostSampleRate = 40960.0; // 10 Hz bins at 4096 points
    view.setFFTEnabled (true);
    // Bin numbers in the cases stand for frequencies only if a bin is 10 Hz wide, so a different
    // default size stops the test here.
    ASSERT_FLOAT_EQ (view.getBinHz(), 10.0f);
    float* pre = view.preSpectrum();
    std::fill (pre, pre + 4097, -30.0f);

    struct Case
    {
        float slope;
        int bin;
        float drawn;
    };
    for (const auto& c : { Case { 4.5f, 400, -21.0f }, Case { 4.5f, 25, -39.0f }, Case { 3.0f, 200, -27.0f },
                           Case { 0.0f, 400, -30.0f } })
    {
        view.setOctCorrSlope (c.slope);
        EXPECT_NEAR (view.drawnLevelDb (pre, c.bin, false), c.drawn, 1e-3f) << c.slope << " dB/oct, bin " << c.bin;
    }

    // With the tilt off, any remaining difference from -30 dB comes from the filter.
    view.setOctCorrSlope (0.0f);
    stage.set ("hpfStep", 185.0f);
    stage.settle();
    // Bin 5 is 50 Hz. The last argument decides whether the cut filters are added, so the same
    // stored data gives a lowered and an untouched level.
    const float at50Hz = view.drawnLevelDb (pre, 5, true);
    EXPECT_LT (at50Hz, -45.0f) << "the post-EQ spectrum shows the high-pass";
    EXPECT_NEAR (view.drawnLevelDb (pre, 5, false), -30.0f, 1e-4f);
    // Bin 1000 is 10 kHz, far above the high-pass, where the filter may change the level by only a
    // trace.
    EXPECT_NEAR (view.drawnLevelDb (pre, 1000, true), -30.0f, 0.2f);
}

TEST (EQAnalyser, ViewCycleChoosesTheCapturedChannelAndItsLabel)
{
    struct Step
    {
        const char* name;
        std::function<void (ViewStage&)> act;
        // 0 is left, mid or mono, 1 is right or side, and 2 is both channels.
        int source;
        const char* label;
        // Counts from the default of the current context, not from a fixed channel: S is cycle 2
        // when linked but cycle 0 when channel B is edited unlinked.
        int cycle;
    };
    // The returned function runs after this lambda has finished, so mods is captured by copy; a
    // reference would dangle.
    const auto click = [] (juce::ModifierKeys mods) {
        return [mods] (ViewStage& s) {
            s.render();
            s.press (s.view->getFftLabelRect().getCentre(), mods);
        };
    };
    const auto context = [] (bool mono, bool midSide, bool linked, int active) {
        return [=] (ViewStage& s) { s.view->setFftChannelContext (mono, midSide, linked, active); };
    };
    // The steps run in order on one stage, and each expectation depends on the state left by the
    // step before. Left clicks go forward through three views when linked, right and ctrl clicks
    // go backward, an unlinked channel has two views, and mono has one.
    const Step steps[] = {
        { "linked", context (false, false, true, 0), 2, "L+R", 0 },
        { "left click", click (uitest::leftButton), 0, "L", 1 },
        { "left click", click (uitest::leftButton), 1, "R", 2 },
        { "left click", click (uitest::leftButton), 2, "L+R", 0 },
        { "right click", click (uitest::rightButton), 1, "R", 2 },
        { "to mid/side", context (false, true, true, 0), 2, "M+S", 0 },
        { "ctrl click", click (uitest::ctrlLeftButton), 1, "S", 2 },
        { "unlinked, B", context (false, true, false, 1), 1, "S", 0 },
        { "click", click (uitest::leftButton), 2, "M+S", 1 },
        { "click", click (uitest::leftButton), 1, "S", 0 },
        { "mono", context (true, false, true, 0), 0, "Mono", 0 },
        { "click in mono", click (uitest::leftButton), 0, "Mono", 0 },
    };

    ViewStage stage;
    std::vector<std::pair<int, bool>> reported;
    stage.view->onFftViewCycleChanged = [&] (int cycle, bool store) { reported.emplace_back (cycle, store); };
    for (const auto& step : steps)
    {
        const auto before = reported.size();
        const auto nameBefore = stage.view->getFftChannelName();
        // Plants a marker in one bin; it is either still there after the step or has been cleared
        // to -120.
        stage.view->preSpectrum()[100] = -10.0f;
        step.act (stage);
        EXPECT_EQ (stage.processor.fftSource.load(), step.source) << step.name << " -> " << step.label;
        EXPECT_EQ (stage.view->getFftChannelName(), step.label) << step.name;
        EXPECT_EQ (stage.view->getFftViewCycle(), step.cycle) << step.name;
        if (reported.size() > before)
        {
            EXPECT_EQ (reported.back().first, step.cycle) << step.name;
            // The step names are also data: a step that reports a click must have "click" in its
            // name, or this check fails.
            EXPECT_EQ (reported.back().second, juce::String (step.name).contains ("click"))
                << step.name << ": clicks are stored, context resets are not";
        }
        // The label decides, not the cycle: going from "ctrl click" to "unlinked, B" keeps S, so
        // the marker survives although the cycle falls from 2 to 0.
        EXPECT_EQ (stage.view->preSpectrum()[100] == -120.0f, nameBefore != step.label)
            << step.name << ": a new channel starts from a clear spectrum, the same one keeps its history";
    }
    EXPECT_EQ (stage.view->getEqChannelLabel(), "Mono");
    stage.view->setFftChannelContext (false, true, false, 1);
    EXPECT_EQ (stage.view->getEqChannelLabel(), "S");
    // Linked wins over the active index, so index 1 gives L&R here and not R.
    stage.view->setFftChannelContext (false, false, true, 1);
    EXPECT_EQ (stage.view->getEqChannelLabel(), "L&R");
}

TEST (EQAnalyser, SpectraAreReadOnlyWhileShownAndOnAndClearedWhenTheirMeaningChanges)
{
    ViewStage stage;
    auto& p = stage.processor;
    auto& view = *stage.view;
    p.prepareToPlay (48000.0, 512);
    stage.settle();
    p.fftCaptureOn.store (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 20 blocks of 512 are 10240 samples, more than the 8192 points of the largest transform used
    // below.
    for (int block = 0; block < 20; ++block)
    {
        // The running sample offset keeps the sine's phase continuous across blocks; a jump at the
        // borders would spread energy into distant bins.
        lumora_test::fillSine (buffer, 1000.0, 0.5f, 48000.0, block * 512LL);
        p.processBlock (buffer, midi);
    }
    const int bins = 2049;

    view.setVisible (false);
    view.updateFFT();
    EXPECT_EQ (peakOf (view.preSpectrum(), bins), -120.0f) << "a hidden view reads nothing";
    view.setVisible (true);
    view.setFFTEnabled (false);
    view.updateFFT();
    EXPECT_EQ (peakOf (view.preSpectrum(), bins), -120.0f) << "the analyser is off";
    // Neither of the two calls above counted as an update.
    EXPECT_EQ (view.getFftUpdates(), 0);

    view.setFFTEnabled (true);
    {
        // The counter lives only in this block, so allocations made by switching the analyser on
        // are left out.
        velkon::test::ScopedAllocationCounter allocations;
        for (int i = 0; i < 10; ++i)
            view.updateFFT();
        EXPECT_EQ (allocations.count(), 0) << "an update allocates nothing";
    }
    // 1000 / 11.71875 = 85.3 rounds to 85. The sine falls between bins, so the checks take the
    // peak of bins 83 to 87. Ten updates cover about 89% of the way up, which brings a level near
    // -12 dB to about -24, well above the -40 limit.
    const int sineBin = (int) std::lround (1000.0 / view.getBinHz());
    EXPECT_GT (peakOf (view.preSpectrum() + sineBin - 2, 5), -40.0f);
    EXPECT_GT (peakOf (view.postSpectrum() + sineBin - 2, 5), -40.0f);
    // Bin 295 is about 3.5 kHz, away from the sine and its third harmonic near bin 256.
    EXPECT_LT (view.preSpectrum()[sineBin * 3 + 40], view.preSpectrum()[sineBin] - 30.0f);

    struct Change
    {
        const char* name;
        std::function<void()> run;
        bool clears;
    };
    // The order of these entries matters: "size" leaves the order at 13, so asking for 20 is
    // clamped to the same 13 and must not clear anything.
    const Change changes[] = {
        { "same size", [&] { view.setFftOrder (12); }, false },
        { "tilt", [&] { view.setOctCorrSlope (4.5f); }, false },
        { "size", [&] { view.setFftOrder (13); }, true },
        { "size clamped", [&] { view.setFftOrder (20); }, false },
        { "off", [&] { view.setFFTEnabled (false); }, true },
    };
    for (const auto& change : changes)
    {
        // Switched on and refilled before each change, so that a floor reading afterwards can only
        // come from the change itself.
        view.setFFTEnabled (true);
        view.updateFFT();
        // sineBin was worked out for order 12. After the switch to 13 the sine sits near bin 171,
        // but this value only feeds the failure message.
        const float before = view.preSpectrum()[sineBin];
        change.run();
        // 4097 bins cover the spectrum at order 13, and both spectra must be at the floor to count
        // as cleared.
        EXPECT_EQ (peakOf (view.preSpectrum(), 4097) == -120.0f && peakOf (view.postSpectrum(), 4097) == -120.0f,
                   change.clears)
            << change.name << " (was " << before << " dB)";
    }
    EXPECT_EQ (view.getFftOrder(), 13);
    p.releaseResources();
}

} // namespace eqviewtest
