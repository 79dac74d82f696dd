#pragma once

#include "HelpTargets.h"

#include <functional>

namespace velkon
{
class LumoraProcessor;

// The strip along the bottom of the editor. It keeps the analyser settings, the CPU and GPU
// display and the clipper's gain reduction that the editor pushes into it; its controls come
// with the bar's own work.
class BottomBar : public juce::Component
{
public:
    // GPU display: off (not requested), on (requested, not running on the GPU), active, fell back.
    enum GpuUi
    {
        gpuOff = 0,
        gpuOn = 1,
        gpuActive = 2,
        gpuFellBack = 3
    };

    explicit BottomBar (LumoraProcessor&);
    ~BottomBar() override;

    std::function<void (bool on)> onFftToggled;
    std::function<void (int dB)> onDbScaleChanged;
    std::function<void (int order)> onFftOrderChanged;
    std::function<void (float slope)> onOctCorrChanged;

    // Shows stored analyser settings; calls no callback.
    void applyStoredDisplayState (bool fftOn, int sizeIndex, int octIndex, int dbScale);
    void setCpuUsage (float percent);
    void setGpuUiState (GpuUi state);
    void setClipperGR (float normalised, float dB);
    void refreshLecfMuteUI();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isFftOn() const noexcept { return fftOn; }
    int getFftSizeIndex() const noexcept { return fftSizeIndex; }
    int getOctCorrIndex() const noexcept { return octCorrIndex; }
    int getDbScale() const noexcept { return dbScale; }
    float getCpuUsage() const noexcept { return cpuPercent; }
    GpuUi getGpuUiState() const noexcept { return gpuUiState; }
    float getClipperGrNormalised() const noexcept { return grNormalised; }
    float getClipperGrDb() const noexcept { return grDb; }

private:
    LumoraProcessor& processor;
    bool fftOn = true;
    int fftSizeIndex = 1, octCorrIndex = 1, dbScale = 12;
    float cpuPercent = 0.0f;
    GpuUi gpuUiState = gpuOff;
    float grNormalised = 0.0f, grDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};

} // namespace velkon
