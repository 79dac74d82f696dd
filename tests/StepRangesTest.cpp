/*
 * Checks how the step ranges turn knob positions into values and back. Frequency tables are swept
 * in equal shares of the knob, logarithmically inside each share, and a flag read at conversion
 * time decides whether the result jumps to a table entry. The filter ranges add an Off value at
 * one end, and the gain range steps on an even grid instead of a table. The tests flip the flag on
 * a range that already exists, since the range keeps a pointer to it and the flag must outlive it.
 */
#include "dsp/CookbookEQ.h"
#include "processor/StepRanges.h"

#include <gtest/gtest.h>

using namespace velkon;

namespace
{
// The 5 Hz entry bounds the sweep but is not a step: next to Off, stepping goes straight to 36.
// The 20000 Hz entry below plays the same part for the low-pass.
const std::vector<float> kHpfSteps { 5.0f, 36.0f, 60.0f, 105.0f, 185.0f, 330.0f };
const std::vector<float> kLpfSteps { 3900.0f, 5600.0f, 8200.0f, 12000.0f, 16000.0f, 20000.0f };
} // namespace

TEST (StepRanges, StepFrequencyRangeMapsSegmentsLogarithmically)
{
    std::atomic<bool> flag { false };
    const auto r = makeStepFreqRange<float> (CookbookEQ::LF_HZ, 5, &flag);

    // Five entries make four segments of 0.25 each, so 0.5 is the third entry, 95 Hz. Position
    // 0.375 is halfway from 56 to 95 in log, the square root of 56 x 95, which is 72.94.
    EXPECT_FLOAT_EQ (r.convertFrom0to1 (0.5f), 95.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (95.0f), 0.5f);
    EXPECT_NEAR (r.convertTo0to1 (120.0f), 0.612f, 0.001f);
    EXPECT_NEAR (r.convertFrom0to1 (0.375f), 72.94f, 0.01f);
    EXPECT_FLOAT_EQ (r.snapToLegalValue (r.convertFrom0to1 (0.375f)), 72.9f);
    EXPECT_EQ (r.convertTo0to1 (10.0f), 0.0f);
    EXPECT_EQ (r.convertTo0to1 (1000.0f), 1.0f);

    // Positions and values round-trip inside every segment of the longest table.
    const auto hmf = makeStepFreqRange<double> (CookbookEQ::HMF_HZ, 19, nullptr);
    for (int i = 0; i <= 200; ++i)
    {
        const double p = i / 200.0;
        EXPECT_NEAR (hmf.convertTo0to1 (hmf.convertFrom0to1 (p)), p, 1e-9) << p;
    }

    // The same range now steps: 72.94 is 16.94 away from 56 but 22.06 away from 95, so it lands on
    // 56.
    flag = true;
    EXPECT_EQ (r.convertFrom0to1 (0.375f), 56.0f);
    EXPECT_EQ (r.convertFrom0to1 (0.5f), 95.0f);
}

// Both positions are exact ties in the log sweep, so the distance in hertz has to decide.
TEST (StepRanges, SteppingLandsOnTheNearestEntryInHertz)
{
    const float table[] = { 100.0f, 200.0f, 300.0f };
    std::atomic<bool> flag { true };
    const auto r = makeStepFreqRange<double> (table, 3, &flag);
    // Halfway in the log sweep between 100 and 200 is 141.4, nearer to 100.
    EXPECT_EQ (r.convertFrom0to1 (0.25), 100.0);
    // 244.9 lies between 200 and 300 in log; 200 is nearer in hertz.
    EXPECT_EQ (r.convertFrom0to1 (0.75), 200.0);
}

TEST (StepRanges, SnapRoundsByDecade)
{
    const auto r = makeStepFreqRange<double> (CookbookEQ::HMF_HZ, 19, nullptr);
    struct Case
    {
        double in, out;
    };
    // The grid is 0.01 below 10, 0.1 below 100 and 1 from there on; 99.96 crosses into the next
    // decade as 100.
    for (const auto c : { Case { 5.555, 5.56 }, Case { 72.94, 72.9 }, Case { 99.96, 100.0 }, Case { 330.5, 331.0 },
                          Case { 24000.0, 24000.0 }, Case { 0.0, 0.0 } })
        EXPECT_NEAR (r.snapToLegalValue (c.in), c.out, 1e-9) << c.in;
}

TEST (StepRanges, HighPassOwnsOffAtTheBottom)
{
    std::atomic<bool> flag { true };
    const auto r = makeOffStepFreqRange<float> (0.0f, 330.0f, kHpfSteps, 0.0f, false, &flag);

    EXPECT_EQ (r.convertFrom0to1 (0.0f), 0.0f);
    EXPECT_EQ (r.convertFrom0to1 (0.01f), 36.0f);
    EXPECT_EQ (r.convertFrom0to1 (1.0f), 330.0f);

    // Position 0.01 is 5% into the first of five segments: 5 x 7.2^0.05 = 5.52. Values above Off
    // but below 5 Hz get a tiny position instead of 0, so they are not taken for Off.
    flag = false;
    EXPECT_NEAR (r.convertFrom0to1 (0.01f), 5.52f, 0.01f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (0.5f), 0.000001f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (4.0f), 0.000001f);
    EXPECT_EQ (r.convertTo0to1 (0.0f), 0.0f);
    EXPECT_EQ (r.convertTo0to1 (-3.0f), 0.0f);
    EXPECT_EQ (r.convertTo0to1 (330.0f), 1.0f);
}

TEST (StepRanges, LowPassOwnsOffAtTheTop)
{
    std::atomic<bool> flag { true };
    const auto r = makeOffStepFreqRange<float> (3900.0f, 24000.0f, kLpfSteps, 24000.0f, true, &flag);

    EXPECT_EQ (r.convertFrom0to1 (0.99f), 16000.0f);
    EXPECT_EQ (r.convertFrom0to1 (1.0f), 24000.0f);
    EXPECT_EQ (r.convertFrom0to1 (0.0f), 3900.0f);

    // The fine sweep shows that 20000 is never a step; the top position gives Off, 24000, in its
    // place.
    std::set<float> seen;
    for (int i = 0; i <= 1000; ++i)
        seen.insert (r.convertFrom0to1 ((float) i / 1000.0f));
    EXPECT_EQ (seen, (std::set<float> { 3900.0f, 5600.0f, 8200.0f, 12000.0f, 16000.0f, 24000.0f }));

    // At 0.99 the sweep is 95% through the last segment: 16000 x 1.25^0.95 = 19778. Values from
    // 20000 up to Off stop just short of 1, which belongs to Off alone.
    flag = false;
    EXPECT_NEAR (r.convertFrom0to1 (0.99f), 19778.0f, 1.0f);
    for (const float v : { 20000.0f, 21000.0f, 23999.0f })
        EXPECT_FLOAT_EQ (r.convertTo0to1 (v), 0.999999f) << v;
    EXPECT_EQ (r.convertTo0to1 (24000.0f), 1.0f);
    EXPECT_EQ (r.snapToLegalValue (24000.0f), 24000.0f);
}

TEST (StepRanges, GainGridSnapsOnlyWhileItsFlagIsSet)
{
    std::atomic<bool> flag { true };
    const auto r = makeGridGainRange (-16.0f, 16.0f, 0.25f, 0.01f, &flag);

    // The range spans 32, so 0.1 / 32 past the middle means a gain of 0.1, which steps to 0. The
    // tie at 0.125 goes up to 0.25.
    EXPECT_EQ (r.convertFrom0to1 (0.5f + 0.1f / 32.0f), 0.0f);
    EXPECT_EQ (r.convertFrom0to1 (r.convertTo0to1 (0.125f)), 0.25f);
    EXPECT_EQ (r.convertFrom0to1 (0.0f), -16.0f);
    EXPECT_EQ (r.convertFrom0to1 (1.0f), 16.0f);
    EXPECT_FLOAT_EQ (r.convertTo0to1 (8.0f), 0.75f);
    EXPECT_EQ (r.convertTo0to1 (40.0f), 1.0f);

    flag = false;
    EXPECT_NEAR (r.convertFrom0to1 (0.5f + 0.1f / 32.0f), 0.1f, 1e-5f);
}

// A null flag counts as a flag that is off, so the same positions as above give unstepped values.
TEST (StepRanges, RangesWithoutAFlagNeverSnap)
{
    const auto d = makeStepFreqRangeD (CookbookEQ::LF_HZ);
    EXPECT_NEAR (d.convertFrom0to1 (0.375), 72.94, 0.01);
    EXPECT_EQ (d.start, 33.0);
    EXPECT_EQ (d.end, 270.0);

    const auto g = makeGridGainRange (-16.0f, 16.0f, 0.25f, 0.01f, nullptr);
    EXPECT_NEAR (g.convertFrom0to1 (0.5f + 0.1f / 32.0f), 0.1f, 1e-5f);
}

// Comparisons with NaN are false, so a plain clamp can let it through. The flag is on to take the
// stepping path as well.
TEST (StepRanges, NonFiniteInputsGiveFiniteResults)
{
    std::atomic<bool> flag { true };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto lf = makeStepFreqRange<float> (CookbookEQ::LF_HZ, 5, &flag);
    const auto hpf = makeOffStepFreqRange<float> (0.0f, 330.0f, kHpfSteps, 0.0f, false, &flag);
    const auto lpf = makeOffStepFreqRange<float> (3900.0f, 24000.0f, kLpfSteps, 24000.0f, true, &flag);
    const auto gain = makeGridGainRange (-16.0f, 16.0f, 0.25f, 0.01f, &flag);

    for (const auto* r : { &lf, &hpf, &lpf, &gain })
        for (const float x : { nan, inf, -inf })
        {
            EXPECT_TRUE (std::isfinite (r->convertTo0to1 (x))) << x;
            EXPECT_TRUE (std::isfinite (r->convertFrom0to1 (x))) << x;
        }
    for (const auto* r : { &lf, &hpf, &lpf })
        EXPECT_TRUE (std::isfinite (r->snapToLegalValue (nan)));
}
