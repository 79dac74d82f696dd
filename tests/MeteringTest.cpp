/*
 * Feeds generated audio through LumoraProcessor and reads back its level meters, its analyser
 * rings and the results of its timed measurements. A measurement moves measState from 1 while it
 * collects to 2 when the audio side has finished; settle is then awaited before the resulting
 * parameter is read. Time is counted in processed samples, so a test advances it by playing more
 * audio, and the running position keeps the sine continuous from one call to the next. Bypass or
 * cancelMeasurement brings the state back to 0.
 */
#include "ProcessorTestUtils.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

using namespace lumora_test;

TEST (Metering, FullScaleSineReadsZeroDbAndPeakFallsTwentyDbPerSecond)
{
    LumoraProcessor p;
    // With full-scale peaks going through, the output meter is held to the same 0 dB as the input
    // meter, so the clipper parameter is set to 0.
    setParam (p, "clipper", 0.0f);
    p.prepareToPlay (48000.0, 480);
    long long pos = 0;
    runSine (p, 1.0, 1000.0, 1.0f, 480, pos);
    for (auto* m : { &p.inputMeter, &p.outputMeter })
        for (int c = 0; c < 2; ++c)
        {
            // A full-scale sine has a plain RMS of -3.01 dB, yet 0 is expected here: the RMS meter
            // is referred to a sine, so that RMS and peak agree on one.
            EXPECT_NEAR (m->rmsDb[c].load(), 0.0f, 0.1f);
            EXPECT_NEAR (m->peakDb[c].load(), 0.0f, 0.05f);
        }

    // 24000 samples are half a second at 48 kHz. At 20 dB per second the peak drops to -10 dB, and
    // the second half brings it to -20 dB.
    runConstant (p, 24000, 480, 0.0f);
    EXPECT_NEAR (p.inputMeter.peakDb[0].load(), -10.0f, 0.1f);
    runConstant (p, 24000, 480, 0.0f);
    EXPECT_NEAR (p.inputMeter.peakDb[0].load(), -20.0f, 0.1f);
    EXPECT_NEAR (p.outputMeter.peakDb[1].load(), -20.0f, 0.1f);
    // RMS with a 0.1 s time constant: 1 s later it is far down.
    EXPECT_LT (p.inputMeter.rmsDb[0].load(), -40.0f);
}

// After the signal stops, the mean square decays as exp(-t / 0.1 s): 4.34 dB per tenth of a second.
TEST (Metering, RmsFallsWithATenthOfASecondTimeConstant)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 480);
    long long pos = 0;
    // One second is ten time constants, so the mean square has settled before its level is taken
    // as the start.
    runSine (p, 1.0, 1000.0, 1.0f, 480, pos);
    const float start = p.inputMeter.rmsDb[0].load();
    ASSERT_NEAR (start, 0.0f, 0.1f);

    const float perTimeConstant = (float) (10.0 * std::log10 (std::exp (1.0)));
    for (const int tenths : { 1, 3 })
    {
        // The steps add up: 4800 samples reach 0.1 s, and a further 9600 reach 0.3 s. Both levels
        // are compared with the same start, giving falls of about 4.34 and 13.03 dB.
        runConstant (p, tenths == 1 ? 4800 : 9600, 480, 0.0f);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (p.inputMeter.rmsDb[c].load() - start, -perTimeConstant * (float) tenths, 0.1f)
                << tenths << " tenths, channel " << c;
    }
}

// The rings take the first channel, the second, or their mean; the post ring is the pre ring
// through the equaliser, here a +12 dB peak centred on the tone.
TEST (Metering, AnalyserRingsTakeTheChosenSourceBeforeAndAfterTheEqualiser)
{
    struct Case
    {
        int source;
        double amplitude;
    };
    // Different levels on the channels tell the sources apart: 0.2 on the first, 0.1 on the second
    // and (0.2 + 0.1) / 2 = 0.15 for the mean.
    for (const auto& c : { Case { 0, 0.2 }, Case { 1, 0.1 }, Case { 2, 0.15 } })
    {
        LumoraProcessor p;
        for (const auto& [id, v] : { std::pair { "msStereoMode", 0.0f }, { "stereoLink", 1.0f }, { "digitalF", 1.0f },
                                     { "digitalQ", 1.0f }, { "digitalG", 1.0f }, { "lmfFreq", 1000.0f },
                                     { "lmfQ", 0.5f }, { "lmfGain", 12.0f } })
            setParam (p, id, v);
        p.prepareToPlay (48000.0, 480);
        p.fftCaptureOn.store (true);
        p.fftSource.store (c.source);

        juce::AudioBuffer<float> b (2, 480);
        juce::MidiBuffer midi;
        for (long long pos = 0; pos < 48000; pos += 480)
        {
            fillSine (b, 1000.0, 1.0f, 48000.0, pos);
            b.applyGain (0, 0, 480, 0.2f);
            b.applyGain (1, 0, 480, 0.1f);
            p.processBlock (b, midi);
        }
        // The last 4800 samples hold exactly 100 periods of the tone, and come after most of a
        // second of audio in which the filter has settled.
        std::vector<float> pre (4800), post (4800);
        p.getFFTRingSamples (pre.data(), 4800);
        p.getFFTPostEQRingSamples (post.data(), 4800);
        const double preAmp = velkon::test::toneAmplitude (pre.data(), 4800, 1000.0, 48000.0);
        const double postAmp = velkon::test::toneAmplitude (post.data(), 4800, 1000.0, 48000.0);
        EXPECT_NEAR (preAmp, c.amplitude, 1e-3) << "source " << c.source;
        // Taking the ratio of the two rings leaves the source level out, so the same 12 dB is
        // expected for all three sources.
        EXPECT_NEAR (20.0 * std::log10 (postAmp / preAmp), 12.0, 0.1) << "source " << c.source;
    }
}

// The combined view shows the whole signal, (L + R) / 2, in both stereo modes: in M/S that is the
// mid channel itself, not the mean of mid and side (which would be half the left channel). The
// single views show left and right, or mid and side.
TEST (Metering, AnalyserSourcesInBothStereoModes)
{
    struct Signal
    {
        const char* name;
        float left, right;
    };
    for (const bool midSide : { false, true })
        for (const auto& signal : { Signal { "left only", 0.5f, 0.0f }, Signal { "right only", 0.0f, 0.5f },
                                    Signal { "centred", 0.5f, 0.5f } })
        {
            // The side of a right-only signal is negative; the absolute value is taken because the
            // measured amplitude has no sign. Right only tells a correct combined view from the
            // mean of mid and side, 0.25 against 0, and centred does too, 0.5 against 0.25. Left
            // only gives 0.25 either way.
            const double sum = 0.5 * (signal.left + signal.right), difference = 0.5 * std::abs (signal.left - signal.right);
            const double expected[3] { midSide ? sum : signal.left, midSide ? difference : signal.right, sum };
            for (int source = 0; source < 3; ++source)
            {
                // A new processor for each source, so the ring cannot still hold audio captured
                // from another one.
                LumoraProcessor p;
                setParam (p, "msStereoMode", midSide ? 1.0f : 0.0f);
                p.prepareToPlay (48000.0, 480);
                p.fftCaptureOn.store (true);
                p.fftSource.store (source);

                juce::AudioBuffer<float> b (2, 480);
                juce::MidiBuffer midi;
                for (long long pos = 0; pos < 48000; pos += 480)
                {
                    fillSine (b, 996.0, 1.0f, 48000.0, pos);
                    b.applyGain (0, 0, 480, signal.left);
                    b.applyGain (1, 0, 480, signal.right);
                    p.processBlock (b, midi);
                }
                std::vector<float> pre (4800);
                p.getFFTRingSamples (pre.data(), 4800);
                EXPECT_NEAR (velkon::test::toneAmplitude (pre.data(), 4800, 996.0, 48000.0), expected[source], 1e-3)
                    << (midSide ? "M/S, " : "L/R, ") << signal.name << ", source " << source;
            }
        }
}

TEST (Metering, AnalyserRingsHoldTheNewestSamplesOldestFirst)
{
    LumoraProcessor p;
    setParam (p, "msStereoMode", 0.0f);
    p.prepareToPlay (48000.0, 512);
    // Filled with ones so that the zeros expected from an unused ring must really have been
    // written by the call.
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
            // A ramp that repeats every 1000 samples gives neighbouring samples different values,
            // so a shift by one sample shows. The first channel stays silent, which exposes a read
            // from the wrong source.
            b.setSample (1, i, (float) ((k * 512 + i) % 1000) * 1e-4f);
        }
        p.processBlock (b, midi);
    }
    p.getFFTRingSamples (got.data(), 4096);
    // 40 blocks of 512 end at sample 20479. The oldest of the 4096 returned is therefore sample
    // 16384, with the value 0.0384, and the newest has 0.0479.
    const int last = 40 * 512 - 1;
    for (int i = 0; i < 4096; ++i)
        ASSERT_FLOAT_EQ (got[(size_t) i], (float) ((last - 4095 + i) % 1000) * 1e-4f) << i;
    p.getFFTPostEQRingSamples (got.data(), 4096);
    // The newest sample must be the same one as in the pre ring, so the post ring may not lag
    // behind. The tolerance is for the arithmetic of the equaliser.
    EXPECT_NEAR (got[4095], (float) (last % 1000) * 1e-4f, 1e-6f);
}

namespace
{
// A processor warmed up past its first fade-in, a sine running through it.
struct Measuring : ::testing::Test
{
    LumoraProcessor p;
    // Sample position shared by the calls within a test. The fixture is built anew for each test,
    // so it starts at 0 together with a fresh processor.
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
    // Slightly more than the three seconds a measurement collects, so that it is complete when the
    // call returns.
    play (3.05);
    EXPECT_EQ (p.measState.load(), 2);
    ASSERT_TRUE (settle (p));
    // A sine of amplitude 0.5 reads -6 dB on a scale where full scale is 0, so a trim of -12 dB
    // brings it to -18 dB.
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
    ASSERT_TRUE (settle (p));
    EXPECT_NEAR (p.refCalInDb.load(), -12.0f, 0.1f);
    // With refCal on, the result goes to the calibration offset and the user's trim stays as it
    // was. The gain target still takes the offset in, as the linear factor 0.251.
    EXPECT_EQ (param (p, "inputTrim"), 0.0f);
    EXPECT_NEAR (p.inputGainTarget.load(), std::pow (10.0f, -12.0f / 20.0f), 1e-3f);
}

TEST_F (Measuring, LoudnessMatchSetsOutputTrim)
{
    struct Case
    {
        float inputTrim, refCal, amp, expected;
    };
    // The trim found undoes the input trim: -6 dB asks for +6 dB. In the second row the
    // calibration of -20 dB does not add to the expected 36 dB. The last row is silence, where the
    // trim must stay at 0.
    for (const auto& c : { Case { -6.0f, 0.0f, 0.5f, 6.0f }, Case { -36.0f, -20.0f, 0.5f, 36.0f },
                           Case { 0.0f, 0.0f, 0.0f, 0.0f } })
    {
        LumoraProcessor q;
        setParam (q, "clipper", 0.0f);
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
        ASSERT_TRUE (settle (q));
        EXPECT_NEAR (param (q, "outputTrim"), c.expected, 0.1f) << c.inputTrim;
        // The loudness match ends the sequence, unlike the input calibration, which starts another
        // measurement.
        EXPECT_EQ (q.measState.load(), 0);
    }
}

TEST (Measurement, CollectsThreeSecondsOfAudio)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        const int block = (int) rate / 100;
        LumoraProcessor p;
        p.prepareToPlay (rate, block);
        long long pos = 0;
        runSine (p, 0.2, 1000.0, 0.5f, block, pos);
        p.startRMSCal();
        // 2.98 s is just short of the full length and must leave the state at 1; 0.03 s more makes
        // 3.01 s and completes it. Running this at two rates shows that the length is in seconds
        // and not a fixed number of samples.
        runSine (p, 2.98, 1000.0, 0.5f, block, pos);
        EXPECT_EQ (p.measState.load(), 1) << rate;
        runSine (p, 0.03, 1000.0, 0.5f, block, pos);
        EXPECT_EQ (p.measState.load(), 2) << rate;
    }
}

namespace
{
// Power gain of the loudness weighting at hz: a +4 dB high shelf at 1500 Hz (Q 0.7071) and a
// second-order high-pass at 60 Hz (Q 0.5), both bilinear, so each analogue prototype is read at
// its warped frequency.
double weightingPower (double hz, double rate)
{
    const double pi = juce::MathConstants<double>::pi;
    // The bilinear transform maps frequency through a tangent, so the ratio of tangents takes the
    // place of hz / corner in the analogue formulas.
    const auto warped = [&] (double corner) { return std::tan (pi * hz / rate) / std::tan (pi * corner / rate); };
    const double a = std::pow (10.0, 4.0 / 40.0), qShelf = 0.707107, w2 = std::pow (warped (1500.0), 2.0);
    const double shelf = a * a * (std::pow (a * w2 - 1.0, 2.0) + a * w2 / (qShelf * qShelf))
                         / (std::pow (w2 - a, 2.0) + a * w2 / (qShelf * qShelf));
    const double h2 = std::pow (warped (60.0), 2.0), qPass = 0.5;
    // With Q 0.5 this equals (h2 / (1 + h2))^2. At 25 Hz h2 is about 0.174 and the result about
    // 0.022, or -16.6 dB.
    const double highPass = h2 * h2 / (std::pow (1.0 - h2, 2.0) + h2 / (qPass * qPass));
    return shelf * highPass;
}
} // namespace

// Deep bass that the road's high-pass removes barely counts in the weighted levels, so the match
// is far from the unweighted 12 dB; the output is read before the output trim, so the trim set
// beforehand does not enter the result.
TEST_F (Measuring, LoudnessMatchWeighsBothSidesBeforeTheOutputTrim)
{
    setParam (p, "clipper", 0.0f);
    setParam (p, "msStereoMode", 0.0f);
    setParam (p, "hpfStep", 330.0f);
    setParam (p, "outputTrim", 5.0f);
    prepare();

    const double rate = 48000.0, bass = 0.4, treble = 0.1, twoPi = 2.0 * juce::MathConstants<double>::pi;
    juce::AudioBuffer<float> b (2, 480);
    juce::MidiBuffer midi;
    std::vector<float> out;
    const auto run = [&] (int blocks) {
        for (int k = 0; k < blocks; ++k, pos += 480)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                {
                    const double t = (double) (pos + i) / rate;
                    const double x = bass * std::sin (twoPi * 25.0 * t) + treble * std::sin (twoPi * 4000.0 * t);
                    b.setSample (c, i, (float) x);
                }
            p.processBlock (b, midi);
            out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 480);
        }
    };
    run (50);
    // The first half second lets the filters settle. Output is then collected afresh, so that it
    // covers the same audio as the measurement.
    p.startLoudnessMatch();
    out.clear();
    run (305);
    ASSERT_EQ (p.measState.load(), 2);
    ASSERT_TRUE (settle (p));

    // The captured blocks have passed the 5 dB output trim, so it is divided out to get the level
    // in front of it.
    const double trim = std::pow (10.0, 5.0 / 20.0);
    // 144000 samples are three seconds, a whole number of periods of both tones: 75 of the bass
    // and 12000 of the treble.
    const double outBass = velkon::test::toneAmplitude (out.data(), 144000, 25.0, rate) / trim;
    const double outTreble = velkon::test::toneAmplitude (out.data(), 144000, 4000.0, rate) / trim;
    // The powers of two different tones add. The factor of one half for a sine is left out on both
    // sides because it cancels in the ratio.
    const double in = bass * bass * weightingPower (25.0, rate) + treble * treble * weightingPower (4000.0, rate);
    const double weightedOut = outBass * outBass * weightingPower (25.0, rate)
                               + outTreble * outTreble * weightingPower (4000.0, rate);
    EXPECT_NEAR (param (p, "outputTrim"), 10.0 * std::log10 (in / weightedOut), 0.05);
}

TEST_F (Measuring, BypassCancelsARunningMeasurement)
{
    prepare();
    play (0.2);
    p.startLoudnessMatch();
    // Makes a completed match visible: it would move the output trim away from 0, so the final
    // check can tell cancelled from finished.
    setParam (p, "inputTrim", -6.0f);
    play (1.0);
    setParam (p, "bypass", 1.0f);
    play (0.1);
    EXPECT_EQ (p.measState.load(), 0);
    setParam (p, "bypass", 0.0f);
    // Together with the second played before the bypass this exceeds three seconds, so a
    // measurement that was merely paused would complete here.
    play (3.0);
    ASSERT_TRUE (settle (p));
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
    // Called once the bypass has been processed, so it must find no result to apply.
    p.finalizeMeasurement();
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);

    // Taken, then bypassed while the result is still on its way to the parameter.
    setParam (p, "bypass", 0.0f);
    play (0.05);
    p.startLoudnessMatch();
    play (3.05);
    ASSERT_EQ (p.measState.load(), 2);
    // The order is the point: the result is taken first and the bypass comes before settle, so a
    // value already under way has to be dropped as well.
    p.finalizeMeasurement();
    setParam (p, "bypass", 1.0f);
    play (0.02);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (param (p, "outputTrim"), 0.0f);
}

TEST_F (Measuring, AStartDuringAMeasurementIsIgnored)
{
    prepare();
    p.startRMSCal();
    p.startLoudnessMatch();
    // Kind 1 is the input calibration and 2 the loudness match, so the second start must not
    // replace the kind. No audio is played, which also shows that cancelMeasurement resets the
    // state by itself.
    EXPECT_EQ (p.measKind, 1);
    p.cancelMeasurement();
    EXPECT_EQ (p.measState.load(), 0);
}
