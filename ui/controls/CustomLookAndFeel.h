#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace velkon
{

// The editor's one look-and-feel: palette, the embedded fonts at the editor's scale, the four
// property-driven text-button styles, combo boxes, and pop-ups kept inside the plug-in window.
//
// Component properties read here: "slideToggleButton", "noBorder", "noTopDivider",
// "vintageButton" (button style) and "fontHeightOverride" (base font height in design pixels).
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    // Typeface made from an embedded resource; null when the resource does not exist.
    static juce::Typeface::Ptr sharedTypeface (const char* resourceName);

    // A font of `typeface` (the default typeface when null) at `height` pixels.
    static juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height);

    // scale x base (the component's "fontHeightOverride", else defaultHeight), not below 9
    // and not above twice the base.
    static float scaledFontHeight (const juce::Component* component, float scale,
                                   float defaultHeight = 12.0f);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    // Play has no triangle glyphs: texts such as "▲  EQ Curve" get their triangles as paths.
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    juce::Typeface::Ptr playTypeface;
    juce::Typeface::Ptr japaneseTypeface;
    // clamp(window width / 1100, 0.75, 2.0), written by the editor on every resize.
    float uiScale = 1.0f;

private:
    juce::Font playFont (float height) const { return makeFont (playTypeface, height); }
    float clampedFontHeight (float base, float cap) const;
    // Draws the outline drawRoundedRectangle draws, from a kept copy of its stroked path: stroking
    // costs more than filling what it gives, and buttons repaint the same outlines over and over.
    void drawRoundedOutline (juce::Graphics&, juce::Rectangle<float> r, float radius, float thickness);

    struct Outline
    {
        juce::Rectangle<float> area;
        float radius, thickness, pixelScale;
        juce::Path stroke;
    };
    std::vector<Outline> outlines;   // the most recently drawn last

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};

} // namespace velkon
