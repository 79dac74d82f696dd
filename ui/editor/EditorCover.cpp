#include "EditorCover.h"

namespace velkon
{

EditorCover::EditorCover()
{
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
        g.drawImageAt (frame, origin.x, origin.y);
}

} // namespace velkon
