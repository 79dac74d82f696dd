#include "EditorCover.h"

namespace velkon
{

EditorCover::EditorCover()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void EditorCover::show (const juce::Image& newFrame, juce::Rectangle<float> newArea)
{
    frame = newFrame;
    area = newArea;
    repaint();
}

void EditorCover::paint (juce::Graphics& g)
{
    if (! frame.isValid() || area.isEmpty())
    {
        g.fillAll (juce::Colour (faceplateColour));
        return;
    }
    // A stand-in for a moment, at every step of a corner drag: the cheapest resampling.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (frame, juce::AffineTransform::translation (-area.getX(), -area.getY())
                                       .scaled ((float) getWidth() / area.getWidth(),
                                                (float) getHeight() / area.getHeight()));
}

} // namespace velkon
