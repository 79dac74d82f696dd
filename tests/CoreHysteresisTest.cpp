#include "dsp/CoreHysteresis.h"
#include "tests/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using velkon::CoreHysteresis;

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

// Runs a mono signal through in blocks of 480 with a constant amount; returns output - input.
std::vector<float> addedComponent (CoreHysteresis& hysteresis, const std::vector<float>& in, float amount)
{
    std::vector<float> added (in.size());
    const std::vector<float> amounts (480, amount);
    juce::AudioBuffer<float> buffer (1, 480);
    for (size_t pos = 0; pos < in.size(); pos += 480)
    {
        const int n = int (std::min<size_t> (480, in.size() - pos));
        buffer.setSize (1, n, false, false, true);
        std::memcpy (buffer.getWritePointer (0), in.data() + pos, sizeof (float) * size_t (n));
        hysteresis.processBlock (buffer, amounts.data());
        for (int i = 0; i < n; ++i)
            added[pos + size_t (i)] = buffer.getSample (0, i) - in[pos + size_t (i)];
    }
    return added;
}

std::vector<float> sine (double freq, double amplitude, int n)
{
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[size_t (i)] = float (amplitude * std::sin (2.0 * kPi * freq * i / kRate));
    return x;
}
} // namespace

TEST (CoreHysteresis, AmountZeroLeavesTheSignalBitExact)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 512, 2);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const std::vector<float> zero (512, 0.0f);
    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);

    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.9f * float (std::sin (2.0 * kPi * 40.0 * (block * 512 + i) / kRate)) + 0.1f * noise (rng));
        original.makeCopyOf (buffer);
        hysteresis.processBlock (buffer, zero.data());
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), 512 * sizeof (float)), 0) << block;
    }
}

// The polarity flips once per period of a 50 Hz tone, so the added term is a 25 Hz square wave of
// about 0.9 x envelope^2 (envelope near the low-passed peak of 0.97) through the 100 Hz low-pass.
TEST (CoreHysteresis, FullScale50HzAddsA25HzComponent)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 480, 1);
    const auto added = addedComponent (hysteresis, sine (50.0, 1.0, int (3 * kRate)), 1.0f);

    const float* settled = added.data() + int (2 * kRate);
    const int window = int (kRate); // 25 periods of 25 Hz
    const double at25 = velkon::test::toneAmplitude (settled, window, 25.0, kRate);
    const double at50 = velkon::test::toneAmplitude (settled, window, 50.0, kRate);
    EXPECT_GT (at25, 4.0 / kPi * 0.9 * 0.8 * 0.8 * 0.95);
    EXPECT_LT (at25, 4.0 / kPi * 0.9 * 0.97 * 0.97);
    EXPECT_LT (at50, 1e-3 * at25);
}

// The added component grows with the square of the bass level: 20 dB less input gives 40 dB less
// of it (a linear law would give 20, a cubic one 60).
TEST (CoreHysteresis, AddedComponentFollowsTheSquareOfTheLevel)
{
    double at25[2] {};
    const double levels[2] = { 1.0, 0.1 };
    for (int k = 0; k < 2; ++k)
    {
        CoreHysteresis hysteresis;
        hysteresis.prepare (kRate, 480, 1);
        const auto added = addedComponent (hysteresis, sine (50.0, levels[k], int (3 * kRate)), 1.0f);
        at25[k] = velkon::test::toneAmplitude (added.data() + int (2 * kRate), int (kRate), 25.0, kRate);
    }
    EXPECT_NEAR (at25[1] / at25[0], 0.01, 0.0005);
}

TEST (CoreHysteresis, OneKilohertzAddsAlmostNothing)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 480, 1);
    const auto added = addedComponent (hysteresis, sine (1000.0, 1.0, int (2 * kRate)), 1.0f);
    float worst = 0.0f;
    for (const float v : added)
        worst = std::max (worst, std::abs (v));
    EXPECT_LT (worst, 1e-4f);
}

// A constant positive input crosses zero upward once: the term settles at -0.9 x level^2 and
// stays there. A reset starts over with the same single flip.
TEST (CoreHysteresis, ConstantInputFlipsOnceAndResetStartsOver)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 480, 1);
    const std::vector<float> level (size_t (2 * kRate), 0.5f);

    auto added = addedComponent (hysteresis, level, 1.0f);
    for (size_t i = size_t (kRate); i < added.size(); ++i)
        ASSERT_NEAR (added[i], -0.9f * 0.25f, 2e-3f) << i;

    hysteresis.reset();
    const auto again = addedComponent (hysteresis, level, 1.0f);
    EXPECT_EQ (again, added);
}

TEST (CoreHysteresis, ProcessesOnlyThePreparedChannels)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 480, 0); // one channel
    const auto tone = sine (50.0, 1.0, 480);
    const std::vector<float> amounts (480, 1.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), 480);
        hysteresis.processBlock (buffer, amounts.data());
    }
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (1), tone.data(), 480 * sizeof (float)), 0);
    EXPECT_NE (std::memcmp (buffer.getReadPointer (0), tone.data(), 480 * sizeof (float)), 0);
}

// One broken sample from upstream must not silence the stage for the rest of the session.
TEST (CoreHysteresis, NonFiniteSampleDoesNotPoisonTheState)
{
    CoreHysteresis hysteresis;
    hysteresis.prepare (kRate, 480, 1);
    auto in = sine (50.0, 0.5, int (kRate));
    in[1000] = std::numeric_limits<float>::quiet_NaN();
    in[2000] = std::numeric_limits<float>::infinity();
    const auto added = addedComponent (hysteresis, in, 1.0f);
    for (size_t i = 2001; i < added.size(); ++i)
        ASSERT_TRUE (std::isfinite (added[i])) << i;
}
