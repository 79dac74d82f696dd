/*
 * Checks the LSTM engine with models built in memory as JSON, edited where a case needs it and
 * handed over as text. The load table changes one thing at a time in a valid file and expects
 * acceptance or refusal. The audio tests load, prepare and, where oversampling matters, set the
 * scale before processing, then compare the output with a double-precision reference, a second
 * engine or a fixed limit. Tests that pick kernels do so before loading and run over each
 * supported set.
 */
#include "dsp/LstmCPU.h"
#include "tests/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace velkon;
using json = nlohmann::json;

namespace
{
json lstmFile (int hidden = 8, std::uint32_t seed = 1, int sampleRate = 48000)
{
    lumora_test::LstmModelSpec spec;
    spec.hidden = hidden;
    spec.seed = seed;
    spec.sampleRate = sampleRate;
    return lumora_test::makeLstmModel (spec);
}

struct LoadCase
{
    const char* name;
    std::function<void (json&)> edit;
    bool loads;
};

void meta (json& f, const char* key, json v) { f["__metadata__"][key] = std::move (v); }

// The first row edits nothing and shows that the base file loads, so a refusal further down comes
// from the row's edit. The base has H = 8, so the stacked gate tensors have 4H = 32 rows: one row
// short leaves 31, and the extra input row makes 33.
const LoadCase kLoadCases[] = {
    { "valid file loads", [] (json&) {}, true },
    { "root not an object", [] (json& f) { f = json::array ({ f }); }, false },
    { "metadata missing", [] (json& f) { f.erase ("__metadata__"); }, false },
    { "metadata not an object", [] (json& f) { f["__metadata__"] = "LSTM"; }, false },
    { "weights missing", [] (json& f) { f.erase ("weights"); }, false },
    { "model_type lstm in lower case", [] (json& f) { meta (f, "model_type", "lstm"); }, false },
    { "model_type absent", [] (json& f) { f["__metadata__"].erase ("model_type"); }, false },
    { "input_size 2", [] (json& f) { meta (f, "input_size", 2); }, false },
    { "input_size absent means 1", [] (json& f) { f["__metadata__"].erase ("input_size"); }, true },
    { "num_layers 2", [] (json& f) { meta (f, "num_layers", 2); }, false },
    { "hidden_size 97", [] (json& f) { meta (f, "hidden_size", 97); }, false },
    { "hidden_size 0", [] (json& f) { meta (f, "hidden_size", 0); }, false },
    { "hidden_size absent", [] (json& f) { f["__metadata__"].erase ("hidden_size"); }, false },
    { "hidden_size a string", [] (json& f) { meta (f, "hidden_size", "8"); }, false },
    { "sample_rate 0", [] (json& f) { meta (f, "sample_rate", 0); }, false },
    { "norm_factor a string", [] (json& f) { meta (f, "norm_factor", "1"); }, false },
    { "recurrent weights missing", [] (json& f) { f["weights"].erase ("lstm.weight_hh_l0"); }, false },
    { "recurrent weights one row short",
      [] (json& f) { f["weights"]["lstm.weight_hh_l0"].erase (f["weights"]["lstm.weight_hh_l0"].begin()); }, false },
    { "input weights 4H+1", [] (json& f) { f["weights"]["lstm.weight_ih_l0"].push_back ({ 0.1 }); }, false },
    { "recurrent bias 4H-1",
      [] (json& f) { f["weights"]["lstm.bias_hh_l0"].erase (f["weights"]["lstm.bias_hh_l0"].begin()); }, false },
    { "linear.weight H+1", [] (json& f) { f["weights"]["linear.weight"][0].push_back (0.1); }, false },
    { "linear.bias empty", [] (json& f) { f["weights"]["linear.bias"] = json::array(); }, false },
    { "linear.bias with two values loads", [] (json& f) { f["weights"]["linear.bias"] = { 0.1, 0.2 }; }, true },
    { "leaf not a number", [] (json& f) { f["weights"]["lstm.bias_ih_l0"][3] = "x"; }, false },
    { "flat recurrent weights load",
      [] (json& f) {
          // Gathered in a separate array, since the loop still reads the nested one: 32 rows of 8
          // become one list of 256 numbers, row after row.
          json flat = json::array();
          for (const auto& row : f["weights"]["lstm.weight_hh_l0"])
              for (const auto& v : row)
                  flat.push_back (v);
          f["weights"]["lstm.weight_hh_l0"] = flat;
      },
      true },
};

class LstmLoadTable : public testing::TestWithParam<LoadCase>
{
};

TEST_P (LstmLoadTable, LoadsOrRefuses)
{
    json file = lstmFile();
    GetParam().edit (file);
    LstmCPU engine;
    EXPECT_EQ (engine.loadFromJsonString (file.dump()), GetParam().loads) << GetParam().name;
    EXPECT_EQ (engine.isLoaded(), GetParam().loads);
}

INSTANTIATE_TEST_SUITE_P (Cases, LstmLoadTable, testing::ValuesIn (kLoadCases),
                          [] (const testing::TestParamInfo<LoadCase>& info) {
                              // gtest allows only letters, digits and underscores in these names,
                              // and the rows' names hold spaces and signs, as in 4H+1.
                              return lumora_test::caseName (info.param.name);
                          });

TEST (LstmEngine, TextThatIsNotJsonIsRefused)
{
    LstmCPU engine;
    EXPECT_FALSE (engine.loadFromJsonString ("[1, 2"));
    EXPECT_FALSE (engine.isLoaded());
    // Filled with 3, which is neither the input nor silence, so the check shows that an engine
    // without a model leaves the output buffer untouched.
    std::vector<float> out (10, 3.0f);
    const std::vector<float> in (10, 0.5f);
    engine.processChannel (in.data(), out.data(), 10);
    EXPECT_EQ (out, std::vector<float> (10, 3.0f));
}

// Against the double-precision reference, at the training rate, with one, two and three square
// roots of the forget gate (scales 2, 4 and 8), and with the general power (scale 3), for H not a
// multiple of the vector width.
TEST (LstmEngine, MatchesTheDoublePrecisionReference)
{
    const auto left = lumora_test::testSignal (3000, 21), right = lumora_test::testSignal (3000, 22, 0.2f);
    for (int hidden : { 8, 13, 48 })
        for (int scale : { 1, 2, 3, 4, 8 })
            for (const NeuralKernels* kernels : supportedNeuralKernels())
            {
                const json file = lstmFile (hidden, (std::uint32_t) hidden);
                lumora_test::LstmReference reference (file);
                reference.setDilationScale (scale);
                const auto expectL = reference.process (0, left), expectR = reference.process (1, right);

                LstmCPU engine;
                engine.setKernels (*kernels);
                ASSERT_TRUE (engine.loadFromJsonString (file.dump()));
                engine.prepare (48000.0 * scale, 512, 1);
                engine.setDilationScale (scale);
                std::vector<float> outL (left.size()), outR (right.size());
                // Six calls of 500 samples against one reference pass, so the state has to carry
                // over from call to call.
                for (std::size_t pos = 0; pos < left.size(); pos += 500)
                    engine.processStereo (left.data() + pos, right.data() + pos, outL.data() + pos, outR.data() + pos, 500);

                double worst = 0.0;
                for (std::size_t i = 0; i < left.size(); ++i)
                    worst = std::max ({ worst, std::fabs (outL[i] - expectL[i]), std::fabs (outR[i] - expectR[i]) });
                EXPECT_LT (worst, 1e-4) << kernels->name << " H " << hidden << " scale " << scale;
            }
}

TEST (LstmEngine, SilenceAfterResetIsBelowOneMillionth)
{
    for (const NeuralKernels* kernels : supportedNeuralKernels())
    {
        LstmCPU engine;
        engine.setKernels (*kernels);
        ASSERT_TRUE (engine.loadFromJsonString (lstmFile (48, 5).dump()));
        engine.prepare (48000.0, 512, 1);
        const auto music = lumora_test::testSignal (2000, 23);
        std::vector<float> sink (music.size());
        engine.processStereo (music.data(), music.data(), sink.data(), sink.data(), (int) music.size());
        // The check below starts at the very first sample, so reset has to remove what the music
        // left in the state at once instead of letting it die away.
        engine.reset();
        const std::vector<float> zeros (4096, 0.0f);
        std::vector<float> outL (4096), outR (4096);
        engine.processStereo (zeros.data(), zeros.data(), outL.data(), outR.data(), 4096);
        for (std::size_t i = 0; i < zeros.size(); ++i)
            ASSERT_LT (std::fabs (outL[i]) + std::fabs (outR[i]), 1e-6f) << kernels->name << " at " << i;
    }
}

TEST (LstmEngine, ForgetGateAdaptationModes)
{
    struct Case
    {
        int trainingRate, factor;
        double ratio;
        int rootMode;
        bool generalPower;
    };
    // The ratio is 48000 times the factor over the training rate: 2 x 48000 / 96000 is 1 and needs
    // no adaptation, while 48000 / 44100, about 1.088, needs it even at factor 1. Ratios of 2, 4
    // and 8 take one, two or three square roots, the table's other ratios above 1 the general
    // power, and a ratio of 1 neither. A factor of 0 counts as 1.
    for (const Case& c : { Case { 48000, 2, 2.0, 1, false }, Case { 48000, 4, 4.0, 2, false }, Case { 48000, 8, 8.0, 3, false },
                           Case { 48000, 3, 3.0, 0, true }, Case { 48000, 16, 16.0, 0, true }, Case { 48000, 1, 1.0, 0, false },
                           Case { 48000, 0, 1.0, 0, false }, Case { 96000, 2, 1.0, 0, false }, Case { 44100, 1, 48000.0 / 44100.0, 0, true } })
    {
        LstmCPU engine;
        ASSERT_TRUE (engine.loadFromJsonString (lstmFile (8, 1, c.trainingRate).dump()));
        engine.setDilationScale (c.factor);
        EXPECT_DOUBLE_EQ (engine.rateRatio(), c.ratio) << c.trainingRate << " x" << c.factor;
        EXPECT_EQ (engine.rootMode(), c.rootMode) << c.trainingRate << " x" << c.factor;
        EXPECT_EQ (engine.generalPower(), c.generalPower) << c.trainingRate << " x" << c.factor;
    }
    // Back to scale 1 restores the plain gates.
    LstmCPU engine;
    ASSERT_TRUE (engine.loadFromJsonString (lstmFile().dump()));
    engine.setDilationScale (8);
    // Zero counts as scale 1, so the three square roots set up for 8 have to be dropped.
    engine.setDilationScale (0);
    EXPECT_EQ (engine.rootMode(), 0);
    EXPECT_FALSE (engine.generalPower());
}

// A constant input settles to the same output whatever the oversampling: the adapted forget gate and
// input multiplier keep the cell's steady state.
TEST (LstmEngine, OversampledSteadyStateEqualsTheTrainingRate)
{
    lumora_test::LstmModelSpec spec;
    spec.hidden = 12;
    spec.seed = 31;
    json file = lumora_test::makeLstmModel (spec);
    // Keep every forget gate well below one so the cell settles within a few thousand samples.
    for (int j = 12; j < 24; ++j)
        file["weights"]["lstm.bias_ih_l0"][(std::size_t) j] = 0.5;

    // The input lasts equally long in time at each scale: 20000 samples at scale 1, 160000 at
    // scale 8. The last output is taken as the settled value.
    auto settle = [&file] (int scale) {
        LstmCPU engine;
        EXPECT_TRUE (engine.loadFromJsonString (file.dump()));
        engine.prepare (48000.0 * scale, 512, 1);
        engine.setDilationScale (scale);
        const std::vector<float> in ((std::size_t) (20000 * scale), 0.4f);
        std::vector<float> out (in.size());
        engine.processChannel (in.data(), out.data(), (int) in.size());
        return out.back();
    };
    const float base = settle (1);
    // If the model passed 0.4 through unchanged, the scales would agree whatever the gates did.
    EXPECT_GT (std::fabs (base - 0.4f), 1e-3f) << "the model should colour a constant input";
    EXPECT_NEAR (settle (2), base, 2e-5f);
    EXPECT_NEAR (settle (8), base, 2e-5f);
}

TEST (LstmEngine, PrimingStopsAfter200BlocksWhenTheOutputNeverSettles)
{
    // One unit integrates its input for ever: forget gate at 1, a tiny constant cell input.
    json file = lstmFile (8, 3);
    auto& w = file["weights"];
    for (auto* key : { "lstm.weight_ih_l0", "lstm.weight_hh_l0" })
        for (auto& row : w[key])
            for (auto& v : row)
                v = 0.0;
    for (auto& v : w["lstm.bias_hh_l0"])
        v = 0.0;
    // With H = 8 the 32 biases are four blocks of 8: input gate, forget gate, cell input, output
    // gate. The sigmoid of 40 rounds to 1, so nothing is forgotten. The input gate sits at
    // sigmoid(0) = 0.5 and the cell input at tanh(2e-5), so each sample adds about 1e-5 to the
    // cell.
    for (int j = 0; j < 32; ++j)
        w["lstm.bias_ih_l0"][(std::size_t) j] = j >= 8 && j < 16 ? 40.0 : j >= 16 && j < 24 ? 2e-5 : 0.0;

    LstmCPU drifting;
    ASSERT_TRUE (drifting.loadFromJsonString (file.dump()));
    // Read straight after loading: the priming has already run by then, without prepare or any
    // audio from the caller.
    EXPECT_EQ (drifting.primingBlocksRun(), 200);

    LstmCPU settling;
    ASSERT_TRUE (settling.loadFromJsonString (lstmFile (8, 4).dump()));
    EXPECT_LT (settling.primingBlocksRun(), 200);
    EXPECT_GE (settling.primingBlocksRun(), 2);
}

// Also with the mono run split into calls of odd lengths: the order in which the gate blocks are
// summed changes from sample to sample and must not change a bit.
TEST (LstmEngine, EachStreamOfAStereoCallEqualsAMonoRun)
{
    for (const NeuralKernels* kernels : supportedNeuralKernels())
        for (int hidden : { 13, 48 })
        {
            const json file = lstmFile (hidden, 9);
            const auto left = lumora_test::testSignal (1500, 41), right = lumora_test::testSignal (1500, 42);
            LstmCPU stereo, monoL, monoR;
            for (auto* e : { &stereo, &monoL, &monoR })
            {
                e->setKernels (*kernels);
                ASSERT_TRUE (e->loadFromJsonString (file.dump()));
                e->prepare (48000.0, 512, 1);
            }
            std::vector<float> sl (1500), sr (1500), ml (1500), mr (1500);
            stereo.processStereo (left.data(), right.data(), sl.data(), sr.data(), 1500);
            int pos = 0;
            // The lengths add up to 1500 and the calls start at samples 0, 1, 334 and 341, on even
            // and odd positions alike. The right stream runs in one call instead.
            for (int n : { 1, 333, 7, 1159 })
            {
                monoL.processChannel (left.data() + pos, ml.data() + pos, n);
                pos += n;
            }
            monoR.processChannel (right.data(), mr.data(), 1500);
            EXPECT_EQ (sl, ml) << kernels->name << " H " << hidden;
            EXPECT_EQ (sr, mr) << kernels->name << " H " << hidden;
        }
}

TEST (LstmEngine, NonFiniteInputCountsAsSilence)
{
    const json file = lstmFile (16, 8);
    auto hostile = lumora_test::testSignal (1000, 43);
    // Copied before the bad values go in, so the two inputs differ only at samples 10 and 500.
    auto zeroed = hostile;
    hostile[10] = NAN;
    hostile[500] = -INFINITY;
    zeroed[10] = zeroed[500] = 0.0f;
    LstmCPU a, b;
    for (auto* e : { &a, &b })
    {
        ASSERT_TRUE (e->loadFromJsonString (file.dump()));
        e->prepare (48000.0, 512, 1);
    }
    std::vector<float> outA (1000), outB (1000);
    a.processChannel (hostile.data(), outA.data(), 1000);
    b.processChannel (zeroed.data(), outB.data(), 1000);
    // Equality over the whole run shows that the bad samples left no trace in the state. A NaN
    // never equals anything, so this also rules out NaN in the output.
    EXPECT_EQ (outA, outB);
}

// The caller's flush-to-zero and denormals-are-zero come back unchanged, and inside the call they are
// off: a model that passes its input straight through keeps a subnormal input sample.
TEST (LstmEngine, RunsWithoutFlushToZeroAndRestoresTheCallersMode)
{
    json file = lstmFile (8, 6);
    // A norm_factor of 1 leaves the level alone, and zero weights and bias in the linear layer
    // silence the LSTM's share, so the output is the input itself.
    file["__metadata__"]["norm_factor"] = 1.0;
    file["weights"]["linear.weight"] = json::array ({ std::vector<double> (8, 0.0) });
    file["weights"]["linear.bias"] = { 0.0 };
    LstmCPU engine;
    ASSERT_TRUE (engine.loadFromJsonString (file.dump()));
    engine.prepare (48000.0, 512, 1);

    const unsigned saved = _mm_getcsr();
    // 0x8040 is flush-to-zero (0x8000) and denormals-are-zero (0x0040). Rounding toward zero makes
    // the comparison cover more than those two bits. The register also holds sticky exception
    // flags, which must come back unchanged as well.
    const unsigned callers = saved | 0x8040u | _MM_ROUND_TOWARD_ZERO;
    _mm_setcsr (callers);
    // Both lie below 1.18e-38 in size, the smallest normal float, so denormals-are-zero left on
    // would read them as 0.
    const float tiny[2] = { 1e-40f, -3e-39f };
    float out[2] = { 0.0f, 0.0f }, outR[2] = { 0.0f, 0.0f };
    engine.processChannel (tiny, out, 2);
    const unsigned afterMono = _mm_getcsr();
    engine.processStereo (tiny, tiny, outR, outR, 2);
    const unsigned afterStereo = _mm_getcsr();
    // The saved mode returns before the checks: with denormals-are-zero on, 1e-40 would compare
    // equal to 0 and the output checks would prove nothing.
    _mm_setcsr (saved);

    EXPECT_EQ (afterMono, callers);
    EXPECT_EQ (afterStereo, callers);
    EXPECT_EQ (out[0], 1e-40f);
    EXPECT_EQ (out[1], -3e-39f);
}
} // namespace
