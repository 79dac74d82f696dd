#include "dsp/RationalResampler.h"
#include "tests/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using velkon::RationalResampler;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The way down to 44.1 kHz. Both place the output 32 host samples behind the input: the filters
// delay by 16 input samples each and the initial phase and the two samples of prefill make up
// the rest. The longer one also keeps its images below -90 dB from 26 kHz.
struct DownDesign
{
    int taps;
    double attenuationDb;
    int initialPhase;
    const char* name;
};
constexpr DownDesign kShortDown { 32, 90.0, 112, "32 taps" };
constexpr DownDesign kLongDown { 36, 92.0, 406, "36 taps" };

// The rate bridge of a 44.1 kHz host: up to 48 kHz with process(), back with processPop().
struct HostBridge
{
    explicit HostBridge (int hostMaxBlock, const DownDesign& d = kShortDown)
    {
        up.prepare (160, 147, 32, 90.0, 2, hostMaxBlock, 0, 0);
        down.prepare (147, 160, d.taps, d.attenuationDb, 2, hostMaxBlock * 160 / 147 + 2, d.initialPhase, 2);
        for (auto& m : mid)
            m.assign (size_t (up.getMaxOutput()), 0.0f);
    }

    // One host chunk of n samples (the same signal on both channels) through the bridge.
    bool run (const float* in, int n, float* outL, float* outR)
    {
        const float* ins[2] = { in, in };
        float* mids[2] = { mid[0].data(), mid[1].data() };
        const int m = up.process (ins, n, mids);
        const float* midIns[2] = { mid[0].data(), mid[1].data() };
        float* outs[2] = { outL, outR };
        return down.processPop (midIns, m, outs, n);
    }

    // The whole signal in chunks of block; every chunk must come back complete.
    std::vector<float> runAll (const std::vector<float>& in, int block)
    {
        std::vector<float> out (in.size()), spare (in.size());
        for (size_t pos = 0; pos < in.size(); pos += size_t (block))
        {
            const int n = int (std::min (size_t (block), in.size() - pos));
            EXPECT_TRUE (run (in.data() + pos, n, out.data() + pos, spare.data() + pos));
        }
        return out;
    }

    RationalResampler up, down;
    std::vector<float> mid[2];
};

std::vector<float> sine (double freq, double rate, size_t n)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = float (std::sin (2.0 * kPi * freq * double (i) / rate));
    return x;
}
} // namespace

TEST (RationalResampler, Gives160For147OnEveryCallAndKeepsTheRatioForAnyBlock)
{
    RationalResampler up;
    up.prepare (160, 147, 32, 90.0, 2, 512, 0, 0);
    std::vector<float> in (512, 0.25f), outL (size_t (up.getMaxOutput())), outR (outL.size());
    const float* ins[2] = { in.data(), in.data() };
    float* outs[2] = { outL.data(), outR.data() };

    for (int call = 0; call < 200; ++call)
        ASSERT_EQ (up.process (ins, 147, outs), 160) << "call " << call;

    std::mt19937 rng (7);
    std::uniform_int_distribution<int> size (1, 512);
    long long consumed = 200 * 147, produced = 200 * 160;
    for (int call = 0; call < 3000; ++call)
    {
        const int n = size (rng);
        const int m = up.process (ins, n, outs);
        ASSERT_LE (m, up.getMaxOutput());
        consumed += n;
        produced += m;
        ASSERT_LE (std::abs (double (produced) - double (consumed) * 160.0 / 147.0), 1.0);
    }
}

TEST (RationalResampler, BridgeDelaysAnImpulseByExactly32Samples)
{
    for (const auto& design : { kShortDown, kLongDown })
    for (const int position : { 0, 1, 37, 146, 1000, 1283 })
    {
        HostBridge bridge (64, design);
        std::vector<float> in (2048, 0.0f);
        in[size_t (position)] = 1.0f;
        const auto out = bridge.runAll (in, 64);

        const auto peak = std::max_element (out.begin(), out.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin(), position + 32) << design.name << ", impulse at " << position;
        EXPECT_GT (*peak, 0.9f);
    }
}

// Each 160 ticks of initial phase in the down stage is one output sample of delay.
TEST (RationalResampler, InitialPhaseSetAtResetShiftsTheBridgeDelay)
{
    for (const int extraSamples : { 0, 1, 2 })
    {
        HostBridge bridge (64);
        bridge.down.setInitialPhase (112 + 160 * extraSamples);
        bridge.up.reset();
        bridge.down.reset();

        std::vector<float> in (1024, 0.0f);
        in[100] = 1.0f;
        const auto out = bridge.runAll (in, 64);
        const auto peak = std::max_element (out.begin(), out.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out.begin(), 100 + 32 - extraSamples) << extraSamples;
    }
}

// A band-limited tone must come back at its level and exactly 32 samples later: a delay off by a
// fraction of a sample shows up as a large difference at high frequencies.
TEST (RationalResampler, BridgeIsFlatTo18kHzAndDelaysTonesBy32Samples)
{
    for (const auto& design : { kShortDown, kLongDown })
    for (const double freq : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
    {
        HostBridge bridge (512, design);
        const auto in = sine (freq, 44100.0, 44100);
        const auto out = bridge.runAll (in, 441);

        const int start = 4410, length = 35280; // whole periods of every tone here
        const double gainDb = 20.0 * std::log10 (velkon::test::toneAmplitude (out.data() + start, length, freq, 44100.0));
        EXPECT_NEAR (gainDb, 0.0, 0.01) << design.name << ", " << freq << " Hz";

        double worst = 0.0;
        for (int i = start; i < start + length; ++i)
            worst = std::max (worst, double (std::abs (out[size_t (i)] - in[size_t (i - 32)])));
        EXPECT_LT (worst, 2e-3) << design.name << ", " << freq << " Hz";
    }
}

// Every image that reaches the output comes from above 26 kHz in the common upsampled domain:
// the up stage's from 44.1 kHz - f, the down stage's from 48 kHz - f. Tones on the 10 Hz grid
// complete whole periods in 4410 samples at 44.1 kHz and 4800 at 48 kHz.
TEST (RationalResampler, ImagesAboveTheStopbandEdgeAreSuppressed)
{
    struct Case
    {
        bool upward;
        DownDesign design; // the down stage's filter
        double freq;       // input tone
        double limitDb;    // worst bin other than the tone, relative to the input
    };
    for (const Case c : {
             Case { true, kShortDown, 1000.0, -90.0 },
             Case { true, kShortDown, 18100.0, -90.0 }, // image at 26 kHz
             Case { false, kLongDown, 1000.0, -90.0 },
             Case { false, kLongDown, 22000.0, -90.0 }, // image at 26 kHz
             // The 32-tap down stage is shorter in the common domain (147 x 32 taps against
             // 160 x 32) and only reaches its stopband near 26.5 kHz, with sidelobes near -89 dB.
             Case { false, kShortDown, 1000.0, -88.0 },
             Case { false, kShortDown, 21500.0, -88.0 }, // image at 26.5 kHz
         })
    {
        RationalResampler r;
        const int inBlock = c.upward ? 147 : 160, outBlock = c.upward ? 160 : 147;
        const double inRate = c.upward ? 44100.0 : 48000.0, outRate = c.upward ? 48000.0 : 44100.0;
        if (c.upward)
            r.prepare (160, 147, 32, 90.0, 1, inBlock, 0, 0);
        else
            r.prepare (147, 160, c.design.taps, c.design.attenuationDb, 1, inBlock, 0, 0);

        const int window = outBlock * 30;
        const auto in = sine (c.freq, inRate, size_t (inBlock * 90));
        std::vector<float> out;
        std::vector<float> block (size_t (r.getMaxOutput()));
        for (size_t pos = 0; pos < in.size(); pos += size_t (inBlock))
        {
            const float* ins[1] = { in.data() + pos };
            float* outs[1] = { block.data() };
            const int m = r.process (ins, inBlock, outs);
            out.insert (out.end(), block.begin(), block.begin() + m);
        }
        ASSERT_GE (out.size(), size_t (2 * window));

        const std::vector<float> steady (out.end() - window, out.end());
        const auto bins = velkon::test::binAmplitudes (steady);
        const size_t toneBin = size_t (std::lround (c.freq * window / outRate));
        double worst = 0.0;
        for (size_t k = 0; k < bins.size(); ++k)
            if (k != toneBin)
                worst = std::max (worst, bins[k]);
        EXPECT_LT (20.0 * std::log10 (worst), c.limitDb)
            << (c.upward ? "up " : "down, ") << (c.upward ? "" : c.design.name) << " " << c.freq << " Hz";
    }
}

TEST (RationalResampler, ProcessPopNeverRunsShortForHostBlocksUpTo512)
{
    std::vector<float> in (512, 0.5f), outL (512), outR (512);
    for (const auto& design : { kShortDown, kLongDown })
    for (int block = 1; block <= 512; ++block)
    {
        HostBridge bridge (512, design);
        const int calls = std::max (8, 4096 / block);
        for (int call = 0; call < calls; ++call)
            ASSERT_TRUE (bridge.run (in.data(), block, outL.data(), outR.data()))
                << design.name << ", block " << block << ", call " << call;
    }

    HostBridge bridge (512);
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> size (1, 512);
    for (int call = 0; call < 5000; ++call)
        ASSERT_TRUE (bridge.run (in.data(), size (rng), outL.data(), outR.data())) << "call " << call;
}

TEST (RationalResampler, ShortPopKeepsEverySampleInOrder)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> in (600);
    for (auto& v : in)
        v = noise (rng);

    // The stream as process() delivers it, behind the two samples of prefill.
    RationalResampler reference;
    reference.prepare (147, 160, 32, 90.0, 1, 600, 112, 2);
    std::vector<float> expected (2, 0.0f);
    {
        std::vector<float> out (size_t (reference.getMaxOutput()));
        const float* ins[1] = { in.data() };
        float* outs[1] = { out.data() };
        const int m = reference.process (ins, 600, outs);
        expected.insert (expected.end(), out.begin(), out.begin() + m);
    }

    RationalResampler popper;
    popper.prepare (147, 160, 32, 90.0, 1, 600, 112, 2);
    std::vector<float> out (300, 7.0f);
    float* outs[1] = { out.data() };

    const float* first[1] = { in.data() };
    ASSERT_FALSE (popper.processPop (first, 100, outs, 300));
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));

    const float* second[1] = { in.data() + 100 };
    ASSERT_TRUE (popper.processPop (second, 500, outs, 300));
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ (out[i], expected[i]) << i;

    ASSERT_TRUE (popper.processPop (second, 0, outs, int (expected.size()) - 300));
    for (size_t i = 300; i < expected.size(); ++i)
        ASSERT_EQ (out[i - 300], expected[i]) << i;
}

// A block larger than prepared must neither overrun the resampler's buffers nor the caller's
// output, and must leave the stream exactly where it was.
TEST (RationalResampler, OversizedBlockIsRefusedAndChangesNothing)
{
    constexpr int maxBlock = 64;
    constexpr float sentinel = 12345.0f;
    RationalResampler a, b;
    for (auto* r : { &a, &b })
        r->prepare (160, 147, 32, 90.0, 2, maxBlock, 0, 0);

    std::vector<float> big (20000, 0.75f);
    const float* bigIns[2] = { big.data(), big.data() };
    const int room = a.getMaxOutput();
    std::vector<float> outL (size_t (room + 64), sentinel), outR (outL.size(), sentinel);
    float* outs[2] = { outL.data(), outR.data() };

    for (const int n : { maxBlock + 1, 20000, -1 })
    {
        EXPECT_EQ (a.process (bigIns, n, outs), 0) << n;
        EXPECT_FALSE (a.processPop (bigIns, n, outs, 16)) << n;
    }
    for (int i = 0; i < room + 64; ++i)
    {
        ASSERT_EQ (outL[size_t (i)], i < 16 ? 0.0f : sentinel) << i;
        ASSERT_EQ (outR[size_t (i)], i < 16 ? 0.0f : sentinel) << i;
    }

    std::vector<float> in (maxBlock);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (std::sin (0.1 * double (i)));
    const float* ins[2] = { in.data(), in.data() };
    std::vector<float> refL (static_cast<size_t> (room)), refR (static_cast<size_t> (room));
    float* refs[2] = { refL.data(), refR.data() };
    for (int call = 0; call < 5; ++call)
    {
        const int m = a.process (ins, maxBlock, outs);
        ASSERT_EQ (m, b.process (ins, maxBlock, refs));
        for (int i = 0; i < m; ++i)
            ASSERT_EQ (outL[size_t (i)], refL[size_t (i)]);
    }
}

// A caller that keeps failing to pop must not grow the FIFO past its storage; the newest samples
// survive and come out in order.
TEST (RationalResampler, OverfullFifoKeepsTheNewestSamples)
{
    RationalResampler r;
    r.prepare (1, 1, 8, 90.0, 1, 10, 0, 0); // unit ratio: the FIFO holds the filtered input
    RationalResampler reference;
    reference.prepare (1, 1, 8, 90.0, 1, 10, 0, 0);

    std::vector<float> in (10), popped (64, 0.0f), expected (10);
    const float* ins[1] = { in.data() };
    float* outs[1] = { popped.data() };
    float* refs[1] = { expected.data() };
    std::vector<float> stream;
    for (int call = 0; call < 20; ++call)
    {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float (call * 10 + int (i));
        ASSERT_FALSE (r.processPop (ins, 10, outs, r.getFifoCapacity() + 1));
        const int m = reference.process (ins, 10, refs);
        stream.insert (stream.end(), expected.begin(), expected.begin() + m);
    }

    const int capacity = r.getFifoCapacity();
    ASSERT_TRUE (r.processPop (ins, 0, outs, capacity));
    for (int i = 0; i < capacity; ++i)
        ASSERT_EQ (popped[size_t (i)], stream[stream.size() - size_t (capacity) + size_t (i)]) << i;
}

TEST (RationalResampler, ResetRestartsTheStreamExactly)
{
    HostBridge bridge (256);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> in (3000);
    for (auto& v : in)
        v = noise (rng);

    const auto first = bridge.runAll (in, 200);
    bridge.up.reset();
    bridge.down.reset();
    const auto second = bridge.runAll (in, 200);
    EXPECT_EQ (first, second);
}

TEST (RationalResampler, ChannelsRunIndependently)
{
    RationalResampler stereo, mono;
    stereo.prepare (160, 147, 32, 90.0, 3, 128, 0, 0);
    mono.prepare (160, 147, 32, 90.0, 0, 128, 0, 0);
    ASSERT_EQ (stereo.getNumChannels(), 2);
    ASSERT_EQ (mono.getNumChannels(), 1);

    std::vector<float> left (128), right (128);
    for (size_t i = 0; i < 128; ++i)
    {
        left[i] = float (std::sin (0.05 * double (i)));
        right[i] = i == 3 ? 1.0f : 0.0f;
    }
    std::vector<float> sL (size_t (stereo.getMaxOutput())), sR (sL.size()), m (sL.size());
    const float* stereoIn[2] = { left.data(), right.data() };
    float* stereoOut[2] = { sL.data(), sR.data() };
    const float* monoIn[1] = { right.data() };
    float* monoOut[1] = { m.data() };
    for (int call = 0; call < 4; ++call)
    {
        const int count = stereo.process (stereoIn, 128, stereoOut);
        ASSERT_EQ (count, mono.process (monoIn, 128, monoOut));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (sR[size_t (i)], m[size_t (i)]);
    }
}
