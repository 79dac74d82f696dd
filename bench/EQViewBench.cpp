// One analyser frame of the EQ response view: updateFFT (both rings, transform, smoothing) and one
// paint of the whole view into an image, as the editor's 30 Hz poll does while the curve view is shown.
#include "processor/PluginProcessor.h"
#include "ui/controls/CustomLookAndFeel.h"
#include "ui/editor/EQFreqView.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using velkon::EQFreqView;
using velkon::LumoraProcessor;

// Fills the processor's analyser rings with a second of signal: noise (default case) or noise under
// a dense comb of tones whose partials alternate in level (a jagged spectrum, many direction changes).
void fillRings (LumoraProcessor& processor, bool jagged)
{
    processor.prepareToPlay (48000.0, 512);
    processor.fftCaptureOn.store (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    long long n = 0;
    for (int block = 0; block < 94; ++block)
    {
        for (int i = 0; i < 512; ++i, ++n)
        {
            float x = 0.3f * (random.nextFloat() * 2.0f - 1.0f);
            if (jagged)
                for (int k = 1; k <= 60; ++k)
                    x += (k % 2 == 0 ? 0.02f : 0.002f)
                         * (float) std::sin (juce::MathConstants<double>::twoPi * 97.0 * k * (double) n / 48000.0);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
    }
    processor.fftCaptureOn.store (false);
}

// Kept out of line so callgrind can count exactly one frame's work.
__attribute__ ((noinline)) void analyserFrame (EQFreqView& view, juce::Graphics& g)
{
    view.updateFFT();
    view.paintEntireComponent (g, false);
}

// Arguments: scale in percent, FFT order, jagged signal (0/1).
void BM_EqViewFrame (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    const int order = (int) state.range (1);
    const bool jagged = state.range (2) != 0;

    LumoraProcessor processor;
    fillRings (processor, jagged);
    velkon::CustomLookAndFeel lookAndFeel;
    lookAndFeel.uiScale = juce::jlimit (0.75f, 2.0f, scale);
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    const int w = (int) std::lround (1100 * scale), h = (int) std::lround (330 * scale);
    window.setSize (w, h);
    EQFreqView view (processor);
    window.addAndMakeVisible (view);
    view.setBounds (0, 0, w, h);
    view.setFftOrder (order);
    view.setOctCorrSlope (jagged ? 4.5f : 3.0f);
    for (int i = 0; i < 40; ++i)
        view.updateFFT();

    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    for (auto _ : state)
    {
        analyserFrame (view, g);
        benchmark::ClobberMemory();
    }
    window.removeChildComponent (&view);
    window.setLookAndFeel (nullptr);
    state.SetLabel ((juce::String (state.range (0)) + " %, " + juce::String (1 << order) + " points"
                    + (jagged ? ", jagged" : ", noise")).toStdString());
}
BENCHMARK (BM_EqViewFrame)->Args ({ 100, 12, 0 })->Args ({ 200, 13, 1 })->Args ({ 75, 12, 0 })->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
