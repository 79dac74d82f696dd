#pragma once

#include "HelpTargets.h"

#include "../controls/KnobComponent.h"
#include "../controls/LedTextButton.h"
#include "../controls/PolledButtonAttachment.h"
#include "../controls/PolledSliderAttachment.h"

#include <array>
#include <functional>
#include <memory>

namespace velkon
{
class LumoraProcessor;

// The EQ knob panel: fourteen knobs in six modules, "Eq In", the stereo cluster (link and the
// channel buttons) and the step and digital switches. While the channels are unlinked the knobs
// and "Eq In" are bound to the edited channel's parameters ("B" twins for channel B).
class EQPanel : public juce::Component,
                private juce::Slider::Listener
{
public:
    // Knob order: the order of binding, of the help targets and of the accessors below.
    enum Knob
    {
        hpf,
        lfFreq,
        lfQ,
        lfGain,
        lmfFreq,
        lmfQ,
        lmfGain,
        hmfFreq,
        hmfQ,
        hmfGain,
        hfFreq,
        hfQ,
        hfGain,
        lpf,
        numKnobs
    };

    explicit EQPanel (LumoraProcessor&);
    ~EQPanel() override;

    std::function<void (int channel)> onActiveChannelChanged;
    std::function<void()> onBypassChanged;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The EQ channel being edited: 0 (A: left or mid) or 1 (B: right or side); 0 while linked.
    int activeChannel = 0;

    // "stereoLink" above 0.5; a missing parameter counts as linked.
    bool isStereoLinked() const;
    // Selects channel B for channel > 0, else A; only while the channels are not linked.
    void setActiveEqChannel (int channel);
    void setMonoMode (bool mono);
    void setCompactControlsOnly (bool compact);
    // Re-reads the band mutes of the edited channel and "Edit While Bypassed".
    void refreshEqGainBypassUI();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isMonoMode() const noexcept { return monoMode; }
    bool isCompactControlsOnly() const noexcept { return compactControlsOnly; }

    // The knob's parameter ID on channel A.
    static const char* knobParameterId (Knob knob);

    KnobComponent& knob (Knob k) noexcept { return *knobs[(size_t) k]; }
    juce::Label& moduleLabel (int module) noexcept { return moduleLabels[(size_t) module]; }
    LedTextButton& eqIn() noexcept { return eqInButton; }
    LedTextButton& stereoLink() noexcept { return stereoLinkButton; }
    juce::TextButton& leftChannel() noexcept { return leftChannelButton; }
    juce::TextButton& rightChannel() noexcept { return rightChannelButton; }
    juce::TextButton& stepMode() noexcept { return stepModeButton; }
    juce::TextButton& stepFreq() noexcept { return stepFreqButton; }
    juce::TextButton& stepGain() noexcept { return stepGainButton; }
    juce::TextButton& digitalMode() noexcept { return digitalModeButton; }
    juce::TextButton& digitalFreq() noexcept { return digitalFreqButton; }
    juce::TextButton& digitalQ() noexcept { return digitalQButton; }
    juce::TextButton& digitalGain() noexcept { return digitalGainButton; }
    juce::Label& eqModeCaption() noexcept { return eqModeLabel; }
    // The cached static layer (the parent's background under the panel, tiles, texture,
    // outlines, shading, knob shadows); empty until the first full-layout paint.
    const juce::Image& cachedStaticLayer() const noexcept { return staticLayer; }
    // The knobs' arcs and value texts, painted over the static layer (the panel's paint keeps
    // them in a layer of their own, redrawn when a value changes).
    void paintValues (juce::Graphics& g);

private:
    using ButtonAttachment = PolledButtonAttachment;
    using SliderAttachment = PolledSliderAttachment;

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override;

    void setupKnobs();
    void setupEqInButton();
    void setupStereoCluster();
    void wireMasterButtons();
    void bindSwitches();
    void rebuildEqSliderAttachments();
    void applyKnobTextFormatters();
    void wireKnobRepaint();
    void wireStepSubscriptions();
    void wireGainBypass();
    void applyStepFreq (bool on);
    void applyStepGain (bool on);
    void applyStepMode (bool on);
    void refreshStepModeBtn();
    void applyDigitalMode (bool on);
    void applyDigitalQText (bool on);
    void refreshDigitalModeBtn();
    void refreshStereoLinkUI();
    void refreshMsLabels();
    void toggleMute (Knob k);
    int muteFlagIndex (Knob k) const;
    bool paramOn (const char* id) const;
    void writeParam (const char* id, float value);
    std::unique_ptr<PolledParameterAttachment> watch (const char* id, std::function<void (float)> callback);
    void repaintAroundKnobs (std::initializer_list<Knob> around);

    void layoutFull();
    void layoutCompact();
    // The plates, their texture, outlines and shading: they only read, so they are painted in bands.
    void paintPlates (juce::Graphics& g);
    // What the knobs' arcs and value texts depend on.
    juce::String valuesKey() const;
    juce::Point<int> originInTopLevel() const;

    LumoraProcessor& processor;
    bool compactControlsOnly = false;
    juce::Image staticLayer;
    int staticLayerSize[2] { 0, 0 };
    int staticLayerOrigin[2] { -1, -1 };
    juce::int64 staticLayerGeneration = 0;
    int staticLayerRenders = 0;
    // The static layer with the values painted over it, where the panel sits in the window: a
    // canvas as large as the window down to the panel, of which only the panel's part is touched,
    // and that part.
    juce::Image valuesCanvas, valuesLayer;
    juce::String valuesLayerKey;
    int valuesLayerStaticRenders = -1;

    KnobComponent hpfKnob { KnobComponent::bigYellow };
    KnobComponent lfFreqKnob { KnobComponent::bigYellow };
    KnobComponent lfQKnob { KnobComponent::smallGrey };
    KnobComponent lfGainKnob { KnobComponent::bigYellow };
    KnobComponent lmfFreqKnob { KnobComponent::bigYellow };
    KnobComponent lmfQKnob { KnobComponent::smallGrey };
    KnobComponent lmfGainKnob { KnobComponent::bigYellow };
    KnobComponent hmfFreqKnob { KnobComponent::bigYellow };
    KnobComponent hmfQKnob { KnobComponent::smallGrey };
    KnobComponent hmfGainKnob { KnobComponent::bigYellow };
    KnobComponent hfFreqKnob { KnobComponent::bigYellow };
    KnobComponent hfQKnob { KnobComponent::smallGrey };
    KnobComponent hfGainKnob { KnobComponent::bigYellow };
    KnobComponent lpfKnob { KnobComponent::bigYellow };
    const std::array<KnobComponent*, numKnobs> knobs { &hpfKnob,     &lfFreqKnob,  &lfQKnob,     &lfGainKnob, &lmfFreqKnob,
                                                       &lmfQKnob,    &lmfGainKnob, &hmfFreqKnob, &hmfQKnob,   &hmfGainKnob,
                                                       &hfFreqKnob,  &hfQKnob,     &hfGainKnob,  &lpfKnob };

    std::array<juce::Label, 6> moduleLabels;
    LedTextButton eqInButton { "Eq In" };
    juce::TextButton stepModeButton { "Step Mode" }, stepFreqButton { "Step Freq" }, stepGainButton { "Step Gain" };
    juce::TextButton digitalModeButton { "Digital EQ Mode" }, digitalFreqButton { "Digital Freq" },
        digitalQButton { "Digital Q" }, digitalGainButton { "Digital Gain" };
    LedTextButton stereoLinkButton { "Stereo Link" };
    juce::Label eqModeLabel { {}, "EQ Mode" };
    juce::TextButton leftChannelButton { "L" }, rightChannelButton { "R" };

    bool pendingStereoLinkRefresh = false;
    int savedActiveChannel = 0;
    bool wasLinked = true;
    bool monoMode = false;

    std::array<std::unique_ptr<SliderAttachment>, numKnobs> knobAttachments;
    std::unique_ptr<ButtonAttachment> eqInAttachment;
    std::unique_ptr<ButtonAttachment> stepFreqAttachment, stepGainAttachment, digitalFAttachment, digitalQAttachment,
        digitalGAttachment;
    std::unique_ptr<PolledParameterAttachment> stepFreqWatcher, stepGainWatcher, digitalQTextWatcher;
    bool digitalQActive = false;
    std::unique_ptr<PolledParameterAttachment> digitalFWatcher, digitalQWatcher, digitalGWatcher;
    std::unique_ptr<ButtonAttachment> stereoLinkAttachment;
    std::unique_ptr<PolledParameterAttachment> stereoLinkWatcher, msModeWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQPanel)
};

} // namespace velkon
