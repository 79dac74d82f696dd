// Cost of the editor on the message thread: one tick of its 30 Hz poll plus a full repaint of the
// window, with the meters and the clipper's gain reduction moving, at 100 and 200 percent. The
// window is rendered by the software renderer into an image, as it is under a host on Linux.

#include "processor/PluginProcessor.h"
#include "ui/editor/LumoraEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
struct OpenEditor
{
    explicit OpenEditor (int percent)
    {
        processor.uiScalePercent.store (percent);
        processor.uiEqCurveExpanded.store (true);
        processor.uiEqKnobVisible.store (true);
        processor.uiHelpMode.store (false);
        editor = std::make_unique<velkon::LumoraEditor> (processor);
        editor->stopTimer();
        frame = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        // The first frame builds the cached chrome layer; the benchmark measures the frames after it.
        editor->timerCallback();
        juce::Graphics g (frame);
        editor->paintEntireComponent (g, true);
    }

    ~OpenEditor()
    {
        processor.editorBeingDeleted (editor.get());
    }

    velkon::LumoraProcessor processor;
    std::unique_ptr<velkon::LumoraEditor> editor;
    juce::Image frame;
};

// One tick and one full frame; kept out of line so callgrind can count it alone.
__attribute__ ((noinline)) void tickAndRepaint (OpenEditor& open, int step)
{
    auto& p = open.processor;
    const float level = -40.0f + 30.0f * std::sin (0.2f * (float) step);
    for (int ch = 0; ch < 2; ++ch)
    {
        p.inputMeter.peakDb[ch].store (level);
        p.inputMeter.rmsDb[ch].store (level - 6.0f);
        p.outputMeter.peakDb[ch].store (level + 3.0f);
        p.outputMeter.rmsDb[ch].store (level - 3.0f);
    }
    p.clipGrPeak[0].store (step % 20 == 0 ? 0.5f : 0.0f);
    p.cpuLoad.store (0.1f);

    open.editor->timerCallback();
    juce::Graphics g (open.frame);
    open.editor->paintEntireComponent (g, true);
}

void BM_EditorTickAndRepaint (benchmark::State& state)
{
    OpenEditor open ((int) state.range (0));
    int step = 0;
    for (auto _ : state)
        tickAndRepaint (open, step++);
    state.SetLabel (juce::String (open.editor->getWidth()) .toStdString() + "x"
                    + juce::String (open.editor->getHeight()).toStdString());
}
} // namespace

BENCHMARK (BM_EditorTickAndRepaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
