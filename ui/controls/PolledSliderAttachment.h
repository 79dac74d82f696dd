#pragma once

#include "PolledParameterAttachment.h"

namespace velkon
{

// juce::AudioProcessorValueTreeState::SliderAttachment on a PolledParameterAttachment: it takes
// over the slider's range, text functions and double-click value from the parameter, writes the
// slider's changes inside drag gestures (with the tree's undo manager), and follows the parameter
// without a lock on the host's thread.
class PolledSliderAttachment : private juce::Slider::Listener
{
public:
    PolledSliderAttachment (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                            juce::Slider& slider);
    ~PolledSliderAttachment() override;

private:
    void setValue (float newValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { attachment.endGesture(); }

    juce::Slider& slider;
    PolledParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledSliderAttachment)
};

} // namespace velkon
