#include "BottomBar.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

BottomBar::BottomBar (LumoraProcessor& p) : processor (p)
{
}

BottomBar::~BottomBar() = default;

void BottomBar::applyStoredDisplayState (bool on, int sizeIndex, int octIndex, int dB)
{
    fftOn = on;
    fftSizeIndex = juce::jlimit (0, 2, sizeIndex);
    octCorrIndex = juce::jlimit (0, 2, octIndex);
    dbScale = dB;
}

void BottomBar::setCpuUsage (float percent)
{
    cpuPercent = percent;
}

void BottomBar::setGpuUiState (GpuUi state)
{
    gpuUiState = state;
}

void BottomBar::setClipperGR (float normalised, float dB)
{
    grNormalised = normalised;
    grDb = dB;
}

void BottomBar::refreshLecfMuteUI()
{
}

void BottomBar::registerHelpTargets (HelpTargetMap&)
{
}

} // namespace velkon
