/*
 * Designs filter sections and judges them mainly by the response they give. Each test lets peakTo,
 * shelfTo or one of the channel writers fill BiqCoeffs, then reads the level in dB at chosen
 * frequencies, with sectionDb for a single section and pairDb for the two sections of a channel,
 * and compares it with a fixed value or with an analogue formula. Coefficients are inspected
 * directly only for finiteness, pole position, identity, unused slots and equality with a
 * reference design. No state passes from one test to the next.
 */
#include "SectionResponse.h"
#include "dsp/MatchedDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using velkon::BiqCoeffs;
using velkon::test::pairDb;
using velkon::test::sectionDb;
namespace vicanek = velkon::vicanek;

namespace
{
bool finite (const BiqCoeffs& b)
{
    // The whole array is read, whatever count says, so a three-coefficient section must hold
    // finite numbers in its last two slots as well.
    for (float v : b.c)
        if (! std::isfinite (v))
            return false;
    return true;
}

// Both poles of 1 + a1 z^-1 + a2 z^-2 inside the unit circle.
bool stable (const BiqCoeffs& b)
{
    // A five-coefficient section is laid out as b0, b1, b2, a1, a2 with a0 taken as 1.
    const double a1 = b.c[3], a2 = b.c[4];
    // The first test bounds the product of the poles, the second keeps the polynomial positive at
    // z = 1 and z = -1. A double pole at 0.9 gives a1 = -1.8 and a2 = 0.81, and 1.8 < 1.81 passes.
    // Both comparisons are strict, so a pole on the circle fails, and a NaN fails too.
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}

bool isIdentity (const BiqCoeffs& b)
{
    // Exact comparison is meant: a pass-through section has to hold precisely 1 and zeros, not a
    // computed design that happens to be nearly flat.
    return b.c[0] == 1.0f && b.c[1] == 0.0f && b.c[2] == 0.0f && b.c[3] == 0.0f && b.c[4] == 0.0f;
}

// The analogue prototypes the matched designs follow.
double analoguePeakDb (double f, double fc, double q, double gainDb)
{
    // Here a is the fourth root of the power gain. At the centre w = 1 makes d vanish and the
    // ratio becomes a^4, which is gainDb; at f = 0 both sides are 1, which is 0 dB.
    const double a = std::pow (10.0, gainDb / 40.0), w = f / fc, d = (1 - w * w) * (1 - w * w);
    return 10.0 * std::log10 ((d + std::pow (a * w / q, 2)) / (d + std::pow (w / (a * q), 2)));
}

double analogueLowShelfDb (double f, double fc, double q, double gainDb)
{
    // At f = 0 the ratio is a^4, the full gain. At the corner w2 = 1 makes the two brackets equal
    // and leaves a^2, half the gain in dB. Far above the corner the w2 squared terms cancel the
    // a^2 and the level returns to 0 dB.
    const double a = std::pow (10.0, gainDb / 40.0), w2 = (f / fc) * (f / fc);
    return 10.0 * std::log10 (a * a * (std::pow (a - w2, 2) + a * w2 / (q * q))
                              / (std::pow (1 - a * w2, 2) + a * w2 / (q * q)));
}

double analogueHighShelfDb (double f, double fc, double q, double gainDb)
{
    // The low shelf with w2 replaced by 1 / w2: 0 dB at DC, half the gain at the corner, and the
    // full gain is only approached as f grows.
    const double a = std::pow (10.0, gainDb / 40.0), w2 = (f / fc) * (f / fc);
    return 10.0 * std::log10 (a * a * (std::pow (a * w2 - 1, 2) + a * w2 / (q * q))
                              / (std::pow (w2 - a, 2) + a * w2 / (q * q)));
}
} // namespace

TEST (MatchedDesigns, PeakHitsGainAtCentreAndFollowsTheAnalogueAtNyquist)
{
    BiqCoeffs b;
    vicanek::peakTo (b, 48000.0, 1000.0, 0.5, 12.0);
    EXPECT_EQ (b.count, 5);
    EXPECT_NEAR (sectionDb (b, 48000.0, 1000.0), 12.0, 5e-4);
    EXPECT_NEAR (sectionDb (b, 48000.0, 0.0), 0.0, 5e-4);
    // The prototype is still about 0.11 dB up at 24 kHz, so this tolerance tells a matched design
    // from one whose response is pinned to 0 dB at Nyquist.
    EXPECT_NEAR (sectionDb (b, 48000.0, 24000.0), analoguePeakDb (24000.0, 1000.0, 0.5, 12.0), 5e-3);
}

TEST (MatchedDesigns, ShelvesHitPlateauHalfGainAtCornerAndTheAnalogueAtNyquist)
{
    struct Case
    {
        double fs, fc, q, gainDb;
        bool high;
    };
    const Case cases[] = {
        { 48000.0, 151.5, 0.49, 19.2, false },   // two real poles
        { 48000.0, 160.5, 0.49, -18.69, false },
        { 44100.0, 300.0, 0.7, 15.0, false },    // complex pair
        { 48000.0, 3000.0, 0.49, 16.0, true },
        { 96000.0, 4122.0, 0.7, -14.0, true },
        { 44100.0, 12000.0, 0.49, 12.0, true },  // corner close to Nyquist
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fc " << c.fc << " q " << c.q << " gain " << c.gainDb << " high " << c.high);
        BiqCoeffs b;
        vicanek::shelfTo (b, c.fs, c.fc, c.q, c.gainDb, c.high);
        // Stops the case here, since the level checks below mean nothing for coefficients that are
        // not finite.
        ASSERT_TRUE (finite (b));
        EXPECT_TRUE (stable (b));
        // A shelf's corner is where half of its dB gain is reached: the 19.2 dB case must read 9.6
        // dB at 151.5 Hz.
        EXPECT_NEAR (sectionDb (b, c.fs, c.fc), c.gainDb / 2.0, 0.005);
        const double nyquist = c.fs / 2.0;
        if (c.high)
        {
            EXPECT_NEAR (sectionDb (b, c.fs, 0.0), 0.0, 0.005);
            // The target is the prototype's level at Nyquist, not the plateau. With the corner at
            // 12 kHz and a rate of 44.1 kHz, the 12 dB shelf has only reached about 9.1 dB there.
            EXPECT_NEAR (sectionDb (b, c.fs, nyquist), analogueHighShelfDb (nyquist, c.fc, c.q, c.gainDb), 0.005);
        }
        else
        {
            EXPECT_NEAR (sectionDb (b, c.fs, 0.0), c.gainDb, 0.005);
            EXPECT_NEAR (sectionDb (b, c.fs, nyquist), analogueLowShelfDb (nyquist, c.fc, c.q, c.gainDb), 0.005);
        }
    }
}

TEST (MatchedDesigns, ZeroGainIsFlatEverywhere)
{
    BiqCoeffs peak, low, high;
    // Zero gain makes a = 1 in the prototypes, so numerator and denominator coincide. The designed
    // zeros must cancel the poles closely enough to stay within 1e-4 dB across the band.
    vicanek::peakTo (peak, 48000.0, 1000.0, 0.7, 0.0);
    vicanek::shelfTo (low, 48000.0, 150.0, 0.49, 0.0, false);
    vicanek::shelfTo (high, 48000.0, 5000.0, 0.7, 0.0, true);
    for (double f = 10.0; f < 24000.0; f *= 1.1)
    {
        EXPECT_NEAR (sectionDb (peak, 48000.0, f), 0.0, 1e-4) << f;
        EXPECT_NEAR (sectionDb (low, 48000.0, f), 0.0, 1e-4) << f;
        EXPECT_NEAR (sectionDb (high, 48000.0, f), 0.0, 1e-4) << f;
    }
}

TEST (MatchedDesigns, SweepOverRatesQsAndGainsStaysFiniteAndStable)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const double qs[] = { 0.2, 0.35, 0.49, 0.7, 1.0, 2.0, 5.0 };
    const double gains[] = { -22.0, -12.0, -3.0, -0.5, 0.5, 3.0, 12.0, 22.0 };
    int failures = 0;
    // The corner runs up to 0.6 of the rate, past Nyquist at 0.5, so corners that have to be
    // limited are swept together with ordinary ones.
    for (double fs : rates)
        for (double q : qs)
            for (double g : gains)
                for (double fc = 20.0; fc < fs * 0.6; fc *= 1.25)
                {
                    BiqCoeffs peak, low, high;
                    vicanek::peakTo (peak, fs, fc, q, g);
                    vicanek::shelfTo (low, fs, fc, q, g, false);
                    vicanek::shelfTo (high, fs, fc, q, g, true);
                    for (const auto* b : { &peak, &low, &high })
                        if (! finite (*b) || ! stable (*b) || ! std::isfinite (sectionDb (*b, fs, fc)))
                        {
                            // Only the first nine failures are printed, to keep a broken design
                            // from flooding the log; the total still reaches the final check. Each
                            // bad section counts, so one setting can add up to three.
                            if (++failures < 10)
                                ADD_FAILURE() << "fs " << fs << " fc " << fc << " q " << q << " gain " << g;
                        }
                }
    EXPECT_EQ (failures, 0);
}

TEST (MatchedDesigns, CornersAtOrAboveNyquistDesignAtTheLimit)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (double fc : { 0.5 * fs, 0.75 * fs, fs, 10.0 * fs })
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " fc " << fc);
            BiqCoeffs peak, limitPeak;
            vicanek::peakTo (peak, fs, fc, 0.7, 9.0);
            // The reference is designed at 0.49 of the rate, for example 21609 Hz at 44.1 kHz,
            // which is where these corners are expected to end up.
            vicanek::peakTo (limitPeak, fs, 0.49 * fs, 0.7, 9.0);
            ASSERT_TRUE (finite (peak));
            // Exact equality shows that the corner itself was replaced by the limit, so Nyquist
            // and ten times the rate give the same section.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ (peak.c[i], limitPeak.c[i]);
            EXPECT_NEAR (sectionDb (peak, fs, 0.49 * fs), 9.0, 0.005);

            BiqCoeffs shelf;
            vicanek::shelfTo (shelf, fs, fc, 0.49, -12.0, true);
            ASSERT_TRUE (finite (shelf));
            EXPECT_TRUE (stable (shelf));

            BiqCoeffs h1, h2, l1, l2;
            velkon::writeHpfChannel (h1, h2, (float) fs, (float) fc);
            velkon::writeLpfChannel (l1, l2, (float) fs, (float) fc);
            ASSERT_TRUE (finite (h1) && finite (h2) && finite (l1) && finite (l2));
            // -3.0103 dB is half power, 10 log10 (0.5). The two sections of a cut reach it only
            // together, and at the limited corner rather than at the requested one.
            EXPECT_NEAR (pairDb (h1, h2, fs, 0.49 * fs), -3.0103, 0.01);
            EXPECT_NEAR (pairDb (l1, l2, fs, 0.49 * fs), -3.0103, 0.01);
        }
}

TEST (MatchedDesigns, BadInputGivesFlatSections)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double fs, fc, q, gainDb;
    };
    // Each row spoils one argument and leaves the others usable, so a failure points at the check
    // for that argument.
    const Case cases[] = {
        { 48000.0, 0.0, 0.7, 6.0 },  { 48000.0, -100.0, 0.7, 6.0 }, { 48000.0, nan, 0.7, 6.0 },
        { 48000.0, inf, 0.7, 6.0 },  { 48000.0, 1000.0, 0.0, 6.0 }, { 48000.0, 1000.0, -1.0, 6.0 },
        { 48000.0, 1000.0, nan, 6.0 }, { 48000.0, 1000.0, 0.7, nan }, { 48000.0, 1000.0, 0.7, inf },
        { 0.0, 1000.0, 0.7, 6.0 },   { nan, 1000.0, 0.7, 6.0 },     { -48000.0, 1000.0, 0.7, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " fc " << c.fc << " q " << c.q << " gain " << c.gainDb);
        BiqCoeffs peak, low, high;
        // A value no flat section has, so a design that returned without writing b0 would fail the
        // identity check.
        peak.c[0] = low.c[0] = high.c[0] = 7.0f;
        vicanek::peakTo (peak, c.fs, c.fc, c.q, c.gainDb);
        vicanek::shelfTo (low, c.fs, c.fc, c.q, c.gainDb, false);
        vicanek::shelfTo (high, c.fs, c.fc, c.q, c.gainDb, true);
        EXPECT_TRUE (isIdentity (peak) && peak.count == 5);
        EXPECT_TRUE (isIdentity (low) && low.count == 5);
        EXPECT_TRUE (isIdentity (high) && high.count == 5);

        BiqCoeffs first, second;
        velkon::writeHpfChannel (first, second, (float) c.fs, (float) c.fc);
        // The cuts take only rate and corner, so the rows with a bad Q or gain are valid input for
        // them and are not judged. Negating the positive conditions makes NaN count as bad,
        // because every comparison with it is false.
        const bool cutInputBad = ! (c.fs > 0.0 && std::isfinite (c.fs) && c.fc > 0.0 && std::isfinite (c.fc));
        if (cutInputBad)
        {
            // Flat sections keep the counts of a real cut, 3 and then 5, so the shape of the
            // channel does not depend on its input.
            EXPECT_TRUE (isIdentity (first) && first.count == 3);
            EXPECT_TRUE (isIdentity (second) && second.count == 5);
        }
    }
}

TEST (MatchedDesigns, CutFiltersReadMinusThreeAtTheCorner)
{
    struct Case
    {
        float fs, fc;
    };
    const Case cases[] = { { 48000.0f, 33.5178f }, { 44100.0f, 336.4874f }, { 96000.0f, 1000.0f },
                           { 48000.0f, 4121.6f },  { 192000.0f, 17884.2f },  { 44100.0f, 18000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.fs << " fc " << c.fc);
        BiqCoeffs h1, h2, l1, l2;
        velkon::writeHpfChannel (h1, h2, c.fs, c.fc);
        velkon::writeLpfChannel (l1, l2, c.fs, c.fc);
        EXPECT_EQ (h1.count, 3);
        // Slots beyond count are expected to be zero and not to hold leftovers.
        EXPECT_EQ (h1.c[3], 0.0f);
        EXPECT_EQ (h1.c[4], 0.0f);
        EXPECT_EQ (h2.count, 5);
        EXPECT_EQ (l1.count, 3);
        EXPECT_EQ (l2.count, 5);
        EXPECT_NEAR (pairDb (h1, h2, c.fs, c.fc), -3.0103, 0.01);
        EXPECT_NEAR (pairDb (l1, l2, c.fs, c.fc), -3.0103, 0.01);
        // Third-order slopes: 18 dB per octave well inside the stop band.
        EXPECT_NEAR (pairDb (h1, h2, c.fs, c.fc / 16.0) - pairDb (h1, h2, c.fs, c.fc / 32.0), 18.06, 0.2);
    }
}

TEST (MatchedDesigns, LowPassCornerIsLimitedBelowNyquist)
{
    BiqCoeffs l1, l2, ref1, ref2;
    // 24 kHz lies above Nyquist at this rate, 22050 Hz. The limit is 0.49 * 44100 = 21609 Hz, so
    // both designs must agree exactly.
    velkon::writeLpfChannel (l1, l2, 44100.0f, 24000.0f);
    velkon::writeLpfChannel (ref1, ref2, 44100.0f, 21609.0f);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (l1.c[i], ref1.c[i]);
        EXPECT_EQ (l2.c[i], ref2.c[i]);
    }
    EXPECT_NEAR (pairDb (l1, l2, 44100.0, 21609.0), -3.0103, 0.01);
}

TEST (MatchedDesigns, AllPassesAreFlat)
{
    BiqCoeffs first, second;
    velkon::writeAllPassChannel (first, second, 48000.0f, 1000.0f);
    EXPECT_EQ (first.count, 3);
    EXPECT_EQ (second.count, 5);
    // The pair is measured as a whole and only in level; the phase shift an all-pass exists for is
    // not examined here.
    for (double f : { 10.0, 100.0, 1000.0, 10000.0, 23000.0 })
        EXPECT_NEAR (pairDb (first, second, 48000.0, f), 0.0, 1e-4) << f;
}

// Between the three match points the section must still follow its analogue prototype: a wrong
// damping or pole frequency keeps DC, Nyquist and the band frequency right and bends the rest.
TEST (MatchedDesigns, SectionsFollowTheirAnaloguePrototypeBetweenTheMatchPoints)
{
    enum Kind
    {
        peak,
        lowShelf,
        highShelf
    };
    struct Case
    {
        Kind kind;
        double fc, q, gainDb;
    };
    const Case cases[] = {
        { peak, 1000.0, 0.5, 12.0 },      { peak, 150.0, 1.2, -15.0 },      { peak, 2000.0, 0.7, 9.0 },
        { lowShelf, 150.0, 0.49, 15.0 },  { lowShelf, 400.0, 0.7, -12.0 },  { lowShelf, 200.0, 0.49, -18.0 },
        { highShelf, 2000.0, 0.49, 14.0 }, { highShelf, 1000.0, 0.7, -16.0 },
    };
    for (double fs : { 44100.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "fs " << fs << " kind " << c.kind << " fc " << c.fc << " q " << c.q
                                             << " gain " << c.gainDb);
            BiqCoeffs b;
            if (c.kind == peak)
                vicanek::peakTo (b, fs, c.fc, c.q, c.gainDb);
            else
                vicanek::shelfTo (b, fs, c.fc, c.q, c.gainDb, c.kind == highShelf);

            const auto analogue = [&] (double f) {
                return c.kind == peak       ? analoguePeakDb (f, c.fc, c.q, c.gainDb)
                       : c.kind == lowShelf ? analogueLowShelfDb (f, c.fc, c.q, c.gainDb)
                                            : analogueHighShelfDb (f, c.fc, c.q, c.gainDb);
            };
            double worst = 0.0, worstAt = 0.0;
            // The sweep ends at an eighth of the rate or three octaves above the band, whichever
            // is lower. For the 1 kHz peak that is 5512.5 Hz at 44.1 kHz and 8 kHz at 192 kHz.
            for (double f = 20.0; f <= std::min (fs / 8.0, 8.0 * c.fc); f *= 1.05)
            {
                const double error = std::abs (sectionDb (b, fs, f) - analogue (f));
                // Keeping only the largest deviation gives one message per case, with the
                // frequency where the curve bends most.
                if (error > worst)
                {
                    worst = error;
                    worstAt = f;
                }
            }
            EXPECT_LT (worst, 0.1) << "at " << worstAt << " Hz";
        }
}
