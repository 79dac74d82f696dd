// Engine cost as the processor runs it: one engine per channel, 512-sample host blocks at 48 kHz,
// stereo. The "rtf" counter is CPU time over audio time. Uses the embedded models when they are
// built in, otherwise synthetic ones of the same geometry (the "models" label says which).

#include "dsp/LstmCPU.h"
#include "dsp/WaveNetCPU.h"
#include "dsp/WaveNetEngine.h"
#include "tests/EngineTestSupport.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using velkon::WaveNetEngine;

// One host block lasts 512 / 48000 s, about 10.67 ms. That is the audio time one timed iteration
// of stereo() stands for at any oversampling factor.
constexpr int hostBlock = 512;
constexpr double hostRate = 48000.0;

struct ModelText
{
    std::string text;
    // Carried along with the text so that the benchmark label can tell real weights from generated
    // ones.
    bool embedded;
};

// Looks the resource up by name first, so size and seed matter only for the fallback. The seed
// lets the two channels get different synthetic weights.
ModelText model (const char* resource, WaveNetEngine::Size size, std::uint32_t seed)
{
    int bytes = 0;
    // The lookup yields a null pointer for a name that isn't built in, which is the normal route
    // to the synthetic models. The text is built from the reported byte count, not up to a
    // terminator.
    if (const char* data = BinaryData::getNamedResource (resource, bytes); data != nullptr && bytes > 0)
        return { std::string (data, (std::size_t) bytes), true };
    if (size == WaveNetEngine::Lstm)
    {
        lumora_test::LstmModelSpec spec;
        spec.hidden = 48;
        spec.seed = seed;
        return { lumora_test::makeLstmModel (spec).dump(), false };
    }
    // Every size other than Lstm and Big ends up with the small geometry here.
    return { (size == WaveNetEngine::Big ? lumora_test::makeBigGeometryModel (seed)
                                         : lumora_test::makeSmallGeometryModel (seed)).dump(),
             false };
}

struct Pair
{
    std::unique_ptr<WaveNetEngine> left, right;
    // True only when both channels came from resources; one synthetic side makes the whole pair
    // count as synthetic.
    bool embedded = false;
};

// Builds two engines ready to process, both set up for the oversampled rate: with scale 4 they are
// prepared for 192 kHz, blocks of 2048 samples and a dilation scale of 4.
Pair makePair (WaveNetEngine::Size size, const char* leftName, const char* rightName, int scale,
               const velkon::NeuralKernels& kernels = velkon::neuralKernels())
{
    Pair p;
    const auto l = model (leftName, size, 1), r = model (rightName, size, 2);
    p.embedded = l.embedded && r.embedded;
    p.left = WaveNetEngine::create (size);
    p.right = WaveNetEngine::create (size);
    for (auto* e : { p.left.get(), p.right.get() })
    {
        // The kernels are set on the concrete classes, hence the casts. The reference cast throws
        // std::bad_cast if an engine is neither type, so a new kind of engine needs its own branch
        // here.
        if (auto* wn = dynamic_cast<velkon::WaveNetCPU*> (e))
            wn->setKernels (kernels);
        else
            dynamic_cast<velkon::LstmCPU&> (*e).setKernels (kernels);
        e->loadFromJsonString (e == p.left.get() ? l.text : r.text);
        e->prepare (hostRate * scale, hostBlock * scale, 1);
        e->setDilationScale (scale);
        e->setFilmSmoothingRate (hostRate * scale);
    }
    return p;
}

// Times one host block through both channels in turn on the calling thread, so the result is the
// summed cost of left and right.
void stereo (benchmark::State& state, WaveNetEngine::Size size, const char* leftName, const char* rightName,
             const velkon::NeuralKernels& kernels = velkon::neuralKernels())
{
    const int scale = (int) state.range (0);
    // Oversampling multiplies the samples per block, not the time they cover: 2048 samples at
    // scale 4 still last 10.67 ms.
    const int n = hostBlock * scale;
    Pair pair = makePair (size, leftName, rightName, scale, kernels);
    const auto inL = lumora_test::testSignal (n, 1), inR = lumora_test::testSignal (n, 2);
    std::vector<float> outL ((std::size_t) n), outR ((std::size_t) n);
    for (auto _ : state)
    {
        pair.left->processChannel (inL.data(), outL.data(), n);
        pair.right->processChannel (inR.data(), outR.data(), n);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    // The rate flag multiplies the block's audio time by the iterations and divides by CPU time;
    // the invert flag turns that into CPU over audio. An iteration costing 1.067 ms gives 0.1, and
    // values above 1 are slower than real time.
    state.counters["rtf"] = benchmark::Counter (hostBlock / hostRate,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Counts host-rate frames: a stereo pair is one item, and the oversampling factor is left out,
    // so items per second compare directly across factors.
    state.SetItemsProcessed (state.iterations() * hostBlock);
    state.SetLabel (std::string (kernels.name) + (pair.embedded ? ", models embedded" : ", models synthetic"));
}

void BM_SmallWaveNetStereo (benchmark::State& s) { stereo (s, WaveNetEngine::Small, "wavenet_mic_small_l_json", "wavenet_mic_small_r_json"); }
void BM_BigWaveNetStereo (benchmark::State& s) { stereo (s, WaveNetEngine::Big, "wavenet_mic_big_l_json", "wavenet_mic_big_r_json"); }
void BM_LstmStereo (benchmark::State& s) { stereo (s, WaveNetEngine::Lstm, "lstm_mic_h48_l_json", "lstm_mic_h48_r_json"); }

BENCHMARK (BM_SmallWaveNetStereo)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_BigWaveNetStereo)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (BM_LstmStereo)->Arg (1)->Arg (2)->Arg (3);

// The variant that CPUs without AVX2 and FMA run.
const velkon::NeuralKernels& portable = velkon::portableNeuralKernels();
void BM_SmallWaveNetStereoPortable (benchmark::State& s) { stereo (s, WaveNetEngine::Small, "wavenet_mic_small_l_json", "wavenet_mic_small_r_json", portable); }
void BM_BigWaveNetStereoPortable (benchmark::State& s) { stereo (s, WaveNetEngine::Big, "wavenet_mic_big_l_json", "wavenet_mic_big_r_json", portable); }
void BM_LstmStereoPortable (benchmark::State& s) { stereo (s, WaveNetEngine::Lstm, "lstm_mic_h48_l_json", "lstm_mic_h48_r_json", portable); }
BENCHMARK (BM_SmallWaveNetStereoPortable)->Arg (1);
BENCHMARK (BM_BigWaveNetStereoPortable)->Arg (1);
BENCHMARK (BM_LstmStereoPortable)->Arg (1);

// A switch re-primes every engine that may be running: small, v1.0 and big WaveNets and the LSTMs,
// left and right, after music has gone through them; the argument is the oversampling factor, which
// stretches the histories to fill.
void BM_ReprimeAllEngines (benchmark::State& state)
{
    const int scale = (int) state.range (0);
    std::vector<Pair> pairs;
    pairs.push_back (makePair (WaveNetEngine::Small, "wavenet_mic_small_l_json", "wavenet_mic_small_r_json", scale));
    // Without embedded models this pair gets the same geometry and seeds as the one above, so it
    // then adds a second copy of the same work.
    pairs.push_back (makePair (WaveNetEngine::Small, "wavenet_mic_small_v10_l_json", "wavenet_mic_small_v10_r_json", scale));
    pairs.push_back (makePair (WaveNetEngine::Big, "wavenet_mic_big_l_json", "wavenet_mic_big_r_json", scale));
    pairs.push_back (makePair (WaveNetEngine::Lstm, "lstm_mic_h48_l_json", "lstm_mic_h48_r_json", scale));
    // Stays at 512 samples for every factor, which fits because the engines were prepared for
    // hostBlock * scale.
    const auto in = lumora_test::testSignal (hostBlock, 3);
    std::vector<float> out (hostBlock);
    bool embedded = true;
    for (auto& p : pairs)
    {
        embedded = embedded && p.embedded;
        // The output is overwritten by each engine and never read; the call serves only to run
        // signal through the engine before timing starts.
        for (auto* e : { p.left.get(), p.right.get() })
            e->processChannel (in.data(), out.data(), hostBlock);
    }
    // One iteration is eight resets, so the reported time is for the whole set and not per engine.
    for (auto _ : state)
        for (auto& p : pairs)
        {
            p.left->reset();
            p.right->reset();
        }
    // A single synthetic model among the eight is enough for the synthetic label.
    state.SetLabel (embedded ? "models embedded" : "models synthetic");
}
BENCHMARK (BM_ReprimeAllEngines)->Arg (1)->Arg (2)->Arg (4)->Arg (8)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
