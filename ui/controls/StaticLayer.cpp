#include "StaticLayer.h"

namespace velkon
{

const juce::Identifier StaticLayer::backgroundGenerationProperty ("backgroundGeneration");

const juce::Component* StaticLayer::placementRoot (const juce::Component& owner)
{
    // A transformed ancestor draws its children in a space of its own: positions above it are in
    // other units.
    const juce::Component* root = &owner;
    for (auto* c = owner.getParentComponent(); c != nullptr && ! root->isTransformed(); c = c->getParentComponent())
        root = c;
    return root;
}

juce::int64 StaticLayer::backgroundGeneration (const juce::Component& owner)
{
    juce::int64 generation = 0;
    for (auto* c = owner.getParentComponent(); c != nullptr; c = c->getParentComponent())
        generation += (juce::int64) c->getProperties().getWithDefault (backgroundGenerationProperty, 0);
    return generation;
}

juce::Image StaticLayer::paintOpaque (juce::Component& owner, float pixelScale, bool whereItFalls,
                                     const std::function<void (juce::Graphics&)>& paintLayer)
{
    // The ancestors are painted from the nearest opaque one down, each at its position. One with a
    // transform ends the chain as well: a host that scales the editor (a content scale of 1.5)
    // gives it a transform, and what lies above it (the host's black wrapper) cannot be replayed
    // in the owner's pixels by moving the origin; painted so, the editor's chrome landed 1.5 times
    // too high in the layer, its rails and wood showing through a panel's margins.
    juce::Array<juce::Component*> chain;
    for (auto* c = owner.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        chain.add (c);
        if (c->isOpaque() || c->isTransformed())
            break;
    }
    auto* base = chain.isEmpty() ? &owner : chain.getLast();
    const auto inBase = base->getLocalArea (&owner, owner.getLocalBounds());
    const auto* top = placementRoot (owner);
    const auto baseOrigin = top != base ? top->getLocalPoint (base, juce::Point<int>()) : juce::Point<int>();

    // Where it falls, the canvas is as large as the window down to the owner's bottom right; only
    // the owner's area is written (the allocation is not cleared, so pages outside it are never
    // touched) and copied out.
    const auto inCanvas = whereItFalls ? inBase + baseOrigin : inBase.withZeroOrigin();
    const auto scaled = [pixelScale] (int v) { return juce::roundToInt ((float) v * pixelScale); };
    juce::Image canvas (juce::Image::RGB, std::max (1, scaled (inCanvas.getRight())),
                        std::max (1, scaled (inCanvas.getBottom())), false);
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        g.reduceClipRegion (inCanvas);
        g.fillAll (juce::Colours::black);
        g.setOrigin (inCanvas.getPosition() - inBase.getPosition());
        for (int i = chain.size(); --i >= 0;)
        {
            auto* ancestor = chain.getUnchecked (i);
            juce::Graphics::ScopedSaveState saved (g);
            if (ancestor != base)
                g.setOrigin (base->getLocalPoint (ancestor, juce::Point<int>()));
            ancestor->paint (g);
        }
        g.setOrigin (inBase.getPosition());
        paintLayer (g);
    }
    const juce::Rectangle<int> area { scaled (inCanvas.getX()), scaled (inCanvas.getY()),
                                      std::max (1, scaled (inCanvas.getRight()) - scaled (inCanvas.getX())),
                                      std::max (1, scaled (inCanvas.getBottom()) - scaled (inCanvas.getY())) };
    return canvas.getClippedImage (area).createCopy();
}

void StaticLayer::draw (juce::Graphics& g, juce::Component& owner, juce::int64 state,
                        const std::function<void (juce::Graphics&)>& paintLayer)
{
    if (owner.getWidth() <= 0 || owner.getHeight() <= 0)
        return;

    jassert (owner.isOpaque());
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto* top = placementRoot (owner);
    const auto origin = top != &owner ? top->getLocalPoint (&owner, juce::Point<int>()) : juce::Point<int>();
    const juce::Rectangle<int> bounds { origin.x, origin.y, owner.getWidth(), owner.getHeight() };

    const auto generation = backgroundGeneration (owner);
    if (! layer.isValid() || bounds != placed || scale != pixelScale || state != paintedState
        || generation != paintedGeneration)
    {
        layer = paintOpaque (owner, scale, true, paintLayer);
        placed = bounds;
        pixelScale = scale;
        paintedState = state;
        paintedGeneration = generation;
        ++renderCount;
    }

    if (scale == 1.0f)
        g.drawImageAt (layer, 0, 0);
    else
        g.drawImageTransformed (layer, juce::AffineTransform::scale (1.0f / scale));
}

} // namespace velkon
