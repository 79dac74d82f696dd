#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// A segmented switch of two to four segments whose highlight slides to the selected one.
// The owner selects; a click only reports the segment through the first callback that is set.
class SlideToggle : public juce::Component,
                    public juce::Timer
{
public:
    SlideToggle();
    ~SlideToggle() override;

    std::function<void()> onClick;
    std::function<void (int)> onSelect;
    std::function<void (int index, int direction)> onSegmentClick;

    int targetPosition = 0;
    float position = 0.0f;
    int numSegments = 2;
    std::array<juce::String, 4> labels { "A", "B", "", "" };
    std::array<juce::Colour, 4> segmentColours { juce::Colour (0xff4fc3f7), juce::Colour (0xffff9800),
                                                 juce::Colour (0xffff8800), juce::Colour (0xfffdd835) };
    juce::Colour textColour { 0xffddddee };
    float fontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    // Moves the highlight to `index` with the 60 Hz slide, or at once.
    void slideTo (int index);
    void jumpTo (int index);

    juce::Colour interpolateColor (float pos) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    int clampIndex (int index) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlideToggle)
};
