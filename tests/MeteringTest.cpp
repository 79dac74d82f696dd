#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

using namespace lumora_test;

TEST (Metering, FullScaleSineReadsZeroDbAndPeakFallsTwentyDbPerSecond)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 480);
    long long pos = 0;
    runSine (p, 1.0, 1000.0, 1.0f, 480, pos);
    for (auto* m : { &p.inputMeter, &p.outputMeter })
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (m->rmsDb[c].load(), 0.0f, 0.1f);
            EXPECT_NEAR (m->peakDb[c].load(), 0.0f, 0.05f);
        }

    runConstant (p, 24000, 480, 0.0f);
    EXPECT_NEAR (p.inputMeter.peakDb[0].load(), -10.0f, 0.1f);
    runConstant (p, 24000, 480, 0.0f);
    EXPECT_NEAR (p.inputMeter.peakDb[0].load(), -20.0f, 0.1f);
    EXPECT_NEAR (p.outputMeter.peakDb[1].load(), -20.0f, 0.1f);
    // RMS with a 0.1 s time constant: 1 s later it is far down.
    EXPECT_LT (p.inputMeter.rmsDb[0].load(), -40.0f);
}

TEST (Metering, AnalyserRingsHoldTheNewestSamplesOldestFirst)
{
    LumoraProcessor p;
    setParam (p, "msStereoMode", 0.0f);
    p.prepareToPlay (48000.0, 512);
    std::vector<float> got (4096, 1.0f);
    p.getFFTRingSamples (got.data(), 4096);
    EXPECT_TRUE (std::all_of (got.begin(), got.end(), [] (float v) { return v == 0.0f; }));

    p.fftCaptureOn.store (true);
    p.fftSource.store (1);
    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 40; ++k)
    {
        for (int i = 0; i < 512; ++i)
        {
            b.setSample (0, i, 0.0f);
            b.setSample (1, i, (float) ((k * 512 + i) % 1000) * 1e-4f);
        }
        p.processBlock (b, midi);
    }
    p.getFFTRingSamples (got.data(), 4096);
    const int last = 40 * 512 - 1;
    for (int i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ (got[(size_t) i], (float) ((last - 4095 + i) % 1000) * 1e-4f) << i;
    p.getFFTPostEQRingSamples (got.data(), 4096);
    EXPECT_NEAR (got[4095], (float) (last % 1000) * 1e-4f, 1e-6f);
}

namespace
{
// A processor warmed up past its first fade-in, a sine running through it.
struct Measuring : ::testing::Test
{
    LumoraProcessor p;
    long long pos = 0;

    void prepare() { p.prepareToPlay (48000.0, 512); }
    void play (double seconds, float amp = 0.5f) { runSine (p, seconds, 1000.0, amp, 512, pos); }
};
} // namespace

TEST_F (Measuring, AutoInputSetsInputTrimThenMatchesLoudness)
{
    prepare();
    play (0.2);
    p.startRMSCal();
    play (3.05);
    EXPECT_EQ (p.measState.load(), 2);
    pumpMessages();
    EXPECT_NEAR (param (p, "inputTrim"), -12.0f, 0.1f);
    EXPECT_EQ (p.measState.load(), 1) << "the loudness match follows";
    EXPECT_EQ (p.measKind, 2);
}

TEST_F (Measuring, AutoInputWithRefCalSetsTheCalibrationOffset)
{
    setParam (p, "refCal", 1.0f);
    prepare();
    play (0.2);
    p.startRMSCal();
    play (3.05);
    pumpMessages();
    EXPECT_NEAR (p.refCalInDb.load(), -12.0f, 0.1f);
    EXPECT_EQ (param (p, "inputTrim"), 0.0f);
    EXPECT_NEAR (p.inputGainTarget.load(), std::pow (10.0f, -12.0f / 20.0f), 1e-3f);
}

TEST_F (Measuring, LoudnessMatchSetsOutputTrim)
{
    struct Case
    {
        float inputTrim, refCal, amp, expected;
    };
    for (const auto& c : { Case { -6.0f, 0.0f, 0.5f, 6.0f }, Case { -36.0f, -20.0f, 0.5f, 36.0f },
                           Case { 0.0f, 0.0f, 0.0f, 0.0f } })
    {
        LumoraProcessor q;
        setParam (q, "inputTrim", c.inputTrim);
        if (c.refCal != 0.0f)
        {
            setParam (q, "refCal", 1.0f);
            q.refCalInDb.store (c.refCal);
        }
        q.prepareToPlay (48000.0, 512);
        long long at = 0;
        runSine (q, 0.2, 1000.0, c.amp, 512, at);
        q.startLoudnessMatch();
        runSine (q, 3.05, 1000.0, c.amp, 512, at);
        pumpMessages();
        EXPECT_NEAR (param (q, "outputTrim"), c.expected, 0.1f) << c.inputTrim;
        EXPECT_EQ (q.measState.load(), 0);
    }
}

TEST_F (Measuring, BypassCancelsARunningMeasurement)
{
    prepare();
    play (0.2);
    p.startLoudnessMatch();
    setParam (p, "inputTrim", -6.0f);
    play (1.0);
    setParam (p, "bypass", 1.0f);
    play (0.1);
    EXPECT_EQ (p.measState.load(), 0);
    setParam (p, "bypass", 0.0f);
    play (3.0);
    pumpMessages();
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);
}

TEST_F (Measuring, AResultCancelledByBypassIsNeverApplied)
{
    prepare();
    setParam (p, "inputTrim", -6.0f);
    play (0.2);

    // Finished, then bypassed before the message thread takes the result.
    p.startLoudnessMatch();
    play (3.05);
    ASSERT_EQ (p.measState.load(), 2);
    setParam (p, "bypass", 1.0f);
    play (0.02);
    p.finalizeMeasurement();
    pumpMessages();
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);

    // Taken, then bypassed while the result is still on its way to the parameter.
    setParam (p, "bypass", 0.0f);
    play (0.05);
    p.startLoudnessMatch();
    play (3.05);
    ASSERT_EQ (p.measState.load(), 2);
    p.finalizeMeasurement();
    setParam (p, "bypass", 1.0f);
    play (0.02);
    pumpMessages();
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);
}

TEST_F (Measuring, AStartDuringAMeasurementIsIgnored)
{
    prepare();
    p.startRMSCal();
    p.startLoudnessMatch();
    EXPECT_EQ (p.measKind, 1);
    p.cancelMeasurement();
    EXPECT_EQ (p.measState.load(), 0);
}
