#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkon
{

// A text button that flashes orange when clicked and fades out over 20 ticks at 60 Hz.
class FlashButton : public juce::TextButton,
                    public juce::Timer
{
public:
    using juce::TextButton::TextButton;
    ~FlashButton() override;

    float getFlashLevel() const noexcept { return flashLevel; }
    // Starts the flash at full level, as a click does.
    void flash();

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int flashTicks = 20;

protected:
    using juce::TextButton::clicked;
    void clicked() override;

private:
    float flashLevel = 0.0f;
    int ticksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlashButton)
};

} // namespace velkon
