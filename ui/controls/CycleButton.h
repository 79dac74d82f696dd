#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{

// A text button that steps a choice: +1 on a click, -1 on a right-click or ctrl-click.
class CycleButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    ~CycleButton() override = default;

    std::function<void (int)> onCycle;

protected:
    using juce::TextButton::clicked;
    void clicked (const juce::ModifierKeys& modifiers) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CycleButton)
};

} // namespace velkon
