/*
 * Checks CookbookEQ from two sides: the staged coefficients, read through snapshotResponse and
 * turned into decibels, and the audio that processMain and processHPFLPF produce. The helpers
 * build a prepared instance, find corners by bisection, make sines and measure their level. The
 * table-driven tests compare corners, plateaus and peaks with literal numbers or with a section
 * designed from them. The later tests cover channel handling, decay to zero, the change of
 * coefficients under a held lock and allocations during processing. Setters stage a band with the
 * expansion in force at that moment, so the tests set the expansion before the bands.
 */
#include "AllocationCounter.h"
#include "SectionResponse.h"
#include "TestSignals.h"
#include "dsp/CookbookEQ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

using velkon::BiqCoeffs;
using velkon::CookbookEQ;
using velkon::PeakCell;
using velkon::test::pairDb;
using velkon::test::sectionDb;

namespace
{
// Both the corner helpers and the sine helpers use this rate, so they fit an equaliser prepared at
// the default rate and not one prepared at another.
constexpr double fs = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// Gives each caller its own two-channel instance, so no filter state or staged band carries over
// from one test or case to the next.
std::unique_ptr<CookbookEQ> preparedEQ (double rate = fs)
{
    auto eq = std::make_unique<CookbookEQ>();
    eq->prepare (rate, 512, 2);
    return eq;
}

// Frequency at which a falling or rising response crosses target, by bisection in log frequency.
double crossing (const std::function<double (double)>& db, double lo, double hi, double target)
{
    // The side of the target at the low end is read once, before lo moves. That lets one loop
    // serve both a high-pass, which rises through the target, and a low-pass, which falls through
    // it.
    const bool risingAtLo = db (lo) < target;
    for (int i = 0; i < 80; ++i)
    {
        // The geometric mean is the midpoint in log frequency: between 2 Hz and 2000 Hz the first
        // probe is about 63.2 Hz, not 1001 Hz.
        const double mid = std::sqrt (lo * hi);
        if ((db (mid) < target) == risingAtLo)
            lo = mid;
        else
            hi = mid;
    }
    // If the response never crosses the target inside the bracket, each step moves lo and the
    // result ends up at hi. A missing crossing therefore shows as a corner at the bracket's upper
    // end, not as an error.
    return std::sqrt (lo * hi);
}

// Stages 0 and 1 form the high-pass and are measured as a pair, because the corner belongs to
// their combined response. The target of -3.0103 dB is the half-power point, 10 log10(0.5).
double hpfCorner (const CookbookEQ& eq, int ch)
{
    const auto s = eq.snapshotResponse (ch);
    return crossing ([&] (double f) { return pairDb (s.stage[0], s.stage[1], fs, f); }, 2.0, 2000.0, -3.0103);
}

// The low-pass counterpart, on stages 6 and 7. The bracket stops at 23900 Hz, just under the 24
// kHz Nyquist limit at 48 kHz.
double lpfCorner (const CookbookEQ& eq, int ch)
{
    const auto s = eq.snapshotResponse (ch);
    return crossing ([&] (double f) { return pairDb (s.stage[6], s.stage[7], fs, f); }, 1000.0, 23900.0, -3.0103);
}

// Largest difference between two sections' responses over the audio band.
double maxDifferenceDb (const BiqCoeffs& a, const BiqCoeffs& b, double rate = fs)
{
    // Steps of 2 percent from 10 Hz up to Nyquist give nearly 400 probes at 48 kHz, evenly spread
    // in log frequency. Comparing responses instead of raw coefficients makes the tolerance a
    // figure in decibels.
    double worst = 0.0;
    for (double f = 10.0; f < rate * 0.5; f *= 1.02)
        worst = std::max (worst, std::abs (sectionDb (a, rate, f) - sectionDb (b, rate, f)));
    return worst;
}

// Compares the stages byte for byte, so the slightest change in a coefficient counts as a
// difference. The three flags are compared separately because they lie outside the stage array.
bool sameStaged (const CookbookEQ::ResponseSnapshot& a, const CookbookEQ::ResponseSnapshot& b)
{
    return std::memcmp (a.stage, b.stage, sizeof (a.stage)) == 0 && a.hpfOn == b.hpfOn && a.lpfOn == b.lpfOn
           && a.eqIn == b.eqIn;
}

// Every channel gets the same samples with phase zero at index 0, so any difference between output
// channels comes from the equaliser.
juce::AudioBuffer<float> sine (int channels, int samples, double hz, float amplitude = 0.25f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (twoPi * hz * i / fs));
    return b;
}

// Runs the buffer through the equaliser in host-sized blocks.
void process (CookbookEQ& eq, juce::AudioBuffer<float>& buffer, bool main = true, bool cut = true, int block = 480)
{
    // Main runs before the cut filters on each block, and the flags let a test leave out either
    // half. The last block may be shorter: 4096 samples in blocks of 480 give eight full blocks
    // and one of 256.
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        // The view points into the caller's samples without copying them, so the equaliser works
        // in place and filter state carries on from block to block.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        if (main)
            eq.processMain (view);
        if (cut)
            eq.processHPFLPF (view);
    }
}

// Amplitude of the hz component over the last n samples of a channel; n must hold whole cycles.
double amplitude (const juce::AudioBuffer<float>& b, int channel, int n, double hz)
{
    // Measures the tail alone, which keeps the filter's start-up transient out of the result.
    // Correlating with a sine and a cosine makes the result independent of phase. With n = 24000,
    // half a second, a whole number of cycles means an even frequency in Hz: 30 Hz gives 15
    // cycles.
    const float* x = b.getReadPointer (channel) + (b.getNumSamples() - n);
    double s = 0.0, c = 0.0;
    for (int i = 0; i < n; ++i)
    {
        s += x[i] * std::sin (twoPi * hz * i / fs);
        c += x[i] * std::cos (twoPi * hz * i / fs);
    }
    return 2.0 / n * std::hypot (s, c);
}

// Every band on, with different settings on each band; left and right differ through the expansion.
void applyBusySettings (CookbookEQ& eq)
{
    // Has to come before the band setters, because a later change of expansion does not restage
    // bands that are already set. Channel -1 addresses both channels.
    eq.setAnalogExpansion (1.0f);
    eq.setHPF (60.0f, -1);
    eq.setLPF (12000.0f, -1);
    eq.setLF (95.0f, 10.0f, 0.49f, -1);
    eq.setLMF (470.0f, -8.0f, 0.7f, -1);
    eq.setHMF (3300.0f, 9.0f, 1.0f, -1);
    eq.setHF (10000.0f, -7.0f, 0.49f, -1);
}

// A second set that differs from the busy one in every band, used to make a switch of coefficients
// visible. It leaves the expansion as it was, so after applyBusySettings it is still 1.
void applyOtherSettings (CookbookEQ& eq)
{
    eq.setHPF (185.0f, -1);
    eq.setLPF (5600.0f, -1);
    eq.setLF (33.0f, -12.0f, 0.49f, -1);
    eq.setLMF (1000.0f, 12.0f, 0.3f, -1);
    eq.setHMF (1500.0f, -10.0f, 0.5f, -1);
    eq.setHF (4700.0f, 14.0f, 0.49f, -1);
}
} // namespace

TEST (Equaliser, HighPassCornersFollowTheMeasuredTablesAndTheBlend)
{
    struct Case
    {
        float hz, expansion;
        bool swap;
        double left, right;
    };
    // With expansion 0 both channels share the mean of the two measured corners: (33.4348 +
    // 33.6008) / 2 = 33.5178. With expansion 1 each channel has its own, and swap exchanges them.
    // The rows with 1.7 and -0.2 expect the same corners as 1 and 0, and 1000 Hz expects those of
    // the 330 Hz position.
    const Case cases[] = {
        { 36.0f, 0.0f, false, 33.5178, 33.5178 }, { 36.0f, 1.0f, false, 33.4348, 33.6008 },
        { 36.0f, 1.0f, true, 33.6008, 33.4348 },  { 36.0f, 1.7f, false, 33.4348, 33.6008 },
        { 36.0f, -0.2f, false, 33.5178, 33.5178 }, { 45.0f, 0.0f, false, 44.9955, 44.9955 },
        { 20.0f, 1.0f, false, 18.9881, 19.0542 }, { 330.0f, 0.0f, false, 342.115, 342.115 },
        { 1000.0f, 0.0f, false, 342.115, 342.115 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "hz " << c.hz << " expansion " << c.expansion << " swap " << c.swap);
        auto eq = preparedEQ();
        eq->setAnalogExpansion (c.expansion);
        eq->setIndividualitySwap (c.swap);
        eq->setHPF (c.hz, -1);
        EXPECT_TRUE (eq->snapshotResponse (0).hpfOn);
        EXPECT_NEAR (hpfCorner (*eq, 0), c.left, 0.002);
        EXPECT_NEAR (hpfCorner (*eq, 1), c.right, 0.002);
    }
}

// Checks two positions against their corners, then the positions that switch a cut filter off. Off
// is a state of each channel, not of the whole equaliser.
TEST (Equaliser, LowPassCornersAndOffPositions)
{
    auto eq = preparedEQ();
    eq->setLPF (3900.0f, -1);
    EXPECT_NEAR (lpfCorner (*eq, 0), 4121.6, 0.05);
    eq->setLPF (18000.0f, -1);
    EXPECT_NEAR (lpfCorner (*eq, 1), 18742.95, 0.2);
    EXPECT_TRUE (eq->snapshotResponse (0).lpfOn);

    for (float off : { 100.0f, 24000.0f, 30000.0f })
    {
        // Turns both channels on again, undoing the off position of the previous turn. The next
        // call then switches off channel 0 alone, and channel 1 has to stay on.
        eq->setLPF (18000.0f, -1);
        eq->setLPF (off, 0);
        EXPECT_FALSE (eq->snapshotResponse (0).lpfOn) << off;
        EXPECT_TRUE (eq->snapshotResponse (1).lpfOn) << off;
    }

    // A high-pass at 0 Hz clears the flag, yet its two stages still hold sections with counts of 3
    // and 5. Together they must be flat to within 0.0001 dB, so a response drawn from them shows
    // no trace of a filter.
    eq->setHPF (0.0f, -1);
    const auto s = eq->snapshotResponse (1);
    EXPECT_FALSE (s.hpfOn);
    EXPECT_EQ (s.stage[0].count, 3);
    EXPECT_EQ (s.stage[1].count, 5);
    for (double f : { 20.0, 1000.0, 20000.0 })
        EXPECT_NEAR (pairDb (s.stage[0], s.stage[1], fs, f), 0.0, 1e-4);
}

// Positions above the top step up to the off position still filter, at the 20 kHz ceiling.
TEST (Equaliser, LowPassAboveItsTopStepStaysOnAtTheCeiling)
{
    // The last value lies just below 24000 Hz, which counts as off. A corner that followed the
    // knob up there would come out near lpfCorner's 23900 Hz limit and miss the expected 20000 Hz.
    for (const float hz : { 20000.0f, 22000.0f, 23999.0f })
    {
        auto eq = preparedEQ();
        eq->setLPF (hz, -1);
        for (int ch : { 0, 1 })
        {
            EXPECT_TRUE (eq->snapshotResponse (ch).lpfOn) << hz << " channel " << ch;
            EXPECT_NEAR (lpfCorner (*eq, ch), 20000.0, 0.5) << hz << " channel " << ch;
        }
    }
}

// Automation sweeping a cut knob moves its corner steadily, also across the ends of the measured
// tables: never down, and never by more than a few times the knob's own step.
TEST (Equaliser, CutCornersRiseSteadilyOverTheWholeKnob)
{
    struct Case
    {
        const char* name;
        float from, to;
        bool highPass;
    };
    // Each step raises the knob by 0.2 percent, giving roughly 1400 steps for the high-pass and
    // 800 for the low-pass. Steps this fine make a jump between neighbouring table entries stand
    // out.
    const double ratio = 1.002;
    for (const auto& c : { Case { "HPF", 20.0f, 330.0f, true }, Case { "LPF", 3900.0f, 20000.0f, false } })
        for (const float expansion : { 0.0f, 1.0f })
        {
            auto eq = preparedEQ();
            eq->setAnalogExpansion (expansion);
            // Zero means no corner has been measured yet. Real corners are positive, so the first
            // step of each sweep just records its value.
            double previous[2] {};
            for (double knob = c.from; knob <= c.to; knob *= ratio)
            {
                if (c.highPass)
                    eq->setHPF ((float) knob, -1);
                else
                    eq->setLPF ((float) knob, -1);
                for (int ch : { 0, 1 })
                {
                    const double corner = c.highPass ? hpfCorner (*eq, ch) : lpfCorner (*eq, ch);
                    if (previous[ch] > 0.0)
                    {
                        // The log ratio measures a move in the same unit at any frequency, so it
                        // can be held against the knob's own step. One step is log(1.002), about
                        // 0.002, and the limit is four times that, about 0.8 percent.
                        const double move = std::log (corner / previous[ch]);
                        ASSERT_GE (move, -1e-6) << c.name << " knob " << knob << " channel " << ch;
                        ASSERT_LE (move, 4.0 * std::log (ratio)) << c.name << " knob " << knob << " channel " << ch;
                    }
                    previous[ch] = corner;
                }
            }
        }
}

// Designs a shelf from the expected corner, Q and plateau, then requires the staged section to
// have the same response.
TEST (Equaliser, ShelvesUseTheMeasuredCornersAndPlateaus)
{
    struct Case
    {
        bool high, digitalQ;
        float freq, gainDb, q;
        double corner, designQ, designGain;
    };
    // Boost and cut have separate figures: 16 dB at 56 Hz expects 19.2 dB at 151.5 Hz, while -16
    // dB expects -18.69 dB at 160.5 Hz. Without the digital Q switch the design Q is 0.49 whatever
    // is passed in; with it, the passed 0.7 is used.
    const Case cases[] = {
        { false, false, 56.0f, 16.0f, 0.7f, 151.5, 0.49, 19.2 },
        { false, false, 56.0f, -16.0f, 0.7f, 160.5, 0.49, -18.69 },
        { false, true, 33.0f, 8.0f, 0.7f, 87.0, 0.7, 8.18 },
        { true, false, 3300.0f, 16.0f, 0.7f, 1038.5, 0.49, 18.895 },
        { true, false, 15000.0f, -16.0f, 0.7f, 3797.5, 0.49, -15.035 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.high ? "HF " : "LF ") << c.freq << " " << c.gainDb);
        auto eq = preparedEQ();
        eq->setDigitalQ (c.digitalQ);
        if (c.high)
            eq->setHF (c.freq, c.gainDb, c.q, -1);
        else
            eq->setLF (c.freq, c.gainDb, c.q, -1);

        BiqCoeffs expected;
        velkon::vicanek::shelfTo (expected, fs, c.corner, c.designQ, c.designGain, c.high);
        for (int ch : { 0, 1 })
        {
            // The low shelf sits in stage 2 and the high shelf in stage 5. No expansion has been
            // set here, so both channels must match the one expected design.
            const BiqCoeffs& got = eq->snapshotResponse (ch).stage[c.high ? 5 : 2];
            EXPECT_LT (maxDifferenceDb (got, expected), 0.005);
            // Float coefficients of a shelf far below fs/100 hold its DC gain to about 0.01 dB.
            EXPECT_NEAR (sectionDb (got, fs, 0.0), c.high ? 0.0 : c.designGain, 0.01);
            // A shelf's corner is taken as the frequency where it reaches half its plateau in
            // decibels, so the 19.2 dB case must pass 9.6 dB at 151.5 Hz.
            EXPECT_NEAR (crossing ([&] (double f) { return sectionDb (got, fs, f); }, 5.0, 23000.0, c.designGain / 2.0),
                         c.corner, 0.05);
        }
    }
}

// Follows a peak from knob values to staged section, with the measured grids in use and with the
// digital switches bypassing them.
TEST (Equaliser, PeaksFollowTheMeasuredGridsAndTheDigitalSwitches)
{
    struct Case
    {
        bool hmf, digital;
        float freq, gainDb, q;
        double centre, designQ, designGain;
    };
    // The first row is the channel mean of an interpolated cell: centre (150.149 + 145.035) / 2 =
    // 147.59 Hz and Q (0.395 + 0.41) / 2 = 0.4025. Its mean gain of 14.48 dB belongs to a 16 dB
    // setting, so 8 dB gives half, 7.24 dB. In digital mode the knob values are used directly, but
    // the centre is held between 20 Hz and 0.49 times the sample rate, 23520 Hz here.
    const Case cases[] = {
        { false, false, 126.49f, 8.0f, 0.5f, 147.59, 0.4025, 7.24 },
        { false, false, 10.0f, -16.0f, 0.05f, 48.7, 0.225, -14.1 },
        { true, false, 600.0f, 16.0f, 0.5f, 520.5, 0.50, 15.075 },
        { true, true, 25000.0f, 6.0f, 0.5f, 23520.0, 0.5, 6.0 },
        { true, true, 5.0f, -6.0f, 2.0f, 20.0, 2.0, -6.0 },
        { false, true, 2000.0f, 6.0f, 0.5f, 2000.0, 0.5, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.hmf ? "HMF " : "LMF ") << c.freq << " " << c.gainDb << " " << c.q);
        auto eq = preparedEQ();
        eq->setDigitalF (c.digital);
        eq->setDigitalQ (c.digital);
        eq->setDigitalG (c.digital);
        if (c.hmf)
            eq->setHMF (c.freq, c.gainDb, c.q, -1);
        else
            eq->setLMF (c.freq, c.gainDb, c.q, -1);

        BiqCoeffs expected;
        velkon::vicanek::peakTo (expected, fs, c.centre, c.designQ, c.designGain);
        for (int ch : { 0, 1 })
        {
            // LMF is staged in slot 3 and HMF in slot 4, between the two shelves.
            const BiqCoeffs& got = eq->snapshotResponse (ch).stage[c.hmf ? 4 : 3];
            EXPECT_LT (maxDifferenceDb (got, expected), 0.005);
            EXPECT_NEAR (sectionDb (got, fs, c.centre), c.designGain, 0.005);
        }
    }
}

// Tests the table lookup alone, before channel blending and gain scaling. Left and right values
// are checked separately, since averaging them first could hide an exchange of the two.
TEST (Equaliser, PeakCellWeightsAreLogarithmicInFrequencyAndQ)
{
    using velkon::PEAK_Q_GRID;
    namespace lmf = velkon::lmf_lut;
    namespace hmf = velkon::hmf_lut;
    struct Case
    {
        bool hmf;
        float f, q;
        PeakCell expected;
    };
    // Log weighting shows at the midpoints: halfway between 40 Hz and 400 Hz is sqrt(40 x 400) =
    // 126.491 Hz, where linear weighting would put it at 220 Hz.
    const Case cases[] = {
        // Halfway in log frequency between the 40 Hz and 400 Hz rows, on the Q 0.5 column.
        { false, 126.491f, 0.5f, { 150.149f, 145.035f, 0.395f, 0.41f, 14.575f, 14.385f } },
        // Halfway in log Q (sqrt(0.2 x 0.5)) between the first two columns, on the 400 Hz row.
        { false, 400.0f, 0.316228f, { 411.800f, 389.049f, 0.425f, 0.425f, 14.46f, 14.005f } },
        // Halfway in log frequency on the HMF grid, above the last Q column.
        { true, 3286.335f, 3.0f, { 3054.505f, 3150.438f, 1.16f, 1.17f, 16.26f, 16.385f } },
        // Outside both grids the corner cells hold.
        { false, 10.0f, 0.1f, lmf::BOOST[0][0] },
        { false, 5000.0f, 1.2f, lmf::BOOST[2][2] },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "f " << c.f << " q " << c.q);
        // The template argument goes with the frequency grid, 2 for HMF and 3 for LMF, while both
        // bands share the same Q grid.
        const PeakCell got = c.hmf ? CookbookEQ::interpolatePeakCell<2> (c.f, c.q, hmf::FREQ_GRID, PEAK_Q_GRID, hmf::BOOST)
                                   : CookbookEQ::interpolatePeakCell<3> (c.f, c.q, lmf::FREQ_GRID, PEAK_Q_GRID, lmf::BOOST);
        EXPECT_NEAR (got.fcL, c.expected.fcL, 0.01);
        EXPECT_NEAR (got.fcR, c.expected.fcR, 0.01);
        EXPECT_NEAR (got.qL, c.expected.qL, 1e-4);
        EXPECT_NEAR (got.qR, c.expected.qR, 1e-4);
        EXPECT_NEAR (got.gainL, c.expected.gainL, 1e-3);
        EXPECT_NEAR (got.gainR, c.expected.gainR, 1e-3);
    }
}

TEST (Equaliser, SwapExchangesTheChannelsOfEveryBand)
{
    // One setter per band, each applied to otherwise untouched instances, so a band that ignores
    // the swap cannot hide behind the others.
    const std::function<void (CookbookEQ&)> setters[] = {
        [] (CookbookEQ& e) { e.setHPF (105.0f, -1); },
        [] (CookbookEQ& e) { e.setLPF (8200.0f, -1); },
        [] (CookbookEQ& e) { e.setLF (160.0f, 12.0f, 0.5f, -1); },
        [] (CookbookEQ& e) { e.setLMF (220.0f, -9.0f, 0.9f, -1); },
        [] (CookbookEQ& e) { e.setHMF (6800.0f, 11.0f, 0.3f, -1); },
        [] (CookbookEQ& e) { e.setHF (6800.0f, -13.0f, 0.49f, -1); },
    };
    for (const auto& set : setters)
    {
        auto plain = preparedEQ(), swapped = preparedEQ();
        plain->setAnalogExpansion (1.0f);
        swapped->setAnalogExpansion (1.0f);
        swapped->setIndividualitySwap (true);
        set (*plain);
        set (*swapped);
        // Proves first that the two channels differ for this band. If they were equal, the two
        // swap checks below would pass without the swap doing anything.
        EXPECT_FALSE (sameStaged (plain->snapshotResponse (0), plain->snapshotResponse (1)));
        EXPECT_TRUE (sameStaged (plain->snapshotResponse (0), swapped->snapshotResponse (1)));
        EXPECT_TRUE (sameStaged (plain->snapshotResponse (1), swapped->snapshotResponse (0)));
    }
}

// A NaN in any argument or a channel other than -1, 0 or 1 must leave the staged set exactly as it
// was.
TEST (Equaliser, RefusedCallsAndExpansionChangesLeaveTheStagedSetAlone)
{
    auto eq = preparedEQ();
    applyBusySettings (*eq);
    const auto left = eq->snapshotResponse (0), right = eq->snapshotResponse (1);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    eq->setHPF (nan, -1);
    eq->setLPF (5600.0f, 2);
    eq->setLF (nan, 6.0f, 0.5f, -1);
    eq->setLMF (400.0f, nan, 0.5f, -1);
    eq->setHMF (1000.0f, 6.0f, nan, 0);
    eq->setHF (4700.0f, 6.0f, 0.5f, -2);
    // The busy settings were staged with expansion 1. Moving it to 0 takes effect at the next
    // setter call, so the snapshots must still match here.
    eq->setAnalogExpansion (0.0f);
    EXPECT_TRUE (sameStaged (left, eq->snapshotResponse (0)));
    EXPECT_TRUE (sameStaged (right, eq->snapshotResponse (1)));

    // Half expansion lies between the two ends of the blend, so if a NaN reset the value to 0 or
    // 1, staging the same 36 Hz again would give another corner.
    eq->setAnalogExpansion (0.5f);
    eq->setHPF (36.0f, -1);
    const auto halfway = eq->snapshotResponse (0);
    eq->setAnalogExpansion (nan);
    eq->setHPF (36.0f, -1);
    EXPECT_TRUE (sameStaged (halfway, eq->snapshotResponse (0)));
}

TEST (Equaliser, FreshAndPreparedInstancesWithBandsOffPassAudioUnchanged)
{
    const auto input = lumora_test::noiseBuffer (2, 2048, 1, 0.5f);
    // This instance is never prepared, and it must still hand the audio through bit for bit.
    CookbookEQ fresh;
    auto buffer = input;
    process (fresh, buffer);
    EXPECT_TRUE (lumora_test::identicalChannel (buffer, input, 0) && lumora_test::identicalChannel (buffer, input, 1));

    auto eq = preparedEQ();
    // A gain this close to zero counts as off for the audio path, so the output must be
    // bit-identical and not merely very close.
    eq->setLF (56.0f, 0.00005f, 0.5f, -1);
    buffer = input;
    process (*eq, buffer);
    EXPECT_TRUE (lumora_test::identicalChannel (buffer, input, 0) && lumora_test::identicalChannel (buffer, input, 1));
    EXPECT_LT (maxDifferenceDb (eq->snapshotResponse (0).stage[2], BiqCoeffs::identityBiquad()), 0.005);
}

TEST (Equaliser, DigitalPeakRaisesASineBySixDecibels)
{
    auto eq = preparedEQ();
    eq->setDigitalF (true);
    eq->setDigitalQ (true);
    eq->setDigitalG (true);
    eq->setLMF (1000.0f, 6.0f, 0.5f, -1);

    // Of the 1.5 seconds, the first second lets the filter settle and the last 24000 samples are
    // measured. A 6 dB rise takes the 0.25 amplitude to about 0.499.
    auto buffer = sine (2, 72000, 1000.0);
    process (*eq, buffer);
    for (int ch : { 0, 1 })
        EXPECT_NEAR (20.0 * std::log10 (amplitude (buffer, ch, 24000, 1000.0) / 0.25), 6.0, 0.01);
}

TEST (Equaliser, EqOutOnTheRightPassesItBitExact)
{
    auto eq = preparedEQ();
    applyBusySettings (*eq);
    eq->setEQIn (false, 1);

    const auto input = lumora_test::noiseBuffer (2, 4096, 2, 0.5f);
    auto buffer = input;
    process (*eq, buffer);
    // The left channel has to change, otherwise the match on the right would prove nothing about
    // switching it out.
    EXPECT_FALSE (lumora_test::identicalChannel (buffer, input, 0));
    EXPECT_TRUE (lumora_test::identicalChannel (buffer, input, 1));

    // The outputs start at 1 so that a function which wrote nothing would fail the comparison with
    // 0. The 64 frequencies run from 20 Hz to 20 kHz in equal log steps.
    std::vector<float> freqs, db (64, 1.0f), cut (64, 1.0f);
    for (int i = 0; i < 64; ++i)
        freqs.push_back (20.0f * std::pow (1000.0f, i / 63.0f));
    eq->computeFreqResponse (db.data(), freqs.data(), 64, 1);
    eq->computeCutResponse (cut.data(), freqs.data(), 64, 1);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (db[(size_t) i], 0.0f);
        EXPECT_EQ (cut[(size_t) i], 0.0f);
    }
}

// Ties the computed curves to what the audio path really does, by measuring sines sent through the
// whole chain, the cut filters alone and the main bands alone.
TEST (Equaliser, ResponseFunctionsAgreeWithProcessedAudio)
{
    const float freqs[] = { 30.0f, 60.0f, 100.0f, 150.0f, 250.0f, 400.0f, 700.0f,
                            1000.0f, 2000.0f, 3500.0f, 6000.0f, 10000.0f, 15000.0f, 20000.0f };
    constexpr int n = (int) std::size (freqs);
    auto eq = preparedEQ();
    applyBusySettings (*eq);

    float whole[2][n], cut[2][n];
    for (int ch : { 0, 1 })
    {
        eq->computeFreqResponse (whole[ch], freqs, n, ch);
        eq->computeCutResponse (cut[ch], freqs, n, ch);
    }

    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE (testing::Message() << freqs[i] << " Hz");
        // The partial chains start fresh for each tone, while eq keeps its state from the tone
        // before. The second of signal ahead of the measured part gives that remainder time to die
        // away.
        auto cutEq = preparedEQ();
        applyBusySettings (*cutEq);
        auto both = sine (2, 72000, freqs[i]);
        auto cutOnly = both;
        auto mainOnly = both;
        auto mainEq = preparedEQ();
        applyBusySettings (*mainEq);
        process (*eq, both);
        process (*cutEq, cutOnly, false, true);
        process (*mainEq, mainOnly, true, false);
        for (int ch : { 0, 1 })
        {
            const auto measured = [&] (const juce::AudioBuffer<float>& b) {
                return 20.0 * std::log10 (amplitude (b, ch, 24000, freqs[i]) / 0.25);
            };
            EXPECT_NEAR (measured (both), whole[ch][i], 0.05) << "channel " << ch;
            EXPECT_NEAR (measured (cutOnly), cut[ch][i], 0.05) << "channel " << ch;
            // Sections in series multiply their gains, so decibels add. The main bands alone must
            // therefore equal the whole response minus the cut response.
            EXPECT_NEAR (measured (mainOnly), whole[ch][i] - cut[ch][i], 0.05) << "channel " << ch;
        }
    }
    // Index 5 is 400 Hz. Requiring a difference between the channels there shows that the checks
    // above were not met by one curve shared by both.
    EXPECT_GT (std::abs (whole[0][5] - whole[1][5]), 0.01);
}

TEST (Equaliser, OnlyTheFirstTwoChannelsAreProcessed)
{
    // Opposite gains and a high-pass on channel 1 alone make the settings of the two channels easy
    // to tell apart.
    const auto setUp = [] {
        auto eq = preparedEQ();
        eq->setLMF (400.0f, 9.0f, 0.5f, 0);
        eq->setLMF (400.0f, -9.0f, 0.5f, 1);
        eq->setHPF (105.0f, 1);
        return eq;
    };
    const auto input = lumora_test::noiseBuffer (3, 4096, 3, 0.5f);

    // Both stereo channels carry the input's channel 0, so the mono run sees the same left signal.
    // The left result must not depend on whether a right channel exists.
    auto stereoEq = setUp();
    juce::AudioBuffer<float> stereo (2, 4096);
    stereo.copyFrom (0, 0, input, 0, 0, 4096);
    stereo.copyFrom (1, 0, input, 0, 0, 4096);
    process (*stereoEq, stereo);

    auto monoEq = setUp();
    juce::AudioBuffer<float> mono (1, 4096);
    mono.copyFrom (0, 0, input, 0, 0, 4096);
    process (*monoEq, mono);
    EXPECT_TRUE (lumora_test::identicalChannel (mono, stereo, 0));

    auto wideEq = setUp();
    auto wide = input;
    process (*wideEq, wide);
    EXPECT_FALSE (lumora_test::identicalChannel (wide, input, 0));
    EXPECT_FALSE (lumora_test::identicalChannel (wide, input, 1));
    EXPECT_TRUE (lumora_test::identicalChannel (wide, input, 2));
}

// Feeds one impulse into each channel and follows the tail for two seconds. The output must reach
// exact zero without passing through subnormal values, which can be very slow to compute with.
TEST (Equaliser, FilterStateDecaysToExactZeroWithoutDenormals)
{
    auto eq = preparedEQ();
    applyBusySettings (*eq);
    juce::AudioBuffer<float> buffer (2, 96000);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    process (*eq, buffer);

    int subnormals = 0;
    for (int ch : { 0, 1 })
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            subnormals += std::fpclassify (buffer.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    EXPECT_EQ (subnormals, 0);
    // Covers the whole second half on both channels; an equality with 0 leaves no room for a tiny
    // residue that keeps circulating.
    EXPECT_EQ (buffer.getMagnitude (48000, 48000), 0.0f);
}

TEST (Equaliser, HeldLockKeepsOldCoefficientsThenAllStagesSwitchTogether)
{
    const auto blocks = lumora_test::noiseBuffer (2, 3 * 512, 4, 0.5f);
    // Returns a new copy on each call, because processing overwrites its buffer and the three
    // instances need identical input.
    const auto block = [&] (int k) {
        juce::AudioBuffer<float> b (2, 512);
        for (int ch : { 0, 1 })
            b.copyFrom (ch, 0, blocks, ch, k * 512, 512);
        return b;
    };

    // Two references frame the instance under test: oldOnly keeps the first settings throughout,
    // and switchedLater takes the new ones just before the third block.
    auto eq = preparedEQ(), oldOnly = preparedEQ(), switchedLater = preparedEQ();
    for (auto* e : { eq.get(), oldOnly.get(), switchedLater.get() })
        applyBusySettings (*e);

    juce::AudioBuffer<float> out[3], oldOut[3], laterOut[3];
    for (int k = 0; k < 3; ++k)
    {
        out[k] = block (k);
        oldOut[k] = block (k);
        laterOut[k] = block (k);
    }

    eq->processMain (out[0]);
    eq->processHPFLPF (out[0]);
    // The new set is staged after the first block, so eq already holds live filter state and has a
    // change pending when the lock is taken.
    applyOtherSettings (*eq);
    eq->setEQIn (false, 1);

    // Handshake between the threads: 0 at the start, 1 once the holder has the lock, 2 when it may
    // let go. A second thread is needed because juce::CriticalSection is re-entrant, so a lock
    // held by this thread would not keep its own processing calls out.
    std::atomic<int> phase { 0 };
    std::thread holder ([&] {
        const juce::ScopedLock sl (eq->coeffLock);
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
    });
    while (phase.load() != 1)
        std::this_thread::yield();

    // The holder waits for phase 2, which is set after these calls return. Processing that waited
    // for the lock would hang the test here, so it has to carry on with the old coefficients.
    long allocations;
    {
        velkon::test::ScopedAllocationCounter counter;
        eq->processMain (out[1]);
        eq->processHPFLPF (out[1]);
        allocations = counter.count();
    }
    phase = 2;
    // Joining guarantees that the lock is free before the third block, which makes it certain that
    // the pending set can be adopted there.
    holder.join();
    EXPECT_EQ (allocations, 0);
    eq->processMain (out[2]);
    eq->processHPFLPF (out[2]);

    for (int k = 0; k < 3; ++k)
    {
        oldOnly->processMain (oldOut[k]);
        oldOnly->processHPFLPF (oldOut[k]);
        // The switch falls between the second and third blocks, so this reference carries the same
        // filter state into the new coefficients as eq does.
        if (k == 2)
        {
            applyOtherSettings (*switchedLater);
            switchedLater->setEQIn (false, 1);
        }
        switchedLater->processMain (laterOut[k]);
        switchedLater->processHPFLPF (laterOut[k]);
    }

    for (int ch : { 0, 1 })
    {
        // Bit-exact matches leave no middle ground: the second block must be entirely old and the
        // third entirely new. One stage changing early or late would break one of them.
        EXPECT_TRUE (lumora_test::identicalChannel (out[1], oldOut[1], ch)) << "channel " << ch;
        EXPECT_TRUE (lumora_test::identicalChannel (out[2], laterOut[2], ch)) << "channel " << ch;
        EXPECT_FALSE (lumora_test::identicalChannel (out[2], oldOut[2], ch)) << "channel " << ch;
    }
    // Switching the right channel out was staged along with the new coefficients, so it must take
    // effect in the same block and return the input unchanged.
    EXPECT_TRUE (lumora_test::identicalChannel (out[2], block (2), 1));
}

TEST (Equaliser, AudioThreadEntryPointsNeverAllocate)
{
    auto eq = preparedEQ();
    auto buffer = lumora_test::noiseBuffer (2, 512, 5, 0.5f);
    juce::AudioBuffer<float> mono (1, 512);
    long allocations = 0;
    // The counter lives inside the lambda, so it covers the processing calls but not the setters
    // and prepare that run in between. The mono buffer is created beforehand for the same reason.
    const auto audioCalls = [&] {
        velkon::test::ScopedAllocationCounter counter;
        eq->processMain (buffer);
        eq->processHPFLPF (buffer);
        eq->adoptStagedCoefficients();
        eq->processMain (mono);
        eq->processHPFLPF (mono);
        allocations += counter.count();
    };

    // Each round follows a different change: none, all bands on, cut filters and channels off,
    // everything back on with other values, and a new sample rate.
    audioCalls();
    applyBusySettings (*eq);
    audioCalls();
    eq->setHPF (0.0f, -1);
    eq->setLPF (24000.0f, 0);
    eq->setEQIn (false, 0);
    audioCalls();
    eq->setHPF (330.0f, -1);
    eq->setLPF (3900.0f, -1);
    eq->setEQIn (true, -1);
    applyOtherSettings (*eq);
    audioCalls();
    eq->prepare (96000.0, 512, 2);
    applyBusySettings (*eq);
    audioCalls();
    EXPECT_EQ (allocations, 0);

    // Checks the counter itself. If it missed allocations, the zero above would mean nothing, so
    // one deliberate allocation must be counted as exactly 1.
    long counted;
    {
        velkon::test::ScopedAllocationCounter selfCheck;
        void* volatile probe = ::operator new (sizeof (int));
        counted = selfCheck.count();
        ::operator delete (probe);
    }
    EXPECT_EQ (counted, 1);
}
