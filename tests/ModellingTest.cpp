#include "AllocationCounter.h"
#include "TestSignals.h"
#include "EngineTestSupport.h"
#include "LockCounter.h"
#include "MessagePump.h"
#include "ProcessorTestUtils.h"
#include "ToneMeasure.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace lumora_test;

namespace
{
// Seeded stand-ins for the model files, of the geometry each slot expects.
std::string syntheticModel (const std::string& name)
{
    const auto seed = (std::uint32_t) std::hash<std::string>() (name);
    if (name.find ("lstm") != std::string::npos)
    {
        LstmModelSpec spec;
        spec.hidden = 16;
        spec.seed = seed;
        return makeLstmModel (spec).dump();
    }
    if (name.find ("big") != std::string::npos)
        return makeBigGeometryModel (seed).dump();
    return makeSmallGeometryModel (seed).dump();
}

// Records which models were asked for and on which thread; can break or withhold chosen files.
struct ModelLog
{
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    std::string brokenPart;

    std::function<std::string (const char*)> source()
    {
        return [this] (const char* name) {
            const std::string n (name);
            {
                const std::lock_guard<std::mutex> g (lock);
                names.push_back (n);
                threads.push_back (std::this_thread::get_id());
            }
            if (! brokenPart.empty() && n.find (brokenPart) != std::string::npos)
                return std::string ("{\"not\": \"a model\"");
            return syntheticModel (n);
        };
    }

    int count (const std::string& part)
    {
        const std::lock_guard<std::mutex> g (lock);
        return (int) std::count_if (names.begin(), names.end(),
                                    [&] (const std::string& n) { return n.find (part) != std::string::npos; });
    }
};

// Holds the loads of the models whose names contain `part` until released. A load that is never
// released goes on at the hang deadline, so that code which loads on the message thread fails the
// test that holds it rather than hanging it.
struct HeldLoads
{
    HeldLoads (ModelLog& l, std::string p) : log (l), part (std::move (p)) {}

    std::function<std::string (const char*)> source (LumoraProcessor& processor)
    {
        return [this, &processor, next = log.source()] (const char* name) {
            std::unique_lock<std::mutex> g (lock);
            if (std::string (name).find (part) != std::string::npos)
            {
                ++entered;
                released.wait_for (g, std::chrono::milliseconds (hangMs), [this] { return open; });
                if (processor.switchRequest.load())
                    switchRequestedWhileLoading.store (true);
                ++finished;
            }
            g.unlock();
            return next (name);
        };
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            open = true;
        }
        released.notify_all();
    }

    void hold (const std::string& newPart)
    {
        const std::lock_guard<std::mutex> g (lock);
        part = newPart;
        open = false;
    }

    ModelLog& log;
    std::mutex lock;
    std::string part;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> entered { 0 }, finished { 0 };
    std::atomic<bool> switchRequestedWhileLoading { false };
};

int liveEngines (LumoraProcessor& p)
{
    int n = 0;
    for (auto& size : p.engines)
        for (auto& input : size)
            for (auto& slot : input)
                n += slot.live.load() != nullptr ? 1 : 0;
    for (auto& input : p.v10Engines)
        for (auto& slot : input)
            n += slot.live.load() != nullptr ? 1 : 0;
    return n;
}

// Plays `blocks` noise blocks through the processor; returns channel 0 of everything.
std::vector<float> playNoise (LumoraProcessor& p, int blocks, int block, int seed = 3, float level = 0.3f)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int k = 0; k < blocks; ++k)
    {
        auto b = noiseBuffer (2, block, seed + k, level);
        p.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    return out;
}
} // namespace

//==============================================================================
TEST (ModellingRates, FamilyAndOversamplingGiveTheModellingRate)
{
    struct Case
    {
        double host;
        int oversample;
        double nlRate;
        int total, oversampler;
        bool resampling;
    };
    const Case cases[] = {
        { 44100.0, 0, 48000.0, 1, 0, true },    { 88200.0, 2, 384000.0, 8, 2, true },
        { 192000.0, 2, 384000.0, 8, 1, false }, { 32000.0, 1, 64000.0, 2, 1, false },
        { 48000.0, 1, 96000.0, 2, 1, false },   { 176400.0, 0, 192000.0, 4, 0, true },
        { 96000.0, 2, 384000.0, 8, 2, false },  { 44100.4, 2, 192000.0 * 44100.4 / 44100.0, 4, 2, true },
    };
    for (const auto& c : cases)
    {
        const auto plan = LumoraProcessor::planModellingRates (c.host, c.oversample);
        EXPECT_NEAR (plan.nlRate, c.nlRate, 1e-6) << c.host << " x" << (1 << c.oversample);
        EXPECT_EQ (plan.totalFactor, c.total) << c.host;
        EXPECT_EQ (plan.oversamplerIndex, c.oversampler) << c.host;
        EXPECT_EQ (plan.resampling, c.resampling) << c.host;

        // The processor adopts the same plan when it is prepared.
        LumoraProcessor p;
        setParam (p, "oversample", (float) c.oversample);
        p.prepareToPlay (c.host, 256);
        EXPECT_NEAR (p.nlRate.load(), c.nlRate, 1e-6) << c.host;
        EXPECT_EQ (p.totalFactor.load(), c.total) << c.host;
        EXPECT_EQ (p.oversamplerIndex, c.oversampler) << c.host;
        EXPECT_EQ (p.resamplingActive, c.resampling) << c.host;
    }
}

// The delay of an impulse response at 1 kHz, from its phase there: where the oversamplers'
// minimum-phase filters and the DC blocker are flat in delay, so it is the delay a listener and a
// host's delay compensation see.
double delayAt1kHz (const std::vector<float>& h, double rate)
{
    const auto peak = std::max_element (h.begin(), h.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); })
                      - h.begin();
    const double w = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    double re = 0.0, im = 0.0;
    for (long n = std::max (0L, peak - 256); n < std::min ((long) h.size(), peak + 256); ++n)
    {
        re += h[(size_t) n] * std::cos (w * (double) (n - peak));
        im -= h[(size_t) n] * std::sin (w * (double) (n - peak));
    }
    return (double) peak - std::atan2 (im, re) / w;
}

// An impulse comes out as late as the processor tells the host, oversampler filters and the rate
// bridge included.
TEST (ModellingRates, ImpulseDelayEqualsReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 32000.0 })
        for (int os = 0; os < 3; ++os)
        {
            LumoraProcessor p;
            setParam (p, "clipper", 0.0f);
            setParam (p, "oversample", (float) os);
            p.prepareToPlay (rate, 128);
            const int latency = p.getLatencySamples();
            runConstant (p, 128 * 40, 128, 0.0f);

            std::vector<float> out;
            juce::AudioBuffer<float> b (2, 128);
            juce::MidiBuffer midi;
            for (int k = 0; k < 16; ++k)
            {
                b.clear();
                if (k == 0)
                    b.setSample (0, 0, 0.5f), b.setSample (1, 0, 0.5f);
                p.processBlock (b, midi);
                out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 128);
            }
            EXPECT_NEAR (delayAt1kHz (out, rate), latency, 0.1) << rate << " x" << (1 << os);
        }
}

//==============================================================================
TEST (DcBlocker, DcStepDecaysWithinOneSecond)
{
    LumoraProcessor p;
    setParam (p, "clipper", 0.0f);
    p.prepareToPlay (48000.0, 480);
    runConstant (p, 4800, 480, 0.0f);
    const auto out = runConstant (p, 48000, 480, 0.5f);
    EXPECT_GT (out[0], 0.49f);
    EXPECT_LT (std::abs (out.back()), 1e-4f);
    // The 2 Hz corner: after 100 ms about 0.5 exp(-0.4 pi) is left.
    EXPECT_NEAR (out[4799], 0.5 * std::exp (-4.0 * juce::MathConstants<double>::pi * 0.1), 0.01);
}

// Leaving bypass glides the pole from 150 Hz back to 2 Hz over 40 ms: an offset that arrives with
// the return is gone within the glide. A switch without bypass keeps the slow pole.
TEST (DcBlocker, LeavingBypassSettlesFasterFor40ms)
{
    for (const bool viaBypass : { true, false })
    {
        LumoraProcessor p;
        setParam (p, "clipper", 0.0f);
        p.prepareToPlay (48000.0, 480);
        runConstant (p, 9600, 480, 0.0f);
        if (viaBypass)
        {
            setParam (p, "bypass", 1.0f);
            runConstant (p, 960, 480, 0.0f);
            setParam (p, "bypass", 0.0f);
        }
        const auto out = runConstant (p, 4800, 480, 0.5f);
        // 45 ms in, the fade-in is long over.
        if (viaBypass)
            EXPECT_LT (std::abs (out[2160]), 1e-4f);
        else
            EXPECT_GT (out[2160], 0.25f);
    }
}

//==============================================================================
struct EngineSets : ::testing::Test
{
    ModelLog log;
    std::unique_ptr<LumoraProcessor> make (std::initializer_list<std::pair<const char*, float>> settings)
    {
        auto p = std::make_unique<LumoraProcessor>();
        p->modelSource = log.source();
        for (const auto& [id, v] : settings)
            setParam (*p, id, v);
        return p;
    }
};

TEST_F (EngineSets, PreparingLoadsTheTwoEnginesOfTheCurrentModelAndInput)
{
    auto p = make ({});
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (liveEngines (*p), 2);
    EXPECT_NE (p->engines[0][0][0].live.load(), nullptr);
    EXPECT_NE (p->engines[0][0][1].live.load(), nullptr);
    EXPECT_EQ (log.count ("wavenet_mic_small_l_json"), 1);
    EXPECT_EQ (log.count ("wavenet_mic_small_r_json"), 1);

    // A second preparation prepares them again and loads nothing new.
    p->prepareToPlay (44100.0, 512);
    EXPECT_EQ (liveEngines (*p), 2);
    EXPECT_EQ ((int) log.names.size(), 2);
}

// A model takes long to parse and prepare. The message thread asks for the engines of a new model
// and goes on: parameter changes and the deferred work run while the load is held, the audio keeps
// the engines it has, and the switch is requested only once the new engines are in their slots. A
// processor destroyed during a load waits for it.
TEST_F (EngineSets, SwitchingToProfessionalLoadsOffTheMessageThreadThenSwitches)
{
    auto p = make ({ { "mode", 1.0f }, { "driveMic", 50.0f } });
    p->prepareToPlay (48000.0, 256);
    playNoise (*p, 20, 256);
    ASSERT_FALSE (p->switchRequest.load());

    HeldLoads held (log, "lstm");
    p->modelSource = held.source (*p);
    const auto messageThread = std::this_thread::get_id();
    const size_t preparationLoads = log.threads.size();
    const auto lmfAt330 = [&p] { return velkon::CookbookEQ::evalResponseDb (p->eq.snapshotResponse (0), 330.0f); };
    const float lmfBefore = lmfAt330();
    setParam (*p, "hybridMode", 2.0f);
    ASSERT_TRUE (pumpUntil ([&] { return held.entered.load() > 0; }));
    // Whatever the change posted to the message thread runs while the load is held.
    ASSERT_TRUE (drainPostedCalls());
    setParam (*p, "lmfGain", 6.0f);
    playNoise (*p, 20, 256);
    EXPECT_EQ (held.finished.load(), 0) << "the message thread waited for the load";
    EXPECT_FALSE (p->switchRequest.load());
    EXPECT_EQ (p->engines[2][0][0].live.load(), nullptr);
    EXPECT_EQ (p->engineSize, 0);
    // The band was designed on the spot: the work lock is free while the load runs.
    EXPECT_GT (lmfAt330() - lmfBefore, 4.0f);

    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return p->switchRequest.load(); }));
    EXPECT_FALSE (held.switchRequestedWhileLoading.load());
    EXPECT_NE (p->engines[2][0][0].live.load(), nullptr);
    EXPECT_NE (p->engines[2][0][1].live.load(), nullptr);
    EXPECT_EQ (held.finished.load(), 2);
    ASSERT_EQ (log.threads.size(), preparationLoads + 2);
    for (size_t k = preparationLoads; k < log.threads.size(); ++k)
        EXPECT_NE (log.threads[k], messageThread);

    playNoise (*p, 20, 256);
    EXPECT_EQ (p->engineSize, 2);
    // The diagnostic log hears which engine ran.
    EXPECT_STREQ (p->gpuLogStats.engineName.load(), "LSTM-CPU");
    EXPECT_EQ (p->gpuLogStats.engineSizeRun.load(), 2);
    EXPECT_EQ (p->gpuLogStats.inputPathRun.load(), 0);
    EXPECT_TRUE (p->gpuLogStats.neuralGate.load());
    // Back to the small model: nothing is loaded again.
    const int loads = log.count ("json");
    setParam (*p, "hybridMode", 0.0f);
    ASSERT_TRUE (pumpUntil ([&] { return p->switchRequest.load(); }));
    playNoise (*p, 20, 256);
    EXPECT_EQ (p->engineSize, 0);
    EXPECT_EQ (log.count ("json"), loads);

    // The line input's engines are held; the processor goes away meanwhile.
    held.hold ("line");
    setParam (*p, "input", 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return held.entered.load() > 2; }));
    // Released only once the destructor has told the loader to stop, so the load is still in flight
    // when the destruction begins, however the threads are served.
    std::thread releaser ([&held, &loader = p->engineLoader] {
        waitUntil ([&] { return loader.threadShouldExit(); });
        held.release();
    });
    p.reset();
    EXPECT_EQ (held.finished.load(), held.entered.load()) << "destroyed before the load in flight ended";
    releaser.join();
}

// Host automation arrives on the audio thread: every create and load still happens elsewhere. The
// loader folds requests that come in while it loads, so how many models it loads depends on the
// timing; whatever the timing, none is loaded twice, none outside the models the automation names,
// and the engines the last automation asks for end up in place.
TEST_F (EngineSets, NothingIsCreatedOrLoadedOnTheAudioThread)
{
    auto p = make ({ { "mode", 1.0f }, { "driveMic", 40.0f }, { "analogExpansion", 50.0f } });
    p->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> requested { 0 }, applied { 0 };
    std::thread::id audioId;
    struct Step
    {
        const char* id;
        float value;
        bool asksForEngines;
    };
    const Step automation[] = { { "input", 1.0f, true },   { "hybridMode", 1.0f, true }, { "hybridMode", 2.0f, true },
                                { "v10Mode", 1.0f, true }, { "input", 0.0f, true },      { "oversample", 1.0f, false } };
    std::thread audio ([&] {
        audioId = std::this_thread::get_id();
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        for (int k = 0; ! stop.load(); ++k)
        {
            if (const int s = applied.load(); s < requested.load())
            {
                setParam (*p, automation[s].id, automation[s].value);
                applied.store (s + 1);
            }
            b = noiseBuffer (2, 256, k, 0.3f);
            p->processBlock (b, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    bool handedOn = true;
    for (int s = 1; handedOn && s <= (int) std::size (automation); ++s)
    {
        const unsigned loadRequestsBefore = p->engineLoadsRequested.load();
        requested.store (s);
        handedOn = pumpUntil ([&] { return applied.load() >= s; });
        // The message thread takes the change from the audio thread and hands it to the loader.
        if (automation[s - 1].asksForEngines)
            handedOn = handedOn && pumpUntil ([&] { return p->engineLoadsRequested.load() > loadRequestsBefore; });
    }
    const auto inPlace = [] (const LumoraProcessor::EngineSlot (&pair)[2]) {
        return pair[0].live.load() != nullptr && pair[1].live.load() != nullptr;
    };
    // The mic input with the LSTM, and v1.0 on: both pairs that state can play.
    const bool settled = handedOn && pumpUntil ([&] {
        return ! p->engineLoadOutstanding() && inPlace (p->engines[2][0]) && inPlace (p->v10Engines[0]);
    });
    stop.store (true);
    audio.join();
    EXPECT_TRUE (handedOn) << "a change never reached the loader";
    EXPECT_TRUE (settled) << "the engines of the last automation never arrived";

    // Small mic at preparation; then at most small, big and LSTM line, v1.0 line, LSTM and v1.0 mic.
    const std::set<std::string> named { "wavenet_mic_small_l_json",      "wavenet_mic_small_r_json",
                                        "wavenet_line_small_l_json",     "wavenet_line_small_r_json",
                                        "wavenet_line_big_l_json",       "wavenet_line_big_r_json",
                                        "lstm_line_h48_l_json",          "lstm_line_h48_r_json",
                                        "wavenet_line_small_v10_l_json", "wavenet_line_small_v10_r_json",
                                        "lstm_mic_h48_l_json",           "lstm_mic_h48_r_json",
                                        "wavenet_mic_small_v10_l_json",  "wavenet_mic_small_v10_r_json" };
    const std::lock_guard<std::mutex> g (log.lock);
    std::set<std::string> loaded;
    for (size_t k = 0; k < log.names.size(); ++k)
    {
        EXPECT_TRUE (loaded.insert (log.names[k]).second) << log.names[k] << " loaded twice";
        EXPECT_EQ (named.count (log.names[k]), 1u) << log.names[k] << " loaded, though nothing asked for it";
        EXPECT_NE (log.threads[k], audioId) << log.names[k] << " loaded on the audio thread";
    }
}

TEST_F (EngineSets, ABrokenBigModelPlaysHybridPlusWithTheSmallModel)
{
    log.brokenPart = "big";
    auto broken = make ({ { "mode", 1.0f }, { "hybridMode", 1.0f }, { "driveMic", 60.0f } });
    ModelLog otherLog;
    auto small = std::make_unique<LumoraProcessor>();
    small->modelSource = otherLog.source();
    for (const auto& [id, v] : { std::pair { "mode", 1.0f }, { "hybridMode", 0.0f }, { "driveMic", 60.0f } })
        setParam (*small, id, v);
    for (auto* q : { broken.get(), small.get() })
        q->prepareToPlay (48000.0, 256);

    // The big slot stayed empty and the small engines stand in.
    EXPECT_EQ (broken->engines[1][0][0].live.load(), nullptr);
    EXPECT_NE (broken->engines[0][0][0].live.load(), nullptr);
    const auto a = playNoise (*broken, 80, 256);
    const auto b = playNoise (*small, 80, 256);
    double diff = 0.0, level = 0.0;
    for (size_t j = 0; j < a.size(); ++j)
    {
        diff = std::max (diff, (double) std::abs (a[j] - b[j]));
        level = std::max (level, (double) std::abs (b[j]));
    }
    EXPECT_EQ (diff, 0.0);
    EXPECT_GT (level, 0.1);
    EXPECT_EQ (broken->engineSize, 1);

    // And the engines do play: without drive the output is another.
    auto dry = make ({ { "mode", 1.0f }, { "driveMic", 0.0f } });
    dry->prepareToPlay (48000.0, 256);
    const auto c = playNoise (*dry, 80, 256);
    double wet = 0.0;
    for (size_t j = 0; j < a.size(); ++j)
        wet = std::max (wet, (double) std::abs (a[j] - c[j]));
    EXPECT_GT (wet, 0.01);
}

// A model that does not load costs one attempt per change of model, input or mode, never one per
// chunk, and never a crossfade per chunk.
TEST_F (EngineSets, AFailedModelIsNotRetriedUntilTheStateChanges)
{
    log.brokenPart = "json";
    auto p = make ({ { "mode", 1.0f }, { "driveMic", 60.0f } });
    p->prepareToPlay (48000.0, 256);
    const int afterPrepare = (int) log.names.size();
    EXPECT_EQ (afterPrepare, 2);

    int fadeOuts = 0;
    for (int k = 0; k < 100; ++k)
    {
        playNoise (*p, 2, 256, k);
        fadeOuts += p->fadeState == 1 ? 1 : 0;
        ASSERT_TRUE (settle (*p));
    }
    const int settled = (int) log.names.size();
    EXPECT_LE (settled, afterPrepare + 2);
    for (int k = 0; k < 100; ++k)
    {
        playNoise (*p, 2, 256, k);
        fadeOuts += p->fadeState == 1 ? 1 : 0;
        ASSERT_TRUE (settle (*p));
    }
    EXPECT_EQ ((int) log.names.size(), settled);
    EXPECT_LE (fadeOuts, 10);

    // Another input is another model: it is tried, once.
    log.brokenPart.clear();
    setParam (*p, "input", 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return p->engines[0][1][0].live.load() != nullptr; }));
    // Back to the mic input: its failure is forgotten with the change, so it loads now.
    setParam (*p, "input", 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return p->engines[0][0][0].live.load() != nullptr; }));
}

//==============================================================================
// A host-like audio thread at 44.1 kHz runs every model, both inputs, M/S, the expansion blend,
// the low-end clean filter, core hysteresis and every oversampling, with automation arriving on
// the audio thread and engines loading meanwhile, one load held while the automation goes on: it
// never allocates and never waits on a lock, no model is loaded twice, and the engines of the last
// request made during the load are in place after it.
TEST (Realtime, ModellingStageNeverAllocatesNorWaitsAcrossSwitches)
{
    ModelLog log;
    LumoraProcessor p;
    HeldLoads held (log, "lstm");
    p.modelSource = held.source (p);
    for (const auto& [id, v] : { std::pair { "mode", 1.0f }, { "driveMic", 70.0f }, { "driveLine", 70.0f },
                                 { "analogExpansion", 80.0f }, { "coreHyst", 60.0f }, { "lecfFreq", 3.0f } })
        setParam (p, id, v);
    p.prepareToPlay (44100.0, 256);

    struct Step
    {
        const char* id;
        float value;
    };
    // Each settled before the next, then the LSTM asked for and its load held while three more
    // changes come (the line input and v1.0 ask for other engines), then settled steps again.
    const Step before[] = { { "oversample", 1.0f }, { "hybridMode", 1.0f }, { "msStereoMode", 1.0f },
                            { "oversample", 2.0f } };
    const Step whileHeld[] = { { "hybridMode", 2.0f }, { "input", 1.0f }, { "clipper", 2.0f }, { "v10Mode", 1.0f } };
    const Step after[] = { { "msStereoMode", 0.0f }, { "mode", 0.0f },    { "input", 0.0f },
                           { "oversample", 0.0f },   { "mode", 1.0f },    { "v10Mode", 0.0f },
                           { "analogExpansion", 0.0f }, { "analogExpansion", 90.0f } };

    std::atomic<const Step*> asked { nullptr };
    std::atomic<int> blocksDone { 0 };
    std::atomic<long> allocations { 0 }, lockWaits { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        for (int k = 0; ! stop.load(); ++k)
        {
            const auto input = noiseBuffer (2, 256, k, 0.4f);
            b.makeCopyOf (input, true);
            // The framework's parameter notification takes its own listener lock, so the automation
            // itself stays outside the counted part.
            if (const auto* s = asked.exchange (nullptr))
                setParam (p, s->id, s->value);
            {
                velkon::test::ScopedAllocationCounter a;
                velkon::test::ScopedLockCounter l;
                p.processBlock (b, midi);
                allocations += a.count();
                lockWaits += l.count();
            }
            ++blocksDone;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    // The audio thread takes the step and plays on: the message thread runs meanwhile.
    const auto take = [&] (const Step& s) {
        asked.store (&s);
        const bool taken = pumpUntil ([&] { return asked.load() == nullptr; });
        const int played = blocksDone.load() + 60;
        return taken && pumpUntil ([&] { return blocksDone.load() >= played; });
    };

    bool stepped = true;
    for (const auto& s : before)
        stepped = stepped && take (s) && settle (p);
    for (const auto& s : whileHeld)
        stepped = stepped && take (s) && pumpUntil ([&] { return held.entered.load() > 0; });
    const bool heldThrough = held.finished.load() == 0;
    held.release();
    // The line input with the LSTM, and v1.0 on: both pairs the last request can play.
    stepped = stepped && settle (p);
    const bool lastRequestInPlace = p.engines[2][1][0].live.load() != nullptr
                                    && p.engines[2][1][1].live.load() != nullptr
                                    && p.v10Engines[1][0].live.load() != nullptr
                                    && p.v10Engines[1][1].live.load() != nullptr;
    for (const auto& s : after)
        stepped = stepped && take (s) && settle (p);
    stop.store (true);
    audio.join();

    EXPECT_TRUE (stepped) << "a step or the blocks after it never came";
    EXPECT_TRUE (heldThrough) << "the load went on before it was released";
    EXPECT_TRUE (lastRequestInPlace) << "the engines asked for during the load are missing after it";
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);
    {
        const std::lock_guard<std::mutex> g (log.lock);
        std::set<std::string> loaded;
        for (const auto& name : log.names)
            EXPECT_TRUE (loaded.insert (name).second) << name << " loaded twice";
    }
    EXPECT_GE (log.count ("lstm"), 2);
    EXPECT_GE (log.count ("v10"), 2);
    EXPECT_NE (p.engines[2][0][0].live.load(), nullptr);
    EXPECT_NE (p.engines[2][0][1].live.load(), nullptr);
}

//==============================================================================
// A mono host runs the whole stage on its one channel: resampling, oversampling, the engines and
// the clipper, whose second gain-reduction peak stays as it was.
TEST (ModellingStage, MonoChunksRunEveryStage)
{
    ModelLog log;
    LumoraProcessor p;
    p.modelSource = log.source();
    for (const auto& [id, v] : { std::pair { "mode", 1.0f }, { "driveMic", 80.0f }, { "analogExpansion", 50.0f },
                                 { "lecfFreq", 2.0f }, { "oversample", 1.0f }, { "clipperDrive", 12.0f } })
        setParam (p, id, v);
    p.prepareToPlay (44100.0, 300);

    juce::AudioBuffer<float> b (1, 300);
    juce::MidiBuffer midi;
    double energy = 0.0;
    bool finite = true;
    for (int k = 0; k < 60; ++k)
    {
        for (int i = 0; i < 300; ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (0.07 * (k * 300 + i)));
        p.processBlock (b, midi);
        for (int i = 0; i < 300; ++i)
        {
            finite = finite && std::isfinite (b.getSample (0, i));
            energy += k >= 30 ? b.getSample (0, i) * b.getSample (0, i) : 0.0;
        }
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (energy / (30 * 300), 0.05);
    EXPECT_GT (p.clipGrPeak[0].load(), 0.1f);
    EXPECT_EQ (p.clipGrPeak[1].load(), 0.0f);
}

// Analog expansion raised while the neural stage runs brings the right-hand model in over 8192
// modelling-rate samples, never at once; only the right channel changes in L/R.
TEST (ModellingStage, ExpansionBlendFadesInWhileTheStageRuns)
{
    ModelLog log;
    LumoraProcessor plain, raised;
    for (auto* p : { &plain, &raised })
    {
        p->modelSource = log.source();
        setParam (*p, "mode", 1.0f);
        setParam (*p, "driveMic", 100.0f);
        setParam (*p, "clipper", 0.0f);
        // The equaliser takes its own share of the expansion; out of the way here.
        setParam (*p, "eqOn", 0.0f);
        setParam (*p, "eqOnB", 0.0f);
        setParam (*p, "msStereoMode", 0.0f);
        p->prepareToPlay (48000.0, 256);
    }

    std::vector<float> diff0, diff1;
    juce::MidiBuffer midi;
    for (int k = 0; k < 100; ++k)
    {
        if (k == 20)
            setParam (raised, "analogExpansion", 100.0f);
        auto a = noiseBuffer (2, 256, k, 0.3f);
        auto b = a;
        plain.processBlock (a, midi);
        raised.processBlock (b, midi);
        if (k >= 20)
            for (int i = 0; i < 256; ++i)
            {
                diff0.push_back (std::abs (a.getSample (0, i) - b.getSample (0, i)));
                diff1.push_back (std::abs (a.getSample (1, i) - b.getSample (1, i)));
            }
    }
    const auto mean = [] (const std::vector<float>& v, size_t from, size_t n) {
        double s = 0.0;
        for (size_t i = from; i < from + n; ++i)
            s += v[i];
        return s / (double) n;
    };
    EXPECT_EQ (*std::max_element (diff0.begin(), diff0.end()), 0.0f);
    const double early = mean (diff1, 0, 1024), middle = mean (diff1, 3584, 1024), full = mean (diff1, 9216, 4096);
    EXPECT_GT (full, 1e-3);
    EXPECT_LT (early, 0.2 * full); // the ramp averages 1/16 over its first 1024 samples
    EXPECT_NEAR (middle / full, 0.5, 0.15); // and is halfway at 4096
}

// The embedded residual tables and clipper fit are in place from construction, and the clipper set
// and drive adopted at the switch set the small-signal gain of the stage: the practical fit's
// 2^(1/3.9765), the accurate fit's unity, the drive's own gain with the clipper off.
TEST (ModellingStage, EmbeddedFitsSetTheClipperGain)
{
    {
        LumoraProcessor p;
        for (const auto path : { velkon::SoftSatLUT::Mic, velkon::SoftSatLUT::Line })
            for (const auto ch : { velkon::SoftSatLUT::Left, velkon::SoftSatLUT::Right })
                EXPECT_TRUE (p.softSat.hasTable (path, ch));
        EXPECT_NEAR (p.asymClipper.getGainPos(), 1.19043, 1e-5);
    }

    struct Case
    {
        float clipper, clipperDrive;
        double gain;
    };
    for (const auto& c : { Case { 1.0f, 0.0f, std::pow (2.0, 1.0 / 3.9765) }, Case { 2.0f, 0.0f, 1.0 },
                           Case { 0.0f, 6.0f, std::pow (10.0, 6.0 / 20.0) } })
    {
        LumoraProcessor p;
        setParam (p, "clipper", c.clipper);
        setParam (p, "clipperDrive", c.clipperDrive);
        p.prepareToPlay (48000.0, 480);
        long long pos = 0;
        const auto out = runSine (p, 0.2, 1000.0, 0.01f, 480, pos);
        const double amplitude = velkon::test::toneAmplitude (out.data() + 4800, 4800, 1000.0, 48000.0);
        EXPECT_NEAR (amplitude / 0.01, c.gain, 2e-3 * c.gain) << c.clipper << " " << c.clipperDrive;
    }
}

// The DC blocker stands aside on a channel whose equaliser high-pass already removes DC: after a
// DC step, channel A (high-pass on) settles without the blocker's slow undershoot, channel B (no
// high-pass) is left to the blocker.
TEST (DcBlocker, SkipsTheChannelWhoseHighPassIsOn)
{
    LumoraProcessor p;
    for (const auto& [id, v] : { std::pair { "stereoLink", 0.0f }, { "msStereoMode", 0.0f }, { "clipper", 0.0f },
                                 { "hpfStep", 60.0f }, { "hpfStepB", 0.0f } })
        setParam (p, id, v);
    p.prepareToPlay (48000.0, 480);
    runConstant (p, 4800, 480, 0.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    std::vector<float> a, b;
    for (int k = 0; k < 20; ++k)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, 480);
        p.processBlock (buffer, midi);
        a.insert (a.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
        b.insert (b.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 480);
    }
    // The blocker's tail behind the high-pass would still read about 3e-6 here.
    for (size_t i = 4800; i < a.size(); ++i)
        ASSERT_LT (std::abs (a[i]), 1e-7) << i;
    EXPECT_NEAR (b[4800], 0.3 * std::exp (-4.0 * juce::MathConstants<double>::pi * 0.1), 0.01);
}

// The low-end clean filter keeps the bass out of what feeds the residual: a loud 50 Hz tone driven
// through the tables makes far fewer harmonics with the filter at 500 Hz, in either mode, while
// the tone itself still comes through.
TEST (ModellingStage, LowEndCleanFilterKeepsBassOutOfTheResidual)
{
    ModelLog log;
    for (const float mode : { 0.0f, 1.0f })
    {
        double harmonics[2] {}, fundamental[2] {};
        for (const int lecfOn : { 0, 1 })
        {
            LumoraProcessor p;
            p.modelSource = log.source();
            for (const auto& [id, v] : { std::pair { "mode", mode }, { "driveMic", 100.0f }, { "clipper", 0.0f },
                                         { "lecfFreq", lecfOn ? 10.0f : 0.0f } })
                setParam (p, id, v);
            p.prepareToPlay (48000.0, 480);
            long long pos = 0;
            const auto out = runSine (p, 1.0, 50.0, 0.8f, 480, pos);
            const float* tail = out.data() + out.size() - 24000;
            fundamental[lecfOn] = velkon::test::toneAmplitude (tail, 24000, 50.0, 48000.0);
            for (int h = 2; h <= 6; ++h)
                harmonics[lecfOn] += std::pow (velkon::test::toneAmplitude (tail, 24000, 50.0 * h, 48000.0), 2.0);
        }
        EXPECT_GT (fundamental[1], 0.6) << mode;
        EXPECT_LT (harmonics[1], 0.1 * harmonics[0]) << mode << ": " << harmonics[0] << " -> " << harmonics[1];
    }
}

// A muted stage sounds as if its control stood at zero, once the mute's short ramp is over; the
// unmuted stage is clearly audible with the same signal.
TEST (ModellingStage, MutedStagesSoundAsIfTheirControlWereZero)
{
    struct Case
    {
        const char* id;
        float value;
        LumoraProcessor::MuteFlag mute;
        bool withDrive;
    };
    const Case cases[] = {
        { "driveMic", 100.0f, LumoraProcessor::muteDrive, false },
        { "coreHyst", 100.0f, LumoraProcessor::muteCoreHyst, false },
        { "lecfFreq", 10.0f, LumoraProcessor::muteLecf, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        std::vector<float> out[3];
        for (int variant = 0; variant < 3; ++variant) // 0 at zero, 1 on, 2 on and muted while playing
        {
            LumoraProcessor p;
            setParam (p, "clipper", 0.0f);
            if (c.withDrive)
                setParam (p, "driveMic", 100.0f);
            if (variant > 0)
                setParam (p, c.id, c.value);
            p.prepareToPlay (48000.0, 480);
            long long pos = 0;
            runSine (p, 0.2, 50.0, 0.8f, 480, pos);
            if (variant == 2)
            {
                p.muteFlags[c.mute].exchange (true);
                p.forceParameterUpdate (c.id);
            }
            out[variant] = runSine (p, 1.0, 50.0, 0.8f, 480, pos);
        }
        const auto largestDifference = [&] (const std::vector<float>& a, const std::vector<float>& b) {
            float worst = 0.0f;
            for (size_t i = a.size() - 12000; i < a.size(); ++i)
                worst = std::max (worst, std::abs (a[i] - b[i]));
            return worst;
        };
        EXPECT_GT (largestDifference (out[1], out[0]), 0.01f);
        EXPECT_LT (largestDifference (out[2], out[0]), 1e-4f);
    }
}

// In M/S the mid channel stands for the right-hand hardware channel: fed the same signal on both
// sides, the M/S road gives on both outputs what the L/R road gives on the right, which the
// analog expansion sets apart from the left; the side stays silent.
TEST (ModellingStage, MidSideGivesACentredSignalTheRightHandChannel)
{
    ModelLog log;
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "tables" : "engines");
        juce::AudioBuffer<float> out[2];
        for (const int midSide : { 0, 1 })
        {
            LumoraProcessor p;
            p.modelSource = log.source();
            for (const auto& [id, v] : { std::pair { "mode", mode }, { "driveMic", 100.0f }, { "analogExpansion", 100.0f },
                                         { "clipper", 0.0f }, { "eqOn", 0.0f }, { "eqOnB", 0.0f },
                                         { "msStereoMode", (float) midSide } })
                setParam (p, id, v);
            p.prepareToPlay (48000.0, 480);
            out[midSide].setSize (2, 48000);
            juce::MidiBuffer midi;
            for (int k = 0; k < 100; ++k)
            {
                auto b = noiseBuffer (1, 480, k, 0.9f);
                b.setSize (2, 480, true);
                b.copyFrom (1, 0, b, 0, 0, 480);
                p.processBlock (b, midi);
                for (int ch = 0; ch < 2; ++ch)
                    out[midSide].copyFrom (ch, k * 480, b, ch, 0, 480);
            }
        }
        const auto meanDifference = [] (const juce::AudioBuffer<float>& a, int chA, const juce::AudioBuffer<float>& b,
                                        int chB) {
            double sum = 0.0;
            for (int i = 24000; i < 48000; ++i)
                sum += std::abs (a.getSample (chA, i) - b.getSample (chB, i));
            return sum / 24000.0;
        };
        const double leftFromRight = meanDifference (out[0], 0, out[0], 1);
        EXPECT_GT (leftFromRight, 1e-4);
        EXPECT_LT (meanDifference (out[1], 0, out[0], 1), 0.01 * leftFromRight);
        EXPECT_LT (meanDifference (out[1], 1, out[0], 1), 0.01 * leftFromRight);
    }
}
