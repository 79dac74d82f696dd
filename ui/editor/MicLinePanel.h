#pragma once

#include "HelpTargets.h"
#include "../controls/KnobComponent.h"
#include "../controls/LedTextButton.h"
#include "../controls/PolledSliderAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace velkon
{
class LumoraProcessor;

// The preamp section between the trim row and the EQ knob panel: input selector, drive, core
// hysteresis and analog expansion (each with an x3 switch), clip gain and clip mode, the Auto
// Gain measurements and, when the panel is tall enough, the cut knobs of the edited EQ channel.
// The three x3 knobs always span 0..100 on screen; 100 stands for the parameter's 33.3 or 100
// depending on the switch, so the same position means three times the value while it is on.
class MicLinePanel : public juce::Component
{
public:
    // The amber x3 switch drawn from its photographed art.
    class YellowX3Button : public juce::Button
    {
    public:
        YellowX3Button();
        ~YellowX3Button() override;

        juce::Rectangle<float> artBounds (bool down) const;

    protected:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        juce::Image offImage, onImage;
        // Downscaled copies at the size last painted.
        juce::Image scaledOff, scaledOn;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YellowX3Button)
    };

    explicit MicLinePanel (LumoraProcessor& p);
    ~MicLinePanel() override;

    std::function<void()> onCutMuteChanged;
    std::function<int()> getActiveEqChannel;
    std::function<bool()> getStereoLinked;

    void refreshCutMuteUI();
    void refreshNlMuteUI();
    void setMonoMode (bool mono);
    void updateMeasurementButtons();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isMonoMode() const noexcept { return monoMode; }
    // The EQ channel the cut knobs are bound to.
    int getCutChannel() const noexcept { return boundCutChannel; }
    // Progress of a running level measurement, 0..1.
    float getMeasurementProgress() const noexcept;

    juce::Rectangle<int> getGreyPlateBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    LumoraProcessor& processor;
    bool monoMode = false;

public:
    juce::Label inputLabel { {}, "Input" };
    LedTextButton micInButton { "Mic In" };
    LedTextButton lineInButton { "Line In" };
    juce::Label driveLabel { {}, "Drive" };
    KnobComponent driveKnob { KnobComponent::bigYellow };
    std::unique_ptr<YellowX3Button> driveX3Button;
    juce::Label driveX3Label { {}, "x3" };
    juce::Label clipGainLabel { {}, "Clip Gain" };
    KnobComponent clipGainKnob { KnobComponent::bigYellow };
    juce::Label clipModeLabel { {}, "Clip Mode" };
    juce::TextButton practicalButton { "Practical (0dBFS)" };
    juce::TextButton accurateButton { "Accurate (+30dBu)" };
    juce::Label autoGainLabel { {}, "Auto Gain" };
    juce::TextButton autoInputButton { "Auto Input" };
    juce::TextButton autoOutputButton { "Auto Output" };
    juce::Label coreHystLabel { {}, "Core Hysteresis" };
    KnobComponent coreHystKnob { KnobComponent::smallGrey };
    std::unique_ptr<YellowX3Button> coreHystX3Button;
    juce::Label coreHystX3Label { {}, "x3" };
    juce::Label analogExpansionLabel { {}, "Analog Expansion" };
    KnobComponent analogExpansionKnob { KnobComponent::smallGrey };
    std::unique_ptr<YellowX3Button> analogExpansionX3Button;
    juce::Label analogExpansionX3Label { {}, "x3" };
    juce::Label hpfLabel { {}, "HPF" };
    KnobComponent hpfKnob { KnobComponent::bigYellow };
    juce::Label lpfLabel { {}, "LPF" };
    KnobComponent lpfKnob { KnobComponent::bigYellow };

private:
    std::unique_ptr<PolledParameterAttachment> driveAttachment, coreHystAttachment, analogExpansionAttachment;
    std::unique_ptr<PolledSliderAttachment> hpfAttachment, lpfAttachment;
    int boundCutChannel = 0;
    std::unique_ptr<PolledParameterAttachment> stepFreqAttachment, clipGainAttachment, inputAttachment,
        clipperAttachment, unityToClipAttachment;
    std::unique_ptr<PolledParameterAttachment> driveX3Attachment, coreHystX3Attachment, analogExpansionX3Attachment;

    double savedClipGain = 0.0;
    bool savedClipGainValid = false;
    int savedStateGeneration = 0;
    bool syncingKnobs = false;
    juce::String activeGestureParamId;
    bool clipGestureActive = false;

    // Downscaled corner screws at the diameter last painted, in physical pixels.
    juce::Image scaledScrews[4];
    int scaledScrewSize = 0;

    juce::String currentDriveParamId() const;
    double x3ActualMaxFor (const juce::String& id) const;
    double displayValueFor (const juce::String& id, double realValue) const;
    void syncMappedKnobFromParameter (KnobComponent& knob, const juce::String& id, double realValue);
    void syncMappedKnobFromParameter (KnobComponent& knob, const juce::String& id);
    void setParameterValue (const juce::String& id, double realValue);
    void beginKnobGesture (const juce::String& id);
    void endKnobGesture();
    void applyX3Ranges();
    void refreshDriveInputUI();
    int muteChIdx() const;
    void rebindCutKnobs();
    void toggleCutMute (int index, const juce::String& id);
    void toggleMute (int flag);
    void showMute (juce::Component& c, bool muted);
    void setupMappedKnob (KnobComponent& knob, std::function<juce::String()> idOf);
    void bindX3Switch (YellowX3Button& button, std::unique_ptr<PolledParameterAttachment>& attachment,
                       const char* switchId, std::function<juce::String()> idOf);
    void applyClipGainRange (bool unity, double currentValue);
    void onUnityToClipChanged (float value);
    juce::Image cornerScrewAt (int index, int size);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicLinePanel)
};

} // namespace velkon
