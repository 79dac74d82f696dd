#include "StaticLayer.h"

namespace velkon
{

void StaticLayer::draw (juce::Graphics& g, juce::Component& owner, juce::int64 state,
                        const std::function<void (juce::Graphics&)>& paintLayer)
{
    if (owner.getWidth() <= 0 || owner.getHeight() <= 0)
        return;

    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto* top = owner.getTopLevelComponent();
    const auto origin = top != nullptr && top != &owner ? top->getLocalPoint (&owner, juce::Point<int>()) : juce::Point<int>();
    const juce::Rectangle<int> bounds { origin.x, origin.y, owner.getWidth(), owner.getHeight() };

    if (! layer.isValid() || bounds != placed || scale != pixelScale || state != paintedState)
    {
        layer = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) bounds.getWidth() * scale),
                             juce::roundToInt ((float) bounds.getHeight() * scale), true);
        juce::Graphics layerGraphics (layer);
        layerGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintLayer (layerGraphics);
        placed = bounds;
        pixelScale = scale;
        paintedState = state;
        ++renderCount;
    }

    if (scale == 1.0f)
        g.drawImageAt (layer, 0, 0);
    else
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
}

} // namespace velkon
