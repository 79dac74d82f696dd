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
// rose. The neural models hold such a tail themselves, for as long as they remember their input, so
// the compensation rises only after that; one that rose at once gave 105 times the louder end after
// a drop of 72 dB, 1.5 times after 24 dB. At 44.1 kHz the clipper drive that follows the trim met
// the signal before the resampler had passed it on (1.8 times). Measured: at most 1.044 times the
// louder end (the oversampler's share of that lead), 1.017 through the modelling stage.
TEST (Clicks, MovingGainsNeverOvershootTheirEnds)
{
    struct Move
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        const char* id;
        float from, to;
        double sampleRate = rate;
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
        { "unity to clip at 44.1 kHz, trim down", unityToClip, "inputTrim", 36.0f, -36.0f, 44100.0 },
        { "unity to clip at 44.1 kHz, trim up", unityToClip, "inputTrim", -36.0f, 36.0f, 44100.0 },
        { "hot, trim up", hot, "inputTrim", -36.0f, 36.0f },
        { "hot, output trim up", hot, "outputTrim", -36.0f, 36.0f },
        { "hot, clipper drive down", hot, "clipperDrive", 36.0f, -36.0f },
        { "hot, clipper drive up", hot, "clipperDrive", -36.0f, 36.0f },
        { "hot, line drive up", hot, "driveLine", 0.0f, 100.0f },
        { "hot, low shelf up", hot, "lfGain", -16.0f, 16.0f },
        { "hot, low-mid gain up", hot, "lmfGain", -16.0f, 16.0f },
        { "hot, high shelf up", hot, "hfGain", -16.0f, 16.0f },
    };
    // The neural models remember their input: for a while after a trim drop they still play the
    // louder past, which a compensation that rose at once would raise by as much as the drop.
    const std::pair<const char*, std::vector<std::pair<const char*, float>>> models[] = {
        { "tables", { { "mode", 0.0f } } },
        { "Hybrid-", { { "mode", 1.0f }, { "hybridMode", 0.0f } } },
        { "Hybrid+", { { "mode", 1.0f }, { "hybridMode", 1.0f } } },
        { "Professional", { { "mode", 1.0f }, { "hybridMode", 2.0f } } },
        { "v1.0", { { "mode", 1.0f }, { "v10Mode", 1.0f } } },
        { "Hybrid- at x4", { { "mode", 1.0f }, { "hybridMode", 0.0f }, { "oversample", 2.0f } } },
        { "Professional at x2", { { "mode", 1.0f }, { "hybridMode", 2.0f }, { "oversample", 1.0f } } },
    };
    std::vector<Move> all (std::begin (moves), std::end (moves));
    for (const auto& [model, settings] : models)
        for (const float range : { 36.0f, 12.0f, 6.0f })
            for (const float sign : { 1.0f, -1.0f })
            {
                auto s = settings;
                s.insert (s.end(), { { "driveMic", 100.0f }, { "unityGain", 1.0f } });
                all.push_back ({ model, s, "inputTrim", sign * range, -sign * range });
            }

    const float margin = 1.06f;
    for (const auto& m : all)
    {
        LumoraProcessor p;
        for (const auto& [id, value] : m.settings)
            setParam (p, id, value);
        setParam (p, m.id, m.from);
        p.prepareToPlay (m.sampleRate, block);

        long long pos = 0;
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        const auto peakOver = [&] (double seconds)
        {
            float peak = 0.0f;
            for (int done = 0; done < (int) (seconds * m.sampleRate); done += block)
            {
                fillSine (b, 997.0, 0.5f, m.sampleRate, pos);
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
        // The engine the mode asks for is loaded and running before the move.
        if (param (p, "mode") > 0.5f)
            ASSERT_TRUE (p.gpuLogStats.neuralGate.load()
                         && p.gpuLogStats.engineSizeRun.load() == (int) param (p, "hybridMode")
                         && p.gpuLogStats.v10Ran.load() == (param (p, "v10Mode") > 0.5f))
                << m.name;
        const float before = peakOver (0.5);
        setParam (p, m.id, m.to);
        const float moving = peakOver (2.0);
        peakOver (1.0);
        const float after = peakOver (0.5);
        EXPECT_LE (moving, margin * std::max (before, after))
            << m.name << " " << m.from << " to " << m.to << ": held " << before << " and " << after
            << ", moving " << moving;
    }
}

// A small trim move with unity gain: the output dips while the modelling stage still remembers the
// louder input, then comes back to the level the new trim gives, over a ramp rather than a step.
// The rise waits for the model's memory (receptive field and conditioning envelope, or the
// recurrent state's settling; the static tables have none), then takes a few tens of milliseconds.
// Switching unity gain off changes nothing the stage hears, so the level follows at once.
TEST (Clicks, SmallTrimMovesWithUnityGainSettleOnceTheModelForgets)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        const char* id;
        float from, to;
        double memorySeconds;
        bool sameLevel;
    };
    const std::vector<Case> cases {
        { "tables", { { "mode", 0.0f } }, "inputTrim", 0.0f, -6.0f, 0.0, true },
        { "Hybrid-", { { "mode", 1.0f }, { "hybridMode", 0.0f } }, "inputTrim", 0.0f, -6.0f, 1.067, true },
        { "Hybrid+", { { "mode", 1.0f }, { "hybridMode", 1.0f } }, "inputTrim", 0.0f, -6.0f, 1.195, true },
        { "Professional", { { "mode", 1.0f }, { "hybridMode", 2.0f } }, "inputTrim", 0.0f, -6.0f, 1.2, true },
        { "v1.0", { { "mode", 1.0f }, { "v10Mode", 1.0f } }, "inputTrim", 0.0f, -6.0f, 1.067, true },
        { "Hybrid+, unity gain off", { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "inputTrim", 6.0f } },
          "unityGain", 1.0f, 0.0f, 0.0, false },
        { "Professional, unity gain off", { { "mode", 1.0f }, { "hybridMode", 2.0f }, { "inputTrim", 6.0f } },
          "unityGain", 1.0f, 0.0f, 0.0, false },
    };
    const int period = (int) (rate / toneHz);
    for (const auto& c : cases)
    {
        LumoraProcessor p;
        for (const auto& [id, value] : c.settings)
            setParam (p, id, value);
        setParam (p, "driveMic", 100.0f);
        setParam (p, "unityGain", 1.0f);
        p.prepareToPlay (rate, block);

        std::vector<float> out;
        juce::AudioBuffer<float> b (2, block);
        juce::MidiBuffer midi;
        long long pos = 0;
        const auto play = [&] (double seconds, float from, float to)
        {
            const int blocks = (int) (seconds * rate) / block;
            for (int k = 0; k < blocks; ++k, pos += block)
            {
                setParam (p, c.id, from + (to - from) * (float) (k + 1) / (float) blocks);
                fillSine (b, toneHz, 0.25f, rate, pos);
                p.processBlock (b, midi);
                out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
                while (juce::dispatchNextMessageOnSystemQueue (true))
                {
                }
            }
        };
        play (1.5, c.from, c.from);
        const size_t moveStart = out.size();
        play (0.1, c.from, c.to);
        const size_t moveEnd = out.size();
        play (2.0, c.to, c.to);

        const auto peakFrom = [&] (size_t i)
        {
            float peak = 0.0f;
            for (size_t j = i; j < i + (size_t) period && j < out.size(); ++j)
                peak = std::max (peak, std::abs (out[j]));
            return peak;
        };
        const float before = peakFrom (moveStart - (size_t) period);
        const float after = peakFrom (out.size() - (size_t) period);
        size_t settled = moveEnd;
        for (size_t i = moveEnd; i + (size_t) period < out.size(); ++i)
            if (std::abs (20.0 * std::log10 (peakFrom (i) / after)) > 0.1)
                settled = i + 1;
        const double settleSeconds = (double) (settled - moveEnd) / rate;

        if (c.sameLevel)
            EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 0.1) << c.name;
        EXPECT_LE (settleSeconds, c.memorySeconds + 0.06) << c.name;
        EXPECT_LE (velkon::test::largestStepOverLocalPeak (out, moveStart - (size_t) period, period), 0.05) << c.name;
    }
}
