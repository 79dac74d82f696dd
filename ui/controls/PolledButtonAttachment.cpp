/*
 * Links a button's toggle state and a parameter in both directions, with ignoreCallbacks
 * separating updates that come from the parameter from real clicks.
 */
#include "PolledButtonAttachment.h"

namespace velkon
{

PolledButtonAttachment::PolledButtonAttachment (juce::AudioProcessorValueTreeState& tree,
                                                const juce::String& parameterId, juce::Button& b)
    : button (b),
      attachment (*tree.getParameter (parameterId), [this] (float v) { setValue (v); }, tree.undoManager)
{
    attachment.sendInitialUpdate();
    button.addListener (this);
}

PolledButtonAttachment::~PolledButtonAttachment()
{
    button.removeListener (this);
}

void PolledButtonAttachment::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> inside (ignoreCallbacks, true);
    // The notification is synchronous so that buttonClicked runs while the flag is still set; a
    // later one would write the value back.
    button.setToggleState (newValue >= 0.5f, juce::sendNotificationSync);
}

void PolledButtonAttachment::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

} // namespace velkon
