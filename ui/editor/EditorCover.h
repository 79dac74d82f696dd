#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkon
{

// An opaque patch over part of the editor while the editor prepares a new size: it shows that
// part of the editor's last settled frame, stretched to the window's new size (or the faceplate's
// colour, before the editor has settled once), so that what lies under it is not painted until
// its layers, art and knob frames are ready. Clicks pass through to the controls under it.
class EditorCover : public juce::Component
{
public:
    EditorCover();

    // What stands in before the editor has settled once: the faceplate's middle colour.
    static constexpr juce::uint32 faceplateColour = 0xff4a58b4;

    // Shows the patch's area of `frame`, which is the size of the window and starts at `origin`
    // in the patch's coordinates; an invalid frame shows the faceplate's colour.
    void show (const juce::Image& frame, juce::Point<int> origin);

    void paint (juce::Graphics& g) override;

    // Draws the stand-in `frame` with its top left at `origin`. In a window scaled by its host
    // each pixel of it is taken from the nearest one of the frame: it stands in for a moment, and
    // smoothing it cost as much as painting the parts (at 200 % in a window scaled by 2, 4400 x
    // 3176 pixels resampled in the first repaint).
    static void drawFrame (juce::Graphics& g, const juce::Image& frame, juce::Point<int> origin);

private:
    juce::Image frame;
    juce::Point<int> origin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorCover)
};

} // namespace velkon
