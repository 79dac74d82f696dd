#pragma once

#include "HelpTargets.h"

#include "../controls/CycleButton.h"
#include "../controls/KnobComponent.h"
#include "../controls/LEDMeter.h"
#include "../controls/PolledSliderAttachment.h"

#include <memory>
#include <vector>

namespace velkon
{
class LumoraProcessor;

// The strip under the top bar: input and output trim knobs with their level readouts, the two
// LED meters, and the Unity / "Unity > Clip" pair between them. The editor pushes the meter
// values in from its own timer; the row's timer only follows the calibration offset.
class TrimMeterRow : public juce::Component,
                     private juce::Timer
{
public:
    explicit TrimMeterRow (LumoraProcessor&);
    ~TrimMeterRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setMeterMode (bool peak);
    void updateMeters();
    void updateNumberLabels();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isPeakMode() const noexcept { return peakMode; }

    // Texts of the trim knobs and of the level readouts.
    static juce::String trimText (double dB);
    static juce::String readoutText (float dB);

    KnobComponent& inputTrim() noexcept { return inputTrimKnob; }
    KnobComponent& outputTrim() noexcept { return outputTrimKnob; }
    juce::Label& inputLabel() noexcept { return inLabel; }
    juce::Label& outputLabel() noexcept { return outLabel; }
    juce::Label& inputLevelReadout() noexcept { return inputReadout; }
    juce::Label& outputLevelReadout() noexcept { return outputReadout; }
    LEDMeter& inputMeter() noexcept { return inputLedMeter; }
    LEDMeter& outputMeter() noexcept { return outputLedMeter; }
    CycleButton& unity() noexcept { return unityButton; }
    juce::TextButton& unityToClip() noexcept { return unityToClipButton; }

private:
    void timerCallback() override;
    void refreshUnityButton();
    void cycleUnityState (int delta);
    void toggleUnityToClip();
    bool paramOn (const char* id) const;
    void writeParam (const char* id, float value);

    LumoraProcessor& processor;
    KnobComponent inputTrimKnob { KnobComponent::smallGrey };
    KnobComponent outputTrimKnob { KnobComponent::smallGrey };
    juce::Label inLabel { {}, "IN" };
    juce::Label outLabel { {}, "OUT" };
    juce::Label inputReadout { {}, "-80.0" };
    juce::Label outputReadout { {}, "-80.0" };
    bool peakMode = false;
    float displayInputDb = -80.0f, displayOutputDb = -80.0f;
    LEDMeter inputLedMeter, outputLedMeter;
    CycleButton unityButton { "Unity" };
    juce::TextButton unityToClipButton { "Unity > Clip" };
    std::unique_ptr<PolledSliderAttachment> inputTrimAttachment, outputTrimAttachment;
    std::unique_ptr<PolledParameterAttachment> unityToClipAttachment;
    std::vector<std::unique_ptr<PolledParameterAttachment>> unityStateAttachments;
    float lastRefCalInDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrimMeterRow)
};

} // namespace velkon
