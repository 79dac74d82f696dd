#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{

// A combo box whose click goes to its owner (which opens its own menu) instead of the list.
// The wheel and keys never change its selection.
class ClickComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;
    ~ClickComboBox() override = default;

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickComboBox)
};

} // namespace velkon
