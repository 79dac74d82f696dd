#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{

// The part of a component's paint that changes only with its size or a few states (plates,
// textures, shadows, screws), kept as an image at the context's pixel scale and copied on every
// other paint. The image is opaque: what its ancestors paint under the component comes first, so
// the layer is copied, not blended. A translucent layer composited over the window rounds its
// antialiased edges and shadows differently from painting them in place (two roundings of 8-bit
// premultiplied pixels instead of one), by up to 3 levels. The owner is therefore opaque, and
// its ancestors' paint under it must change only with the window's size or layout. Textures tiled
// from the window's origin make the layer depend on where the component sits in the window, so
// that is part of the key too.
class StaticLayer
{
public:
    // Draws the layer, painting it again first (the ancestors' paint, then `paintLayer`, in the
    // component's coordinates) when the component's size, its place in the window, the context's
    // pixel scale or `state` differ from those it was painted for.
    void draw (juce::Graphics& g, juce::Component& owner, juce::int64 state,
               const std::function<void (juce::Graphics&)>& paintLayer);

    const juce::Image& image() const noexcept { return layer; }
    // How often the layer has been painted.
    int renders() const noexcept { return renderCount; }

    // Paints `owner`'s ancestors (from the nearest opaque one, or the window, down to its parent)
    // and then `paintLayer` into an opaque image of `owner`'s size at `pixelScale`. With
    // `whereItFalls`, both are painted where the owner sits in the window rather than at the
    // image's origin: JUCE rounds a path's edges and a gradient's start after their translation
    // into device pixels, so the same paint moved by a whole number of pixels can cover an
    // antialiased corner pixel differently (by up to 7 levels of a plate's corner) and take the
    // neighbouring entry of a gradient's table. A layer that replaces painting in place uses it; one
    // that replaces a layer painted at its origin does not. Siblings are not painted: the owner must
    // not overlap any.
    static juce::Image paintOpaque (juce::Component& owner, float pixelScale, bool whereItFalls,
                                    const std::function<void (juce::Graphics&)>& paintLayer);

    // The sum of the "backgroundGeneration" properties of the owner's ancestors. An ancestor
    // whose paint changes for a while beyond its size and layout (the editor's stand-in while it
    // settles) changes its generation each time, so that a layer painted meanwhile is painted again.
    static juce::int64 backgroundGeneration (const juce::Component& owner);
    // The property's name, made once: a name built from text looks itself up in JUCE's shared
    // string pool, under its lock, and every layer asks each of its ancestors on every paint.
    static const juce::Identifier backgroundGenerationProperty;

    // What "where the owner sits in the window" is measured from: the top-level component, or
    // the nearest ancestor (or the owner) with a transform, such as an editor a host scales.
    static const juce::Component* placementRoot (const juce::Component& owner);

private:
    juce::Image layer;
    juce::Rectangle<int> placed;   // the component's bounds in the window when painted
    float pixelScale = 0.0f;
    juce::int64 paintedState = 0, paintedGeneration = 0;
    int renderCount = 0;
};

} // namespace velkon
