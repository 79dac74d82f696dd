/*
 * Runs generated WaveNet models through WaveNetCPU and judges the audio in two ways: within a
 * tolerance against a double-precision reference, and by exact float equality between engines that
 * get the same frames along different routes. A spec becomes model JSON, makeEngine loads and
 * prepares it, and the test then feeds it generated signals. The FiLM conditioning level is held
 * for a whole batch, so the exact comparisons keep batch boundaries in the same places on both
 * sides. The other tests cover the limits of the scale and block settings, engines that are
 * unloaded or unprepared, and the factory's CPU-only answers.
 */
#include "dsp/WaveNetCPU.h"
#include "dsp/WaveNetEngine.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velkon;
using lumora_test::WaveNetModelSpec;
using json = nlohmann::json;

namespace
{
struct Geometry
{
    // Becomes the test name suffix as it stands, so it must be unique and hold only letters,
    // digits and underscores, as gtest requires. It also labels failures in the plain tests.
    const char* name;
    // In the table below, the two flags after the dilations are skip first, then FiLM. Several
    // tests pick entries by index, so reordering the table changes what they cover.
    WaveNetModelSpec spec;
};

// The fused C = 8 path, the product path with skip (C = 16), a channel count that leaves a scalar
// tail, and the legacy layout with and without skip.
const Geometry kGeometries[] = {
    { "film_c8", { 8, { 1, 2, 4, 8, 16, 32 }, false, true, 0.7943, 1.0, 11 } },
    { "film_c16_skip", { 16, { 2, 4, 8, 16, 32, 64 }, true, true, 0.7943, 0.9, 12 } },
    { "film_c5_skip", { 5, { 1, 3, 9 }, true, true, 0.5, 1.2, 13 } },
    { "film_c8_skip", { 8, { 2, 4, 8 }, true, true, 0.7943, 1.0, 14 } },
    { "legacy_c8", { 8, { 1, 2, 4, 8 }, false, false, 0.7943, 1.0, 15 } },
    { "legacy_c6_skip", { 6, { 1, 2, 4 }, true, false, 1.0, 1.0, 16 } },
};

// Kernels are set before the load, and prepare comes last. The load is checked with EXPECT_TRUE
// because gtest's ASSERT macros return without a value and so cannot be used in a function that
// returns the engine; after a failed load the caller still gets an engine.
std::unique_ptr<WaveNetCPU> makeEngine (const json& file, int maxBlock, const NeuralKernels& kernels = neuralKernels())
{
    auto engine = std::make_unique<WaveNetCPU> (WaveNetEngine::Small);
    engine->setKernels (kernels);
    EXPECT_TRUE (engine->loadFromJsonString (file.dump()));
    engine->prepare (48000.0, maxBlock, 1);
    return engine;
}

class WaveNetGeometries : public testing::TestWithParam<Geometry>
{
};

// Stereo, calls of uneven lengths that split into several batches, at dilation scales 1 and 3,
// against the reference computed in double precision with explicit frame buffers.
TEST_P (WaveNetGeometries, MatchesTheDoublePrecisionReference)
{
    const json file = lumora_test::makeWaveNetModel (GetParam().spec);
    // The lengths add up to 1267 frames and straddle the block of 96: 1 and 3 are tiny, 64 fits in
    // one batch, and 250 runs as 96, 96 and 58.
    const std::vector<int> calls { 100, 64, 1, 250, 37, 512, 3, 300 };
    int total = 0;
    for (int c : calls)
        total += c;
    const auto left = lumora_test::testSignal (total, 1), right = lumora_test::testSignal (total, 2, 0.3f);

    for (const NeuralKernels* kernels : supportedNeuralKernels())
        for (int scale : { 1, 3 })
        {
            // The reference gets the same block size and the same list of calls as the engine.
            // Other batch boundaries would hold the conditioning over other frames, and the
            // outputs would differ for that reason alone.
            lumora_test::WaveNetReference reference (file);
            reference.prepare (44100.0, 96);
            reference.setDilationScale (scale);
            const auto expected = reference.process ({ left, right }, calls);

            auto engine = makeEngine (file, 96, *kernels);
            // makeEngine prepares at 48000, while the reference runs at 44100. The smoothing
            // coefficient depends on the rate, so the two must be aligned before any audio runs.
            engine->setFilmSmoothingRate (44100.0);
            // Set before the first frame, because a change of scale resets the engine's state.
            engine->setDilationScale (scale);
            std::vector<float> outL ((std::size_t) total), outR ((std::size_t) total);
            int pos = 0;
            for (int c : calls)
            {
                engine->processStereo (left.data() + pos, right.data() + pos, outL.data() + pos, outR.data() + pos, c);
                pos += c;
            }
            // One maximum covers both channels. The subtraction is done in double, and the bound
            // is absolute, not relative to the signal level.
            double worst = 0.0;
            for (std::size_t i = 0; i < outL.size(); ++i)
                worst = std::max ({ worst, std::fabs (outL[i] - expected[0][i]), std::fabs (outR[i] - expected[1][i]) });
            EXPECT_LT (worst, 1e-4) << kernels->name << " scale " << scale;
        }
}

// After a reset, silence gives exactly zero, in batches of any size, mono and stereo, from the first
// prime and from the cached silent state after music.
TEST_P (WaveNetGeometries, SilenceAfterResetIsExactlyZero)
{
    const json file = lumora_test::makeWaveNetModel (GetParam().spec);
    for (const NeuralKernels* kernels : supportedNeuralKernels())
    {
        auto engine = makeEngine (file, 256, *kernels);
        const std::vector<float> zeros (700, 0.0f);
        // Starting at 1 makes unwritten samples show up. In the first round each larger call
        // reaches fresh ones: after n = 1, the call with n = 7 must turn indices 1 to 6 from 1
        // into 0.
        std::vector<float> out (700, 1.0f), outR (700, 1.0f);
        for (int round = 0; round < 2; ++round)
        {
            // There is no reset between these calls, so silence must also stay exactly zero as the
            // state advances. With a block of 256, the last length runs as 256 and 116.
            for (int n : { 1, 7, 64, 256, 372 })
            {
                engine->processChannel (zeros.data(), out.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (out[(std::size_t) i], 0.0f) << kernels->name << " n " << n << " i " << i;
                engine->processStereo (zeros.data(), zeros.data(), out.data(), outR.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (out[(std::size_t) i] == 0.0f && outR[(std::size_t) i] == 0.0f) << kernels->name << " stereo n " << n;
            }
            const auto music = lumora_test::testSignal (1000, 3);
            std::vector<float> sink (music.size());
            // Both outputs share one sink since the samples are not looked at; the call is there
            // to fill the histories and the level with music. The reset after it gives the second
            // round its starting state.
            engine->processStereo (music.data(), music.data(), sink.data(), sink.data(), (int) music.size());
            engine->reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, WaveNetGeometries, testing::ValuesIn (kGeometries),
                          [] (const testing::TestParamInfo<Geometry>& info) { return std::string (info.param.name); });

// The fused C = 8 and C = 16 steps and the library product: the same frames give the same bits in
// one call as in calls that the block size splits into batches.
TEST (WaveNetInference, ACallLongerThanTheBlockRunsInBatchesOfTheBlockSize)
{
    for (const auto& g : { kGeometries[0], kGeometries[1], kGeometries[2] })
        for (const NeuralKernels* kernels : supportedNeuralKernels())
        {
            const json file = lumora_test::makeWaveNetModel (g.spec);
            const auto input = lumora_test::testSignal (200, 5);
            auto whole = makeEngine (file, 64, *kernels), pieces = makeEngine (file, 64, *kernels);
            // The split below is written out for a block of 64, so a different block size must
            // stop the test here.
            ASSERT_EQ (whole->blockSize(), 64);
            std::vector<float> a (200), b (200);
            whole->processChannel (input.data(), a.data(), 200);
            int pos = 0;
            // These are the batches the engine cuts from 200 frames itself: 3 * 64 + 8. Only the
            // last may be short, otherwise the conditioning would cover different frames.
            for (int n : { 64, 64, 64, 8 })
            {
                pieces->processChannel (input.data() + pos, b.data() + pos, n);
                pos += n;
            }
            EXPECT_EQ (a, b) << g.name << " " << kernels->name;
        }
}

// Left and right are batched together, at dilation scales 1 and 8, against mono runs of one call
// and of calls on batch boundaries (the conditioning holds per batch).
TEST (WaveNetInference, EachStreamOfAStereoCallEqualsAMonoRun)
{
    // Covers FiLM without skip, FiLM with skip and the legacy layout. At scale 8 the longest
    // dilation of the first is 32 * 8 = 256 frames, twice the batch of 128, so history has to
    // reach back over several batches.
    for (const auto& g : { kGeometries[0], kGeometries[1], kGeometries[4] })
        for (const NeuralKernels* kernels : supportedNeuralKernels())
            for (int scale : { 1, 8 })
            {
                const json file = lumora_test::makeWaveNetModel (g.spec);
                const auto left = lumora_test::testSignal (900, 6), right = lumora_test::testSignal (900, 7);
                auto stereo = makeEngine (file, 128, *kernels), monoL = makeEngine (file, 128, *kernels),
                     monoR = makeEngine (file, 128, *kernels);
                for (auto* e : { stereo.get(), monoL.get(), monoR.get() })
                    e->setDilationScale (scale);
                std::vector<float> sl (900), sr (900), ml (900), mr (900);
                stereo->processStereo (left.data(), right.data(), sl.data(), sr.data(), 900);
                int pos = 0;
                // The calls start at frames 0, 256 and 384, all multiples of 128, and 516 is 4 *
                // 128 + 4. The batches are therefore the same seven of 128 and one of 4 that a
                // single call of 900 gives.
                for (int n : { 256, 128, 516 })
                {
                    monoL->processChannel (left.data() + pos, ml.data() + pos, n);
                    pos += n;
                }
                monoR->processChannel (right.data(), mr.data(), 900);
                EXPECT_EQ (sl, ml) << g.name << " " << kernels->name << " scale " << scale;
                EXPECT_EQ (sr, mr) << g.name << " " << kernels->name << " scale " << scale;
            }
}

TEST (WaveNetInference, ProcessesInPlace)
{
    const json file = lumora_test::makeWaveNetModel (kGeometries[0].spec);
    auto a = makeEngine (file, 64), b = makeEngine (file, 64);
    auto buffer = lumora_test::testSignal (300, 8);
    std::vector<float> out (300);
    // The separate-output run must come first, since the next call overwrites the input it reads.
    // At a block of 64 the 300 frames also take the in-place run through several batches.
    a->processChannel (buffer.data(), out.data(), 300);
    b->processChannel (buffer.data(), buffer.data(), 300);
    EXPECT_EQ (buffer, out);
}

// The factor is clamped to 1 to 8, so 0 and -3 act as 1 and 16 acts as 8. The receptive field is 1
// + 63 * scale, for example 1 + 63 * 3 = 190: the leading 1 is the current frame and does not
// scale.
TEST (WaveNetInference, DilationScale)
{
    struct Case
    {
        int factor, scale, receptiveField;
    };
    // Base dilations 1, 2, 4, 8, 16, 32: sum 63.
    for (const Case& c : { Case { 0, 1, 64 }, Case { 1, 1, 64 }, Case { -3, 1, 64 }, Case { 2, 2, 127 },
                           Case { 3, 3, 190 }, Case { 8, 8, 505 }, Case { 16, 8, 505 } })
    {
        auto engine = makeEngine (lumora_test::makeWaveNetModel (kGeometries[0].spec), 64);
        engine->setDilationScale (c.factor);
        EXPECT_EQ (engine->dilationScale(), c.scale) << c.factor;
        EXPECT_EQ (engine->receptiveField(), c.receptiveField) << c.factor;
        // The last base dilation is 32, so this shows that the clamped scale, not the requested
        // factor, reaches the layers.
        EXPECT_EQ (engine->effectiveDilations().back(), 32 * c.scale) << c.factor;
    }
}

TEST (WaveNetInference, RepeatingTheCurrentScaleKeepsTheStateAndAChangeResets)
{
    const json file = lumora_test::makeWaveNetModel (kGeometries[0].spec);
    const auto input = lumora_test::testSignal (600, 10);
    auto a = makeEngine (file, 64), b = makeEngine (file, 64);
    a->setDilationScale (2);
    b->setDilationScale (2);
    std::vector<float> outA (600), outB (600);
    a->processChannel (input.data(), outA.data(), 300);
    b->processChannel (input.data(), outB.data(), 300);
    // The only difference between the two runs. If this call reset the state, the second half of b
    // would start from silence while a continued from the first 300 frames.
    b->setDilationScale (2);
    a->processChannel (input.data() + 300, outA.data() + 300, 300);
    b->processChannel (input.data() + 300, outB.data() + 300, 300);
    EXPECT_EQ (outA, outB);

    // A changed scale starts again from the primed silent state.
    auto fresh = makeEngine (file, 64);
    // Goes from the default scale straight to 4, while a arrives there from 2 with music in its
    // histories. Equal output shows that nothing of the old state or the old scale is left.
    fresh->setDilationScale (4);
    a->setDilationScale (4);
    std::vector<float> afterChange (300), freshOut (300);
    a->processChannel (input.data(), afterChange.data(), 300);
    fresh->processChannel (input.data(), freshOut.data(), 300);
    EXPECT_EQ (afterChange, freshOut);
}

// Both expected values fit exp (-11.71875 / rate): at 48000 the exponent is about -0.000244, which
// gives 0.99975589.
TEST (WaveNetInference, FilmCoefficientFollowsTheRate)
{
    WaveNetCPU engine (WaveNetEngine::Small);
    engine.setFilmSmoothingRate (48000.0);
    EXPECT_NEAR (engine.filmCoefficient(), 0.99975589, 1e-7);
    // A rate of 0 must not divide by zero; the result is the one for a rate of 1, about 8.1e-6.
    engine.setFilmSmoothingRate (0.0);
    EXPECT_NEAR (engine.filmCoefficient(), std::exp (-11.71875), 1e-7);
}

// The first batch after a reset conditions on its own RMS: a loud first batch must sound the same
// whatever came before the reset.
TEST (WaveNetInference, FirstBatchAfterResetConditionsOnItself)
{
    const json file = lumora_test::makeWaveNetModel (kGeometries[0].spec);
    auto used = makeEngine (file, 64), fresh = makeEngine (file, 64);
    // The loud signal is exactly one batch long, so the comparison sees only the batch whose level
    // has no earlier one to smooth from. The quiet run is ten batches at a far lower amplitude, so
    // a level carried over the reset would change the output.
    const auto quiet = lumora_test::testSignal (640, 11, 0.01f), loud = lumora_test::testSignal (64, 12, 0.9f);
    std::vector<float> sink (640), a (64), b (64);
    used->processChannel (quiet.data(), sink.data(), 640);
    used->reset();
    used->processChannel (loud.data(), a.data(), 64);
    fresh->processChannel (loud.data(), b.data(), 64);
    EXPECT_EQ (a, b);
}

// A NaN or infinite sample and a level beyond +40 dBFS all count as silence, so the envelope and
// histories stay where the signal leaves them and the engine carries on exactly as if given silence.
TEST (WaveNetInference, NonFiniteInputDoesNotPoisonTheState)
{
    const json file = lumora_test::makeWaveNetModel (kGeometries[1].spec);
    auto hostile = lumora_test::testSignal (2000, 14);
    auto held = hostile;
    // Each bad sample falls into a different batch of 128: frames 100, 700, 1100 and 1500 lie in
    // batches 0, 5, 8 and 11. The frames between them show whether the engine recovers each time.
    hostile[100] = NAN;
    held[100] = 0.0f;
    hostile[700] = INFINITY;
    held[700] = 0.0f;
    hostile[1100] = -1e30f;
    held[1100] = 0.0f;
    // Just over the limit: +40 dBFS is an amplitude of 100. The case before it shows that the sign
    // does not matter.
    hostile[1500] = 101.0f;
    held[1500] = 0.0f;
    auto a = makeEngine (file, 128), b = makeEngine (file, 128);
    std::vector<float> outA (2000), outB (2000);
    a->processChannel (hostile.data(), outA.data(), 2000);
    b->processChannel (held.data(), outB.data(), 2000);
    EXPECT_EQ (outA, outB);
    // Equality already rules out NaN, which never equals itself, but two matching infinities would
    // pass it.
    for (float v : outA)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (WaveNetInference, UnloadedWritesNothingAndUnpreparedCopies)
{
    WaveNetCPU failed (WaveNetEngine::Small);
    EXPECT_FALSE (failed.loadFromJsonString ("{}"));
    failed.prepare (48000.0, 64, 1);
    const auto input = lumora_test::testSignal (100, 13);
    // The 7 is a marker that silence or a copy of the input would overwrite, so an untouched
    // buffer can be told apart from both.
    std::vector<float> out (100, 7.0f);
    failed.processChannel (input.data(), out.data(), 100);
    EXPECT_EQ (out, std::vector<float> (100, 7.0f));

    // Loaded but never prepared: the input passes through unchanged instead of leaving the output
    // unwritten as above.
    WaveNetCPU unprepared (WaveNetEngine::Small);
    ASSERT_TRUE (unprepared.loadFromJsonString (lumora_test::makeWaveNetModel (kGeometries[0].spec).dump()));
    unprepared.processChannel (input.data(), out.data(), 100);
    EXPECT_EQ (out, input);
}

TEST (WaveNetInference, BlockSizeIsAtLeast64)
{
    auto engine = makeEngine (lumora_test::makeWaveNetModel (kGeometries[0].spec), 16);
    EXPECT_EQ (engine->blockSize(), 64);
    // A second prepare on the same engine may raise the block size; 64 is a floor, not a fixed
    // size.
    engine->prepare (48000.0, 1024, 1);
    EXPECT_EQ (engine->blockSize(), 1024);
}

// Asking for the GPU is not an error: the factory falls back to a CPU engine, and the GPU queries
// answer with empty or zero values.
TEST (EngineFactory, CreatesCpuEnginesOnlyAndReportsNoGpu)
{
    const auto small = WaveNetEngine::create (WaveNetEngine::Small, WaveNetEngine::Gpu);
    const auto big = WaveNetEngine::create (WaveNetEngine::Big);
    const auto lstm = WaveNetEngine::create (WaveNetEngine::Lstm, WaveNetEngine::Gpu);
    EXPECT_STREQ (small->backendName(), "CPU");
    EXPECT_STREQ (lstm->backendName(), "LSTM-CPU");
    // The cast to a reference throws std::bad_cast if the factory made another type, so these
    // lines check the class as well as the channel count.
    EXPECT_EQ (dynamic_cast<WaveNetCPU&> (*big).channels(), 16);
    EXPECT_EQ (dynamic_cast<WaveNetCPU&> (*small).channels(), 8);
    for (const auto* e : { small.get(), big.get(), lstm.get() })
    {
        EXPECT_FALSE (e->isGpu());
        EXPECT_EQ (e->pipelineLatency(), 0);
        EXPECT_EQ (e->underrunCount(), 0);
        const GpuStats stats = e->gpuStats();
        EXPECT_EQ (stats.dispatches + stats.cpuFallbacks + stats.lateFrames, 0u);
        EXPECT_FALSE (stats.active);
    }
    EXPECT_FALSE (WaveNetEngine::metalAvailable());
    EXPECT_FALSE (WaveNetEngine::metalIsStub());
    EXPECT_FALSE (orvMetalDeviceAvailable());
    EXPECT_EQ (orvMetalDeviceName(), "");
    const OrvMetalInfo& info = orvMetalInfo();
    // Each call must return the same object, so a caller may keep the reference.
    EXPECT_EQ (&info, &orvMetalInfo());
    EXPECT_FALSE (info.metalOk);
    EXPECT_TRUE (info.name.empty() && info.family.empty());
    EXPECT_EQ (info.vramBytes, 0u);
    EXPECT_EQ (info.deviceCount, 0);
}
} // namespace
