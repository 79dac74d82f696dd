/*
 * Sets parameters on a live processor and checks when and how the change reaches the sound. A
 * change made on the test's own thread is expected in the designs and gains right away, while one
 * made on a worker thread stays pending until settle has run. Some tests read the processor's
 * public state, such as the EQ response, the clip gain and the crossfade request; others render
 * audio block by block and measure the fades. A sine is carried over several renders through a
 * shared position, so that a jump in the output comes from the processor and not from the test
 * tone.
 */
#include "ProcessorTestUtils.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumora_test;

namespace
{
// Counts the band designs, wherever they are asked for.
struct CountingProcessor : LumoraProcessor
{
    void refreshEQBand (int band) override
    {
        // The base call below is still made, so the band is really designed and the count merely
        // observes it.
        ++refreshes[band];
        LumoraProcessor::refreshEQBand (band);
    }
    // Indexed directly by band number, so bands must stay within 0 to 5. Atomic, because a design
    // may be asked for on one thread and the count read on another.
    std::atomic<int> refreshes[6] {};
};

float responseDb (const LumoraProcessor& p, int ch, float hz)
{
    // Reads the designed response, not audio, so no block has to be processed first. Channel 0 is
    // side A and channel 1 is side B.
    return velkon::CookbookEQ::evalResponseDb (p.eq.snapshotResponse (ch), hz);
}

void onWorker (const std::function<void()>& f)
{
    // Joined before returning, so the set is complete when the caller looks; what has not changed
    // by then was deferred, not merely late.
    std::thread t (f);
    t.join();
}
} // namespace

TEST (ParameterChanges, AutomationOffTheMessageThreadWaitsForTheMessageLoop)
{
    LumoraProcessor p;
    setParam (p, "lmfFreq", 1000.0f);
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (settle (p));
    const float before = responseDb (p, 0, 1000.0f);

    onWorker ([&] { setParam (p, "lmfGain", 8.0f); });
    // Exact equality is meant: the worker's set must leave the old design untouched and just mark
    // the band in pendingWork.
    EXPECT_EQ (responseDb (p, 0, 1000.0f), before);
    EXPECT_NE (p.pendingWork.load() & LumoraProcessor::workLmf, 0);

    ASSERT_TRUE (settle (p));
    EXPECT_GT (responseDb (p, 0, 1000.0f), before + 5.0f);

    // The same change made in the editor designs at once.
    setParam (p, "lmfGain", 0.0f);
    EXPECT_NEAR (responseDb (p, 0, 1000.0f), before, 0.01f);
}

TEST (ParameterChanges, ABurstOfAutomationDesignsTheBandOnce)
{
    CountingProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (settle (p));
    // Preparing and settling design bands as well, so the counts start again from zero here.
    for (auto& r : p.refreshes)
        r.store (0);

    onWorker ([&]
              {
                  // The values run from -8.0 to 1.9 dB. No design may happen during the burst, and
                  // a single one afterwards takes care of the hundred sets.
                  for (int i = 0; i < 100; ++i)
                      setParam (p, "hfGain", -8.0f + 0.1f * (float) i);
              });
    EXPECT_EQ (p.refreshes[5].load(), 0);
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.refreshes[5].load(), 1);
    EXPECT_EQ (p.refreshes[3].load(), 0);
}

TEST (ParameterChanges, UnityToClipDrivesTheClipperFromInputTrim)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 512);
    setParam (p, "unityGain", 1.0f);
    setParam (p, "inputTrim", -6.0f);
    // Unity gain undoes the trim: -6 dB in gives a target of 10^(6/20), about 1.995.
    EXPECT_NEAR (p.unityCompTarget.load(), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);

    setParam (p, "unityToClip", 1.0f);
    // The 6 dB now sit in clipperDrive, so the compensation target returns to 1 and the trim is
    // not made up for twice.
    EXPECT_EQ (p.unityCompTarget.load(), 1.0f);
    EXPECT_NEAR (param (p, "clipperDrive"), 6.0f, 0.01f);

    struct Case
    {
        float trim, drive;
    };
    // Keep the 20 dB case last: the checks below rely on the drive being left at -20 dB, a gain of
    // 0.1.
    for (const auto& c : { Case { -12.0f, 12.0f }, Case { 20.0f, -20.0f } })
    {
        setParam (p, "inputTrim", c.trim);
        EXPECT_NEAR (param (p, "clipperDrive"), c.drive, 0.01f) << c.trim;
    }
    // Negative drive counts only while unity-to-clip is on.
    EXPECT_NEAR (p.clipDriveGain.load(), std::pow (10.0f, -20.0f / 20.0f), 1e-4f);

    // From another thread the parameter write waits for the message thread.
    onWorker ([&] { setParam (p, "inputTrim", -3.0f); });
    EXPECT_NEAR (param (p, "clipperDrive"), -20.0f, 0.01f);
    ASSERT_TRUE (settle (p));
    EXPECT_NEAR (param (p, "clipperDrive"), 3.0f, 0.01f);

    setParam (p, "unityToClip", 0.0f);
    setParam (p, "clipperDrive", -6.0f);
    // With the link off a drive of -6 dB counts as gain 1, and compensation takes over again from
    // the trim of -3 dB, about 1.413.
    EXPECT_EQ (p.clipDriveGain.load(), 1.0f);
    EXPECT_NEAR (p.unityCompTarget.load(), std::pow (10.0f, 3.0f / 20.0f), 1e-4f);
}

TEST (ParameterChanges, BandMutesDesignTheirSideFlat)
{
    LumoraProcessor p;
    setParam (p, "stereoLink", 0.0f);
    for (const char* id : { "lmfFreq", "lmfFreqB" })
        setParam (p, id, 1000.0f);
    for (const char* id : { "lmfGain", "lmfGainB" })
        setParam (p, id, 8.0f);
    p.prepareToPlay (48000.0, 512);
    ASSERT_GT (responseDb (p, 1, 1000.0f), 5.0f);

    // Setting the flag designs nothing by itself. The forced update is what applies it, since
    // lmfGainB keeps its value of 8 dB.
    p.muteFlags[LumoraProcessor::muteLmfGainB].exchange (true);
    p.forceParameterUpdate ("lmfGainB");
    EXPECT_NEAR (responseDb (p, 1, 1000.0f), 0.0f, 0.05f);
    EXPECT_GT (responseDb (p, 0, 1000.0f), 5.0f);

    // Linked, both sides follow side A and its flag only.
    setParam (p, "stereoLink", 1.0f);
    EXPECT_GT (responseDb (p, 1, 1000.0f), 5.0f);
    p.muteFlags[LumoraProcessor::muteHpfA].exchange (true);
    setParam (p, "hpfStep", 105.0f);
    // A high pass at 105 Hz would cut 20 Hz far below -1 dB, so this passes only if the side A
    // mute holds it flat.
    EXPECT_GT (responseDb (p, 0, 20.0f), -1.0f);
}

TEST (ParameterChanges, RestoredMutesTakeEffectWithUnchangedValues)
{
    LumoraProcessor p;
    setParam (p, "clipperDrive", 6.0f);
    setParam (p, "analogExpansion", 100.0f);
    setParam (p, "lmfGain", 10.0f);
    p.prepareToPlay (48000.0, 512);
    ASSERT_NEAR (p.clipDriveGain.load(), std::pow (10.0f, 6.0f / 20.0f), 1e-4f);
    // Taken before the mutes: the expansion makes the two sides differ, and the later strict
    // comparison would fail if this spread were zero.
    const float spread = std::abs (responseDb (p, 0, 300.0f) - responseDb (p, 1, 300.0f));

    const int mask = (1 << 3) | (1 << 2);
    p.applyMuteFlagMask (mask);
    EXPECT_EQ (p.getMuteFlagMask(), mask);
    EXPECT_EQ (p.clipDriveGain.load(), 1.0f);
    EXPECT_LT (std::abs (responseDb (p, 0, 300.0f) - responseDb (p, 1, 300.0f)), spread);
    EXPECT_NEAR (responseDb (p, 0, 300.0f), responseDb (p, 1, 300.0f), 1e-3f);
}

TEST (ParameterChanges, SwitchesRequestACrossfadeAndX3FreezesUntilIt)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 512);
    runConstant (p, 4096, 512);
    ASSERT_FALSE (p.switchRequest.load());

    setParam (p, "eqOnB", 0.0f);
    EXPECT_FALSE (p.switchRequest.load()) << "linked: the right EQ switch does nothing";

    // The order matters. The drive is 40 when the x3 switch raises the request, so 40 stays in use
    // until rendered audio has carried out the crossfade, and 80 counts after that.
    setParam (p, "driveMic", 40.0f);
    setParam (p, "driveX3", 0.0f);
    EXPECT_TRUE (p.switchRequest.load());
    setParam (p, "driveMic", 80.0f);
    EXPECT_EQ (p.modellingAmounts().drive, 40.0f);
    runConstant (p, 4096, 512);
    EXPECT_EQ (p.modellingAmounts().drive, 80.0f);

    setParam (p, "x3RangeOnly", 1.0f);
    setParam (p, "driveX3", 1.0f);
    EXPECT_FALSE (p.switchRequest.load());
    EXPECT_FALSE (p.x3Frozen.load());
}

TEST (ParameterChanges, EqAndMidSideSwitchesChangeTheSoundOnlyAtSilence)
{
    struct Case
    {
        const char* id;
        float value;
    };
    for (const auto& c : { Case { "eqOn", 0.0f }, Case { "msStereoMode", 1.0f } })
    {
        LumoraProcessor p;
        setParam (p, "msStereoMode", 0.0f);
        setParam (p, "stereoLink", 0.0f);
        setParam (p, "lmfFreq", 1000.0f);
        setParam (p, "lmfGain", 12.0f);
        setParam (p, "eqOnB", 0.0f);
        p.prepareToPlay (48000.0, 64);

        // Left only, through a +12 dB boost on side A; M/S would spread it over both EQ sides.
        juce::AudioBuffer<float> b (2, 64);
        juce::MidiBuffer midi;
        long long pos = 0;
        const auto block = [&]
        {
            fillSine (b, 1000.0, 0.1f, 48000.0, pos);
            b.clear (1, 0, 64);
            p.processBlock (b, midi);
            pos += 64;
            // Settling after each block gives a new design the chance to land during the fade,
            // where a design taken in too early would show.
            EXPECT_TRUE (settle (p));
            return b.getMagnitude (0, 0, 64);
        };
        for (int k = 0; k < 60; ++k)
            block();
        const float boosted = block();
        // 0.1 boosted by 12 dB is about 0.398, so 0.3 confirms the boost is there before the
        // switch.
        ASSERT_GT (boosted, 0.3f);

        setParam (p, c.id, c.value);
        // Every fade-out block, scaled back by its fade gain, still carries the boost.
        for (int k = 0; k < 14; ++k)
        {
            // The fade lasts 960 samples, and 14 blocks of 64 make 896, so the last one starts at
            // 1 - 832/960 = 0.133 and the division stays well away from zero.
            const float gainAtStart = 1.0f - (float) (k * 64) / 960.0f;
            const float peak = block();
            EXPECT_GT (peak / gainAtStart, 0.9f * boosted) << c.id << " block " << k;
        }
        for (int k = 0; k < 200; ++k)
            block();
        EXPECT_LT (block(), 0.8f * boosted) << c.id;
    }
}

TEST (ParameterChanges, AStalledMessageThreadNeverKeepsTheRoadSilent)
{
    LumoraProcessor p;
    setParam (p, "clipper", 0.0f);
    p.prepareToPlay (48000.0, 64);
    long long pos = 0;
    runSine (p, 2048.0 / 48000.0, 1000.0, 0.5f, 64, pos);
    // The EQ switch waits at silence for the message thread, which never runs here.
    setParam (p, "eqOn", 0.0f);
    const auto out = runSine (p, 0.5, 1000.0, 0.5f, 64, pos);
    const auto loud = [] (float v) { return std::abs (v) > 0.0f; };
    // The range starts after the 960 samples of fade-out and must be exactly zero.
    EXPECT_TRUE (std::none_of (out.begin() + 1000, out.begin() + 4000, loud));
    float lastPeak = 0.0f;
    for (auto it = out.end() - 480; it != out.end(); ++it)
        lastPeak = std::max (lastPeak, std::abs (*it));
    EXPECT_NEAR (lastPeak, 0.5f, 0.01f);
    const auto firstSound = std::find_if (out.begin() + 1000, out.end(), loud);
    // The fade-out, 4800 samples (100 ms) of waiting and two blocks of slack give 5888. Had no
    // sound returned, find_if would give the end, 24000, and fail here.
    EXPECT_LT (firstSound - out.begin(), 960 + 4800 + 2 * 64);
}

// The message thread stalls past the wait of an EQ In switch: the road returns with the old
// design, and when the new one arrives it is taken in through another crossfade, never at once.
TEST (ParameterChanges, ASwitchDesignThatArrivesLateIsFadedIn)
{
    LumoraProcessor p;
    setParam (p, "clipper", 0.0f);
    setParam (p, "lmfFreq", 95.0f);
    setParam (p, "lmfGain", 12.0f);
    p.prepareToPlay (48000.0, 64);
    // Started a quarter period in, so that the block where a design could land meets the tone's crest.
    long long pos = 109;
    runSine (p, 0.1, 110.0, 0.1f, 64, pos);

    setParam (p, "eqOn", 0.0f);
    // 0.3 s is 14400 samples, longer than the fade plus the wait, so the road is back before the
    // new design exists.
    auto out = runSine (p, 0.3, 110.0, 0.1f, 64, pos);
    const int n = 4800;
    ASSERT_GT (velkon::test::toneAmplitude (out.data() + out.size() - n, n, 110.0, 48000.0), 0.3)
        << "the road came back with the boost";
    ASSERT_TRUE (settle (p));
    const auto after = runSine (p, 0.3, 110.0, 0.1f, 64, pos);
    out.insert (out.end(), after.begin(), after.end());

    // The window is one period of 110 Hz. A steady sine moves by at most 2 pi 110 / 48000 = 0.0144
    // of its peak per sample, which leaves room for a fade but not for a jump.
    EXPECT_LE (velkon::test::largestStepOverLocalPeak (out, 0, 436), 0.05);
    EXPECT_NEAR (velkon::test::toneAmplitude (out.data() + out.size() - n, n, 110.0, 48000.0), 0.1, 0.01);
}

// "GPU" can change nothing on this platform: automating it must not fade the road.
TEST (ParameterChanges, AChangeThatCannotAlterTheSoundNeverFades)
{
    LumoraProcessor p;
    p.prepareToPlay (48000.0, 256);
    long long pos = 0;
    runSine (p, 0.1, 1000.0, 0.3f, 256, pos);

    for (const float gpu : { 1.0f, 0.0f })
    {
        onWorker ([&] { setParam (p, "gpuProcessing", gpu); });
        ASSERT_TRUE (settle (p));
        EXPECT_FALSE (p.switchRequest.load()) << gpu;
        const auto out = runSine (p, 0.1, 1000.0, 0.3f, 256, pos);
        // 48 samples are one period of 1 kHz, so each window holds a crest near 0.3 and even a
        // short dip shows.
        for (size_t k = 0; k + 48 <= out.size(); k += 48)
            ASSERT_GT (*std::max_element (out.begin() + (long) k, out.begin() + (long) k + 48), 0.25f) << gpu << " " << k;
    }
}

TEST (ParameterChanges, HostResponseCurveShowsChannelA)
{
    LumoraProcessor p;
    setParam (p, "lmfFreq", 1000.0f);
    setParam (p, "lmfGain", 8.0f);
    p.prepareToPlay (48000.0, 512);
    const auto curve = p.getResponseCurve (juce::AudioProcessor::CurveData::Type::EQ);
    ASSERT_TRUE (curve.curve != nullptr);
    EXPECT_NEAR (curve.curve (1000.0f), responseDb (p, 0, 1000.0f), 1e-4f);
    EXPECT_GT (curve.curve (1000.0f), 5.0f);
    EXPECT_EQ (curve.xRange, juce::Range<float> (20.0f, 20000.0f));
    EXPECT_EQ (curve.yRange, juce::Range<float> (-18.0f, 18.0f));
    // Curve types other than EQ are refused with an empty function, shown here for Dynamics.
    EXPECT_EQ (p.getResponseCurve (juce::AudioProcessor::CurveData::Type::Dynamics).curve, nullptr);
}
