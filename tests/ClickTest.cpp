#include "ProcessorTestUtils.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <utility>

using namespace lumora_test;

namespace
{
constexpr double rate = 48000.0;
constexpr double toneHz = 110.0;
constexpr int block = 256;
constexpr int toggleEvery = 4800; // 100 ms
constexpr int firstToggle = 14400;
constexpr int toggles = 9;

struct ClickCase
{
    const char* id;
    float first, second;
    std::vector<std::pair<const char*, float>> settings;
};

// A quiet 110 Hz tone through the processor while the parameter flips between its two values every
// 100 ms; the changes arrive between blocks on the message thread, whose loop runs now and then.
std::vector<float> toggledTone (const ClickCase& c)
{
    LumoraProcessor p;
    for (const auto& [id, value] : c.settings)
        setParam (p, id, value);
    setParam (p, c.id, c.first);
    p.prepareToPlay (rate, block);

    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    const int total = firstToggle + (toggles + 1) * toggleEvery;
    int done = 0;
    for (int pos = 0; pos < total; pos += block)
    {
        if (done < toggles && pos >= firstToggle + done * toggleEvery)
            setParam (p, c.id, ++done % 2 == 1 ? c.second : c.first);
        fillSine (b, toneHz, 0.05f, rate, pos);
        p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
        juce::dispatchNextMessageOnSystemQueue (true);
    }
    return out;
}
} // namespace

// The click measure: the largest one-sample step over the local peak. A clean 110 Hz tone gives
// 2 pi 110 / 48000 = 0.0144; every automated move must stay close to that.
TEST (Clicks, AutomatedMovesNeverStepTheWaveform)
{
    const std::vector<ClickCase> cases {
        { "polarity", 0.0f, 1.0f, {} },
        { "bypass", 0.0f, 1.0f, {} },
        { "hpfStep", 0.0f, 330.0f, {} },
        { "lpfStep", 24000.0f, 3900.0f, {} },
        { "lfGain", -16.0f, 16.0f, {} },
        { "lmfGain", -16.0f, 16.0f, { { "lmfFreq", 95.0f } } },
        { "hmfGain", -16.0f, 16.0f, { { "hmfFreq", 600.0f } } },
        { "hfGain", -16.0f, 16.0f, { { "hfStep", 3300.0f } } },
        { "lmfFreq", 40.0f, 1200.0f, { { "lmfGain", 12.0f } } },
        { "eqOn", 1.0f, 0.0f, { { "lmfGain", 12.0f }, { "lmfFreq", 95.0f } } },
        { "msStereoMode", 1.0f, 0.0f, {} },
        { "mode", 0.0f, 1.0f, { { "driveMic", 30.0f } } },
        { "inputTrim", -12.0f, 12.0f, {} },
        { "outputTrim", -12.0f, 6.0f, {} },
    };

    const int period = (int) (rate / toneHz);
    for (const auto& c : cases)
    {
        const auto out = toggledTone (c);
        EXPECT_LE (velkon::test::largestStepOverLocalPeak (out, firstToggle - block, period), 0.05) << c.id;
    }
}

// The band designs still land where the knobs say once the glide is over.
TEST (Clicks, GlidesEndOnTheDesign)
{
    LumoraProcessor glided, designed;
    for (auto* p : { &glided, &designed })
    {
        setParam (*p, "clipper", 0.0f);
        setParam (*p, "lmfFreq", 1000.0f);
    }
    setParam (designed, "lmfGain", 12.0f);
    long long pos = 0, designedPos = 0;
    for (auto* p : { &glided, &designed })
        p->prepareToPlay (rate, block);
    runSine (glided, 0.1, 1000.0, 0.1f, block, pos);
    setParam (glided, "lmfGain", 12.0f);
    const auto out = runSine (glided, 0.2, 1000.0, 0.1f, block, pos);
    const auto ref = runSine (designed, 0.3, 1000.0, 0.1f, block, designedPos);

    // The last 100 ms of both: the glided band sounds like one designed so from the start.
    const int n = 4800;
    const double glidedLevel = velkon::test::toneAmplitude (out.data() + out.size() - n, n, 1000.0, rate);
    const double designedLevel = velkon::test::toneAmplitude (ref.data() + ref.size() - n, n, 1000.0, rate);
    EXPECT_NEAR (20.0 * std::log10 (glidedLevel / designedLevel), 0.0, 0.001);
    EXPECT_GT (20.0 * std::log10 (glidedLevel / 0.1), 8.0);
}

// A gain that moves must stay between what the settings at either end give. The input trim and the
// gain that undoes it (unity gain after the modelling stage, unity-to-clip drive before the clipper)
// ramp in decibels and in step with the signal they meet; linear ramps of the two multiplied to
// +60 dB halfway, and a filter between them held the louder signal's tail while the compensation
// rose. Measured: at most 1.044 times the louder end (the clipper's own settling).
TEST (Clicks, MovingGainsNeverOvershootTheirEnds)
{
    struct Move
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        const char* id;
        float from, to;
    };
    const std::vector<std::pair<const char*, float>> hot { { "clipper", 2.0f }, { "clipperDrive", 36.0f },
                                                           { "input", 1.0f },   { "driveLine", 100.0f } };
    const std::vector<std::pair<const char*, float>> unity { { "unityGain", 1.0f } };
    const std::vector<std::pair<const char*, float>> unityX4 { { "unityGain", 1.0f }, { "oversample", 2.0f },
                                                               { "clipper", 0.0f } };
    const std::vector<std::pair<const char*, float>> unityToClip { { "unityGain", 1.0f }, { "unityToClip", 1.0f },
                                                                   { "clipper", 2.0f },  { "oversample", 2.0f },
                                                                   { "input", 1.0f },    { "driveLine", 100.0f } };
    const Move moves[] = {
        { "unity gain, trim up", unity, "inputTrim", -36.0f, 36.0f },
        { "unity gain, trim down", unity, "inputTrim", 36.0f, -36.0f },
        { "unity gain at x4 without clipper, trim up", unityX4, "inputTrim", -36.0f, 36.0f },
        { "unity gain at x4 without clipper, trim down", unityX4, "inputTrim", 36.0f, -36.0f },
        { "unity to clip, trim up", unityToClip, "inputTrim", -36.0f, 36.0f },
        { "unity to clip, trim down", unityToClip, "inputTrim", 36.0f, -36.0f },
        { "hot, trim up", hot, "inputTrim", -36.0f, 36.0f },
        { "hot, output trim up", hot, "outputTrim", -36.0f, 36.0f },
        { "hot, clipper drive down", hot, "clipperDrive", 36.0f, -36.0f },
        { "hot, clipper drive up", hot, "clipperDrive", -36.0f, 36.0f },
        { "hot, line drive up", hot, "driveLine", 0.0f, 100.0f },
        { "hot, low shelf up", hot, "lfGain", -16.0f, 16.0f },
        { "hot, low-mid gain up", hot, "lmfGain", -16.0f, 16.0f },
        { "hot, high shelf up", hot, "hfGain", -16.0f, 16.0f },
    };
    const float margin = 1.06f;
    for (const auto& m : moves)
    {
        LumoraProcessor p;
        for (const auto& [id, value] : m.settings)
            setParam (p, id, value);
        setParam (p, m.id, m.from);
        p.prepareToPlay (rate, block);

        long long pos = 0;
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        const auto peakOver = [&] (double seconds)
        {
            float peak = 0.0f;
            for (int done = 0; done < (int) (seconds * rate); done += block)
            {
                fillSine (b, 997.0, 0.5f, rate, pos);
                pos += block;
                p.processBlock (b, midi);
                peak = std::max (peak, b.getMagnitude (0, block));
                while (juce::dispatchNextMessageOnSystemQueue (true))
                {
                }
            }
            return peak;
        };

        peakOver (1.0);
        const float before = peakOver (0.5);
        setParam (p, m.id, m.to);
        const float moving = peakOver (0.1);
        peakOver (1.0);
        const float after = peakOver (0.5);
        EXPECT_LE (moving, margin * std::max (before, after))
            << m.name << ": held " << before << " and " << after << ", moving " << moving;
    }
}
