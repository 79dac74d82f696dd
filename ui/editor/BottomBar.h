#pragma once

#include "HelpTargets.h"
#include "../controls/CycleButton.h"
#include "../controls/DragValue.h"
#include "../controls/PolledButtonAttachment.h"
#include "../controls/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace velkon
{
class LumoraProcessor;

// The meter colour ramp: blue through yellow to red over -36..0 dB of a 0..1 level.
juce::Colour arcGradColour (float level);

// The strip along the bottom of the editor: home button, the analyser's dB scale, on/off, size
// and slope, the LECF value box, and the clipper's gain-reduction and CPU readouts with their
// bars. The GPU switch exists but shows only where a GPU backend is available.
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

    explicit BottomBar (LumoraProcessor& p);
    ~BottomBar() override;

    std::function<void (bool on)> onFftToggled;
    std::function<void (int dB)> onDbScaleChanged;
    std::function<void (int order)> onFftOrderChanged;
    std::function<void (float slope)> onOctCorrChanged;

    // The product page the home button opens; empty opens nothing.
    juce::String homePageAddress;

    // Shows stored analyser settings; calls no callback.
    void applyStoredDisplayState (bool fftOn, int sizeIndex, int octIndex, int dbScale);
    void setCpuUsage (float percent);
    void setGpuUiState (GpuUi state);
    void setClipperGR (float normalised, float dB);
    void refreshLecfMuteUI();
    void cycleFftSize (int delta);
    void cycleOctCorr (int delta);
    juce::Rectangle<int> meterBarRect (int designX) const;
    void registerHelpTargets (HelpTargetMap& targets);

    bool isFftOn() const noexcept { return fftButton.getToggleState(); }
    int getFftSizeIndex() const noexcept { return fftSizeIndex; }
    int getOctCorrIndex() const noexcept { return octCorrIndex; }
    int getDbScale() const noexcept;
    float getCpuUsage() const noexcept { return cpuPercent; }
    GpuUi getGpuUiState() const noexcept { return (GpuUi) gpuUiState; }
    float getClipperGrNormalised() const noexcept { return grLevel; }
    float getClipperGrDb() const noexcept { return grDb; }
    // The rectangle of the bar at design x `designX`.
    juce::Rectangle<int> barRect (int designX) const;
    int getCpuBarX() const noexcept { return cpuBarX; }
    int getGrBarX() const noexcept { return grBarX; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    LumoraProcessor& processor;
    float cpuPercent = 0.0f;

public:
    juce::TextButton homeButton;
    juce::TextButton fftButton { "FFT" };
    juce::TextButton gpuButton { "GPU" };

private:
    std::unique_ptr<PolledButtonAttachment> gpuAttachment;
    int gpuUiState = gpuOff;
    juce::Colour gpuOnColour;
    bool gpuAvailable = false;
    int cpuBarX = 976;
    int grBarX = 858;

public:
    CycleButton fftSizeButton { "4096" };
    CycleButton octCorrButton { "+3dB" };

private:
    int fftSizeIndex = 1;
    int octCorrIndex = 1;

public:
    std::unique_ptr<DragValue> lecfValue;
    juce::Label cpuTitleLabel { {}, "CPU" };
    juce::Label cpuValueLabel { {}, "0.0%" };
    juce::Label grTitleLabel { {}, "GR" };
    juce::Label grValueLabel { {}, "0.0 dB" };

private:
    float grLevel = 0.0f;
    float grDb = 0.0f;
    int lastCpuKey = -1, lastGrKey = -1;
    juce::String lastCpuText, lastGrText;

public:
    SlideToggle dbScaleToggle;

private:
    void openHomePage();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};

} // namespace velkon
