/*
 * Runs a complete LumoraProcessor block by block and checks the audio, the meters and the reported
 * latency that come out of it. Where the exact output is hard to write down, a second processor
 * gets the same input and serves as the reference, so a test must keep both at the same sample
 * position. Fades are expected as linear ramps of 960 samples, which is 20 ms at 48 kHz.
 * Parameters set before prepareToPlay give the starting state, while those set between blocks are
 * there to show the transition, so the order of these calls matters.
 */
#include "ProcessorTestUtils.h"
#include "TestSignals.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

using namespace lumora_test;

namespace
{
// Index of the first sample after `from` whose magnitude exceeds `threshold`, or -1.
int firstAbove (const std::vector<float>& x, size_t from, float threshold)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}
} // namespace

// A host block longer than the prepared 512 samples must give the same bits as the same audio sent
// in pieces of at most 512. The 1541 samples split into three full chunks and a remainder of 5, so
// a short last chunk is covered too.
TEST (Road, LongHostBlockSoundsLikeSeparateChunks)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    // The empty first case runs the default settings. The failure message prints settings.size(),
    // which tells the default case (0) from the other two (3).
    const std::vector<std::vector<Setting>> cases { {},
                                                    { { "lmfGain", 6.0f }, { "hpfStep", 60.0f }, { "inputTrim", -3.0f } },
                                                    { { "msStereoMode", 1.0f }, { "polarity", 1.0f }, { "hfGain", -4.0f } } };
    for (const auto& settings : cases)
    {
        LumoraProcessor whole, pieces;
        for (auto* p : { &whole, &pieces })
        {
            for (const auto& s : settings)
                setParam (*p, s.id, s.value);
            p->prepareToPlay (48000.0, 512);
        }
        const auto input = noiseBuffer (2, 1541, 7, 0.5f);
        auto a = input;
        juce::MidiBuffer midi;
        whole.processBlock (a, midi);

        auto b = input;
        for (int offset = 0; offset < 1541; offset += 512)
        {
            const int len = std::min (512, 1541 - offset);
            // The view refers to b's own memory at this offset, so processing it writes the result
            // straight into b and nothing has to be copied back.
            float* ch[2] = { b.getWritePointer (0, offset), b.getWritePointer (1, offset) };
            juce::AudioBuffer<float> view (ch, 2, len);
            pieces.processBlock (view, midi);
        }
        EXPECT_TRUE (identical (a, b)) << settings.size();
    }
}

TEST (Road, BypassPassesAudioUntouchedOnBothPaths)
{
    LumoraProcessor p;
    // The 8 dB gain makes processed audio differ from the input, so an identical output later can
    // only come from the bypass.
    setParam (p, "lmfGain", 8.0f);
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    auto warm = noiseBuffer (2, 512, 1, 0.5f);
    p.processBlock (warm, midi);
    EXPECT_GT (p.cpuLoad.load(), 0.0f);

    // Past the 20 ms crossfade into bypass, the input comes out untouched.
    setParam (p, "bypass", 1.0f);
    // Two blocks of 512 make 1024 samples, just past the 960 of the crossfade. With a single block
    // the comparison below would still fall inside the fade.
    for (int k = 0; k < 2; ++k)
    {
        auto fading = noiseBuffer (2, 512, 10 + k, 0.5f);
        p.processBlock (fading, midi);
    }
    const auto input = noiseBuffer (2, 512, 2, 0.5f);
    auto f = input;
    p.processBlock (f, midi);
    EXPECT_TRUE (identical (f, input));
    // The load was above zero after the warm block, so an exact zero here shows that bypass resets
    // the figure instead of leaving the last one standing.
    EXPECT_EQ (p.cpuLoad.load(), 0.0f);

    // The double buffer is 700 samples long although 512 were prepared, so this path is also
    // tested with an oversized block. The bytes are compared, which would reveal a detour through
    // float: the random values use more bits than a float holds.
    juce::AudioBuffer<double> d (2, 700), dIn (2, 700);
    juce::Random rng (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 700; ++i)
            dIn.setSample (c, i, rng.nextDouble() - 0.5);
    d.makeCopyOf (dIn);
    p.processBlock (d, midi);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (d.getReadPointer (c), dIn.getReadPointer (c), sizeof (double) * 700), 0);
}

TEST (Road, LeavingBypassCrossfadesFromTheDryInputOver20ms)
{
    LumoraProcessor p;
    setParam (p, "clipper", 0.0f);
    p.prepareToPlay (48000.0, 256);
    runConstant (p, 4096, 256);
    // The road runs on through the 20 ms crossfade into bypass, to the end of its fourth block.
    setParam (p, "bypass", 1.0f);
    // The 1536 samples are six blocks. The fade needs 960, which ends inside the fourth block
    // (3.75 blocks), so the road processes 1024 samples and then stands still for the last two
    // blocks.
    runConstant (p, 1536, 256);
    setParam (p, "bypass", 0.0f);
    const auto out = runConstant (p, 2048, 256);

    // The road's output fades in while the dry input fades out. The constant reaches the road's
    // output through the DC blocker, whose pole glides from 150 Hz back to 2 Hz over the 40 ms
    // after bypass.
    const double pi = juce::MathConstants<double>::pi;
    // These are the pole radii 1 - 2 * pi * f / fs for 2 Hz and 150 Hz, about 0.99974 and 0.98037.
    // After a step to a constant 1 the blocker gives 1 and then shrinks by the radius at each
    // sample.
    const double slow = 1.0 - 4.0 * pi / 48000.0, fast = 1.0 - 300.0 * pi / 48000.0;
    const int settle = 1920;
    double y = 1.0;
    // Brings y to the last sample the road produced: 4096 before bypass plus the 1024 of the fade.
    // The loop starts at 1 because the first sample is the undecayed 1.0.
    for (int i = 1; i < 4096 + 1024; ++i)
        y *= slow;
    for (size_t j = 0; j < out.size(); ++j)
    {
        const int k = (int) j;
        // The radius moves linearly from fast at k = 0 through the midpoint at k = 960 to slow
        // from k = 1920 on. It is applied before the comparison, since out[0] is already one step
        // after the last value in y.
        y *= k < settle ? slow + (settle - k) * (fast - slow) / settle : slow;
        // The dry input is the constant 1, so its share is simply 1 - g. At j = 480 both sides
        // weigh one half.
        const float g = std::min (1.0f, (float) j / 960.0f);
        ASSERT_NEAR (out[j], g * y + (1.0f - g), 1e-5) << j;
    }
}

// The fades scale what the road gives anyway: a twin that never switches shows it (a constant
// input decays through the DC blocker).
TEST (Road, SwitchFadesOutSwitchesAtSilenceAndFadesIn)
{
    LumoraProcessor p, twin;
    for (auto* q : { &p, &twin })
    {
        setParam (*q, "clipper", 0.0f);
        q->prepareToPlay (48000.0, 64);
        runConstant (*q, 2048, 64);
    }
    // The test finds the switch by seeing this value become 1, so it has to start at 0.
    ASSERT_EQ (p.neuralModeActive, 0);

    // "mode" is adopted at the switch: record where it happens.
    setParam (p, "mode", 1.0f);
    std::vector<float> out, ref;
    int switchedAt = -1;
    for (int block = 0; block < 60; ++block)
    {
        const auto y = runConstant (p, 64, 64);
        const auto t = runConstant (twin, 64, 64);
        // The block has already run here but is not yet appended, so out.size() is the index of
        // its first sample. That is the sample at which the new mode began.
        if (switchedAt < 0 && p.neuralModeActive == 1)
            switchedAt = (int) out.size();
        out.insert (out.end(), y.begin(), y.end());
        ref.insert (ref.end(), t.begin(), t.end());
    }
    for (int j = 0; j < 960; ++j)
        ASSERT_NEAR (out[(size_t) j], (1.0f - (float) j / 960.0f) * ref[(size_t) j], 1e-4f) << j;

    // This must hold before the loops below: they take the fade-out as finished by the switch and
    // index relative to switchedAt, which is -1 if the mode was never adopted.
    ASSERT_GE (switchedAt, 960);
    // The range includes switchedAt itself, because the fade-in starts with gain 0 there.
    for (int j = 960; j < switchedAt + 1; ++j)
        EXPECT_EQ (out[(size_t) j], 0.0f) << j;
    // The switch falls on a block start and 960 is 15 * 64, so the values allowed are 960 and
    // 1024: at most one extra silent block.
    EXPECT_LT (switchedAt, 960 + 2 * 64);

    // The switched chunk starts the fade-in at 0.
    for (int k = 0; k <= 960; ++k)
        ASSERT_NEAR (out[(size_t) (switchedAt + k)], std::min (1.0f, (float) k / 960.0f) * ref[(size_t) (switchedAt + k)],
                     1e-4f)
            << k;
}

// The second reset arrives 240 samples into the 960 of the first fade-out. It must join the fade
// in progress: the ramp goes on from 0.75 without a restart, and silence is entered once.
TEST (Road, TwoRequestsCloseTogetherGiveOneSilentRegion)
{
    LumoraProcessor p, twin;
    for (auto* q : { &p, &twin })
    {
        setParam (*q, "clipper", 0.0f);
        q->prepareToPlay (48000.0, 48);
        runConstant (*q, 2400, 48);
    }
    p.reset();
    auto out = runConstant (p, 240, 48);
    p.reset();
    const auto rest = runConstant (p, 4800, 48);
    out.insert (out.end(), rest.begin(), rest.end());
    // The reference is taken in one run of 5040 samples, the 240 and 4800 of the other processor
    // together, so equal indexes mean equal times.
    const auto ref = runConstant (twin, 5040, 48);

    for (int j = 0; j < 960; ++j)
        ASSERT_NEAR (out[(size_t) j], (1.0f - (float) j / 960.0f) * ref[(size_t) j], 1e-4f) << j;
    // Counts the steps from a non-zero sample to an exact zero. A second fade-out after the first
    // fade-in would add another such step.
    int silentRegions = 0;
    for (size_t j = 1; j < out.size(); ++j)
        if (out[j] == 0.0f && out[j - 1] != 0.0f)
            ++silentRegions;
    EXPECT_EQ (silentRegions, 1);
    EXPECT_NEAR (out.back(), ref.back(), 1e-6f);
}

// With 4096 samples per block the fade-out ends at sample 960, and the other 3136 samples of that
// block stay silent. The switch waits for the next block, whose first sample starts the fade-in.
TEST (Road, LargeHostBlockFadesInsideTheBlock)
{
    LumoraProcessor p, twin;
    for (auto* q : { &p, &twin })
    {
        setParam (*q, "clipper", 0.0f);
        q->prepareToPlay (48000.0, 4096);
        runConstant (*q, 8192, 4096);
    }
    p.reset();
    const auto first = runConstant (p, 4096, 4096);
    const auto second = runConstant (p, 4096, 4096);
    const auto ref = runConstant (twin, 8192, 4096);
    for (int j = 0; j < 4096; ++j)
        ASSERT_NEAR (first[(size_t) j], std::max (0.0f, 1.0f - (float) j / 960.0f) * ref[(size_t) j], 1e-4f) << j;
    for (int j = 0; j < 4096; ++j)
        ASSERT_NEAR (second[(size_t) j], std::min (1.0f, (float) j / 960.0f) * ref[(size_t) (4096 + j)], 1e-4f) << j;
}

// With signal on the left only, mid and side carry the same wave. Neutral stages must treat both
// alike, so that decoding cancels them on the right; a difference in gain or delay would leave a
// remainder there.
TEST (Road, MidSideWithNeutralStagesKeepsChannelsApart)
{
    LumoraProcessor p;
    setParam (p, "msStereoMode", 1.0f);
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (p.msActive.load());
    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;
    for (int k = 0; k < 20; ++k)
    {
        for (int i = 0; i < 256; ++i)
        {
            // The phase counts on across blocks, so no block boundary puts a click into the input.
            // One block spans 12.8 radians, about two cycles, so the last block contains the full
            // peak for the check below.
            b.setSample (0, i, 0.5f * (float) std::sin (0.05 * (k * 256 + i)));
            b.setSample (1, i, 0.0f);
        }
        p.processBlock (b, midi);
    }
    EXPECT_LT (b.getMagnitude (1, 0, 256), 1e-6f);
    EXPECT_GT (b.getMagnitude (0, 0, 256), 0.4f);
}

// Settings changed while playing: the input meter reads after the input gain (trim plus the
// calibration offset while "refCal" is on), unity gain undoes the input trim, and the output
// meter reads after the output trim.
TEST (Road, GainsAndMetersFollowTrimsCalibrationAndUnityGain)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        float refCalInDb;
        double inputDb, outputDb;
    };
    // The two figures are level changes in dB against the untouched sine. For "calibration with
    // trim" the input gain is 4 - 10 = -6, and for "output trim" the output is -6 + 9 = 3. With
    // unity gain the meter still shows -12 at the input while the output returns to 0.
    const Case cases[] = {
        { "input trim", { { "inputTrim", -12.0f } }, 0.0f, -12.0, -12.0 },
        { "unity gain", { { "inputTrim", -12.0f }, { "unityGain", 1.0f } }, 0.0f, -12.0, 0.0 },
        { "calibration switched on", { { "refCal", 1.0f } }, -10.0f, -10.0, -10.0 },
        { "calibration with trim", { { "inputTrim", 4.0f }, { "refCal", 1.0f } }, -10.0f, -6.0, -6.0 },
        { "output trim", { { "inputTrim", -6.0f }, { "outputTrim", 9.0f } }, 0.0f, -6.0, 3.0 },
    };
    const double sineDb = 20.0 * std::log10 (0.5); // a sine of peak 1 reads 0 dB
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumoraProcessor p;
        setParam (p, "clipper", 0.0f);
        p.refCalInDb.store (c.refCalInDb);
        p.prepareToPlay (48000.0, 480);
        long long pos = 0;
        // Plays 0.2 s before the settings change, so they arrive while the processor is running.
        // The shared pos lets the second run continue the sine where this one stopped.
        runSine (p, 0.2, 1000.0, 0.5f, 480, pos);
        for (const auto& s : c.settings)
            setParam (p, s.id, s.value);
        const auto out = runSine (p, 1.0, 1000.0, 0.5f, 480, pos);

        // Measures the last 4800 samples only, long after the change. They hold exactly 100 cycles
        // of 1 kHz.
        const double amplitude = velkon::test::toneAmplitude (out.data() + out.size() - 4800, 4800, 1000.0, 48000.0);
        EXPECT_NEAR (20.0 * std::log10 (amplitude / 0.5), c.outputDb, 0.1);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (p.inputMeter.rmsDb[ch].load(), sineDb + c.inputDb, 0.1) << "channel " << ch;
            EXPECT_NEAR (p.outputMeter.rmsDb[ch].load(), sineDb + c.outputDb, 0.1) << "channel " << ch;
        }
    }
}

TEST (Road, PolarityInvertsOutputButNotTheMeter)
{
    LumoraProcessor p, twin;
    setParam (p, "polarity", 1.0f);
    for (auto* q : { &p, &twin })
        q->prepareToPlay (48000.0, 256);
    // Separate positions give both processors the sine from its start, which the exact sample
    // comparison needs.
    long long at = 0, twinAt = 0;
    const auto out = runSine (p, 0.1, 1000.0, 0.5f, 256, at);
    const auto ref = runSine (twin, 0.1, 1000.0, 0.5f, 256, twinAt);
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_EQ (out[j], -ref[j]) << j;
    EXPECT_EQ (p.outputMeter.peakDb[0].load(), twin.outputMeter.peakDb[0].load());
    // Equal readings would also come from two idle meters. A peak of 0.5 is about -6 dB, so the
    // limit shows that the meter has followed the signal.
    EXPECT_GT (p.outputMeter.peakDb[0].load(), -10.0f);
}

TEST (Road, NeutralDoublePrecisionRoadIsBitExactAndLeavesItThroughAFade)
{
    LumoraProcessor p;
    for (const auto& [id, v] : { std::pair { "eqOn", 0.0f }, { "eqOnB", 0.0f }, { "clipper", 0.0f } })
        setParam (p, id, v);
    // The precision has to be chosen before prepareToPlay, which sets the processor up for it.
    p.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<double> d (2, 256), in (2, 256);
    juce::MidiBuffer midi;
    juce::Random rng (5);
    for (int k = 0; k < 4; ++k)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                in.setSample (c, i, 0.5 * (rng.nextDouble() - 0.5));
        d.makeCopyOf (in);
        p.processBlock (d, midi);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (d.getReadPointer (c), in.getReadPointer (c), sizeof (double) * 256), 0);
    }
    // The untouched audio must still have been metered, so the shortcut may not skip the meters.
    EXPECT_GT (p.inputMeter.rmsDb[0].load(), -40.0f);
    EXPECT_GT (p.outputMeter.rmsDb[0].load(), -40.0f);

    // A trim move leaves the shortcut: the processing road takes over from silence, not with a jump.
    setParam (p, "outputTrim", 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            d.setSample (c, i, 0.25);
    p.processBlock (d, midi);
    EXPECT_EQ (d.getSample (0, 0), 0.0);
    // Sample 96 is a tenth of the way into the 960-sample fade. The 0.5 dB trim raises 0.025 to
    // about 0.0265, which the tolerance of 0.002 covers.
    EXPECT_NEAR (d.getSample (0, 96), 0.25 * 0.1, 2e-3);
}

TEST (Road, NonFiniteParameterValuesNeverReachTheAudio)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 256);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* id : { "inputTrim", "outputTrim", "polarity", "bypass", "clipperDrive", "unityGain", "refCal",
                            "lmfGain", "msStereoMode" })
    {
        // Writing the raw value does not notify listeners, so parameterChanged is called by hand
        // to send the NaN down that way as well.
        p.apvts.getRawParameterValue (id)->store (nan);
        p.parameterChanged (id, nan);
    }
    long long pos = 0;
    const auto out = runSine (p, 0.2, 1000.0, 0.5f, 256, pos);
    for (const float y : out)
        ASSERT_TRUE (std::isfinite (y));
    // Finite output alone could be silence. The sine of peak 0.5 must still come through at nearly
    // full level, with bypass and trims holding NaN.
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.4f);
}

TEST (Road, BypassAndNeutralRoadFollowTheReportedLatency)
{
    LumoraProcessor p;
    for (const auto& [id, v] : { std::pair { "eqOn", 0.0f }, { "eqOnB", 0.0f }, { "clipper", 0.0f } })
        setParam (p, id, v);
    p.prepareToPlay (44100.0, 256);
    runConstant (p, 1024, 256, 0.0f);

    // Stand-in for the modelling stage's resampler delay in the 44.1 kHz family.
    p.resamplerLatency = 32;
    // The new delay is taken over through the reset, and the silent run that follows gives the
    // fade time to finish before the latency is read.
    p.reset();
    runConstant (p, 4096, 256, 0.0f);
    ASSERT_TRUE (settle (p));
    ASSERT_EQ (p.getLatencySamples(), 32);

    juce::MidiBuffer midi;
    setParam (p, "bypass", 1.0f);
    // At 44.1 kHz the 20 ms crossfade lasts 882 samples, so 1024 are enough to be fully in bypass.
    // Silence keeps the delay line empty for the impulse.
    runConstant (p, 1024, 256, 0.0f);
    juce::AudioBuffer<float> f (2, 256);
    f.clear();
    f.setSample (0, 10, 1.0f);
    f.setSample (1, 10, -1.0f);
    p.processBlock (f, midi);
    // The impulse entered at 10 and must leave at 10 + 32 = 42 with its exact value. The opposite
    // sign on the right shows that the channels are not mixed up.
    EXPECT_EQ (f.getSample (0, 42), 1.0f);
    EXPECT_EQ (f.getSample (1, 42), -1.0f);
    EXPECT_EQ (f.getMagnitude (0, 256), 1.0f);

    // Double precision, bypassed and on the neutral road.
    for (const float bypass : { 1.0f, 0.0f })
    {
        setParam (p, "bypass", bypass);
        juce::AudioBuffer<double> d (2, 256);
        // Forty silent blocks let the change of bypass and the fades finish and flush the delay.
        // The impulse at 200 then comes out at 232, still inside the same block of 256.
        for (int k = 0; k < 40; ++k)
        {
            d.clear();
            p.processBlock (d, midi);
        }
        d.clear();
        d.setSample (0, 200, 0.5);
        p.processBlock (d, midi);
        EXPECT_EQ (d.getSample (0, 200), 0.0) << bypass;
        EXPECT_EQ (d.getSample (0, 232), 0.5) << bypass;
    }
}

// A burst of NaN, infinite and absurd samples from the host: 50 ms after it, every mode plays as it
// would have had the burst been silence.
TEST (Road, EveryModeRecoversFromABurstOfBadSamples)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        double rate = 48000.0;
    };
    const std::vector<Case> cases {
        { "clipper off", { { "clipper", 0.0f } } },
        { "clipper practical", { { "clipper", 1.0f } } },
        { "clipper accurate at x4", { { "clipper", 2.0f }, { "oversample", 2.0f } } },
        { "tables with drive at 44.1 kHz", { { "clipper", 0.0f }, { "driveMic", 60.0f } }, 44100.0 },
        { "Hybrid-", { { "mode", 1.0f }, { "driveMic", 60.0f }, { "clipper", 0.0f } } },
        { "Hybrid+ line at x2",
          { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "input", 1.0f }, { "driveLine", 60.0f }, { "oversample", 1.0f } } },
        { "Professional", { { "mode", 1.0f }, { "hybridMode", 2.0f }, { "driveMic", 60.0f } } },
        { "v1.0, hysteresis, expansion, M/S",
          { { "mode", 1.0f }, { "v10Mode", 1.0f }, { "driveMic", 60.0f }, { "coreHyst", 50.0f },
            { "analogExpansion", 100.0f }, { "msStereoMode", 1.0f } } },
    };
    // Besides NaN and the infinities there are two finite values: 1e30, whose square no longer
    // fits in a float, and -150, far above full scale.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -150.0f };
    constexpr int block = 256;

    for (const auto& c : cases)
    {
        LumoraProcessor hit, reference;
        for (auto* p : { &hit, &reference })
        {
            for (const auto& [id, v] : c.settings)
                setParam (*p, id, v);
            p->prepareToPlay (c.rate, block);
        }
        ASSERT_TRUE (settle (hit) && settle (reference)) << c.name;

        juce::AudioBuffer<float> a (2, block), b (2, block);
        juce::MidiBuffer midi;
        // At 48 kHz the burst falls in block 37 and 94 blocks run in total. Comparison starts at
        // block 48, the first to begin at least 2400 samples after the burst block.
        const int burstBlock = (int) (0.2 * c.rate) / block;
        const int checkFrom = (int) (0.05 * c.rate); // samples after the burst block
        const int total = burstBlock + 1 + (int) (0.3 * c.rate) / block;
        float worst = 0.0f;
        long long pos = 0;
        for (int k = 0; k < total; ++k, pos += block)
        {
            fillSine (a, 500.0, 0.25f, c.rate, pos);
            b.makeCopyOf (a);
            if (k == burstBlock)
                for (int i = 0; i < block; i += 3)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // Every third sample is replaced, and the right channel is one entry ahead
                        // of the left, so the two get different bad values at the same moment. The
                        // reference gets zeros at just these positions and keeps the sine between
                        // them.
                        a.setSample (ch, i, bad[(i / 3 + ch) % 5]);
                        b.setSample (ch, i, 0.0f);
                    }
            hit.processBlock (a, midi);
            reference.processBlock (b, midi);
            if ((long long) (k - burstBlock - 1) * block < checkFrom)
                continue;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
                    // std::max (worst, NaN) would return worst and hide the failure, so a
                    // non-finite difference becomes infinity, which then stays the maximum.
                    worst = std::isfinite (d) ? std::max (worst, d) : INFINITY;
                }
        }
        EXPECT_LT (worst, 1e-3f) << c.name;
    }
}

// The blocker feeds its output back, so a NaN kept in its state would spoil all later samples. The
// first call takes the bad value in, and only the second, with a clean sine, is checked. The
// infinity pass runs on the state the NaN pass left.
TEST (Road, TheDcBlockerLetsGoOfAnOverflowFromTheStageBefore)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 64);
    ASSERT_FALSE (p.eq.highPassLive (0));
    juce::AudioBuffer<float> b (2, 64);
    for (const float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        b.clear();
        b.setSample (0, 10, v);
        b.setSample (1, 10, v);
        p.applyDcBlocker (b, 64, 2);
        fillSine (b, 500.0, 0.25f, 48000.0, 0);
        p.applyDcBlocker (b, 64, 2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << v;
    }
}
