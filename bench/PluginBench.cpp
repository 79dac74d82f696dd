// Cost of the whole plug-in as a host runs it: stereo, 512-sample blocks, one core. The "rtf"
// counter is CPU time over audio time. Model files that are not built in yet are stood in for by
// synthetic ones of the same geometry (the label says which).

#include "dsp/NeuralKernels.h"
#include "processor/PluginProcessor.h"
#include "tests/EngineTestSupport.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr int hostBlock = 512;

struct Model
{
    const char* label;
    float mode, hybridModel;
};
constexpr Model models[] = { { "Standard", 0.0f, 0.0f },
                             { "Hybrid-", 1.0f, 0.0f },
                             { "Hybrid+", 1.0f, 1.0f },
                             { "Professional", 1.0f, 2.0f } };

void setParam (velkon::LumoraProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The timed call, out of line so that bench/callgrind.sh can count it alone, without the warm-up.
[[gnu::noinline]] void processTimedBlock (velkon::LumoraProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    p.processBlock (buffer, midi);
}

// Arguments: model (0 Standard, 1 Hybrid-, 2 Hybrid+, 3 Professional), host rate, oversampling
// choice (0 x1, 1 x2, 2 x4), analog expansion percent. Drive is at 50 percent, the clipper on.
void BM_Plugin (benchmark::State& state)
{
    const auto& m = models[state.range (0)];
    const double rate = (double) state.range (1);
    const juce::ScopedJuceInitialiser_GUI juce;

    std::atomic<int> synthetic { 0 };
    velkon::LumoraProcessor p;
    p.modelSource = [&synthetic] (const char* name) {
        int size = 0;
        if (const char* data = BinaryData::getNamedResource (name, size); data != nullptr && size > 0)
            return std::string (data, (size_t) size);
        ++synthetic;
        const std::string n (name);
        const auto seed = (std::uint32_t) std::hash<std::string>() (n);
        if (n.find ("lstm") != std::string::npos)
        {
            lumora_test::LstmModelSpec spec;
            spec.hidden = 48;
            spec.seed = seed;
            return lumora_test::makeLstmModel (spec).dump();
        }
        return (n.find ("big") != std::string::npos ? lumora_test::makeBigGeometryModel (seed)
                                                    : lumora_test::makeSmallGeometryModel (seed))
            .dump();
    };
    setParam (p, "mode", m.mode);
    setParam (p, "hybridMode", m.hybridModel);
    setParam (p, "oversample", (float) state.range (2));
    setParam (p, "driveMic", 50.0f);
    setParam (p, "analogExpansion", (float) state.range (3));
    p.prepareToPlay (rate, hostBlock);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    juce::Random rng (7);
    long long pos = 0;
    const auto fill = [&] {
        for (int i = 0; i < hostBlock; ++i)
        {
            const float tone = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * (double) (pos + i) / rate);
            buffer.setSample (0, i, tone + 0.05f * (rng.nextFloat() - 0.5f));
            buffer.setSample (1, i, 0.8f * tone + 0.05f * (rng.nextFloat() - 0.5f));
        }
        pos += hostBlock;
    };
    // Past the first fade-in, with every engine primed.
    for (int k = 0; k < 50; ++k)
    {
        fill();
        p.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        state.ResumeTiming();
        processTimedBlock (p, buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["rtf"] = benchmark::Counter (hostBlock / rate,
                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (juce::String (m.label).toStdString() + " " + std::to_string ((int) rate) + " x"
                    + std::to_string (1 << state.range (2)) + " expansion " + std::to_string (state.range (3))
                    + (synthetic.load() > 0 ? ", some models synthetic" : ", models embedded") + ", "
                    + velkon::neuralKernels().name);
}

void pluginCases (benchmark::internal::Benchmark* b)
{
    for (int model = 0; model < 4; ++model)
        b->Args ({ model, 48000, 0, 0 });
    for (int model = 2; model < 4; ++model)
        for (const int expansion : { 0, 100 })
            b->Args ({ model, 44100, 2, expansion });
    b->Args ({ 1, 44100, 0, 0 });
    b->Args ({ 3, 48000, 0, 100 });
}
} // namespace

BENCHMARK (BM_Plugin)->Apply (pluginCases)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
