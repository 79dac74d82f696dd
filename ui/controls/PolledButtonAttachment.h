#pragma once

#include "PolledParameterAttachment.h"

namespace velkon
{

// juce::AudioProcessorValueTreeState::ButtonAttachment on a PolledParameterAttachment: a click
// writes the toggle state as one gesture (with the tree's undo manager), and the button follows
// the parameter without a lock on the host's thread.
class PolledButtonAttachment : private juce::Button::Listener
{
public:
    PolledButtonAttachment (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId,
                            juce::Button& button);
    ~PolledButtonAttachment() override;

private:
    void setValue (float newValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    PolledParameterAttachment attachment;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledButtonAttachment)
};

} // namespace velkon
