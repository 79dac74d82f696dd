/*
 * Hands a press to onClick, or to the stock combo box when none is set; wheel moves stop here,
 * while keys are reported unused and can travel on to the parent.
 */
#include "ClickComboBox.h"

namespace velkon
{

void ClickComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (onClick != nullptr)
        onClick();
    else
        juce::ComboBox::mouseDown (e);
}

void ClickComboBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

bool ClickComboBox::keyPressed (const juce::KeyPress&)
{
    return false;
}

} // namespace velkon
