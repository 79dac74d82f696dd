/*
 * Keeps the last frame and offset it was given, so a repaint needs nothing from the editor.
 */
#include "EditorCover.h"

namespace velkon
{

EditorCover::EditorCover()
{
    // Being opaque obliges paint() to fill every pixel, so a valid frame must cover the whole
    // patch.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void EditorCover::show (const juce::Image& newFrame, juce::Point<int> newOrigin)
{
    frame = newFrame;
    origin = newOrigin;
    repaint();
}

void EditorCover::paint (juce::Graphics& g)
{
    if (! frame.isValid())
        g.fillAll (juce::Colour (faceplateColour));
    else
        drawFrame (g, frame, origin);
}

void EditorCover::drawFrame (juce::Graphics& g, const juce::Image& frame, juce::Point<int> origin)
{
    // Puts the caller's resampling quality back on return.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageAt (frame, origin.x, origin.y);
}

} // namespace velkon
