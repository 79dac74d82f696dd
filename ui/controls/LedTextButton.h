#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkon
{

// A toggle drawn as a photographed LED with a label to its right.
class LedTextButton : public juce::Button
{
public:
    explicit LedTextButton (const juce::String& label);
    ~LedTextButton() override;

    void setImages (const juce::Image& off, const juce::Image& on);
    void setLabelText (const juce::String& newText);
    const juce::String& getLabelText() const noexcept { return labelText; }

    // LED size as a fraction of the height (limited to 0.42 of the width); below 0.999 it also
    // selects the flat shadow of the smaller LEDs.
    float ledSizeRatio = 1.0f;
    // Label font height; 0 or less sizes it from the button height.
    float labelFontSize = 0.0f;

    // The LED square at rest and the label's text box, in local coordinates.
    juce::Rectangle<float> ledBounds() const;
    juce::Rectangle<int> labelBounds() const;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool raisedStyle() const noexcept { return ledSizeRatio >= 0.999f; }
    void paintShadow (juce::Graphics& g, juce::Rectangle<float> led, bool down) const;
    const juce::Image& scaledImage (bool on, int width, int height);

    juce::Image offImage, onImage;
    juce::String labelText;

    // Downscaled copies of the two LED pictures at the size last painted.
    juce::Image scaledOff, scaledOn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedTextButton)
};

} // namespace velkon
