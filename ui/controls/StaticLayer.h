#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{

// The part of a component's paint that changes only with its size or a few states (plates,
// textures, shadows, screws), kept as an image at the context's pixel scale and blitted on every
// other paint. Textures tiled from the window's origin make the layer depend on where the
// component sits in the window, so that is part of the key too.
class StaticLayer
{
public:
    // Draws the layer, painting it again first through `paintLayer` (in the component's
    // coordinates) when the component's size, its place in the window, the context's pixel scale
    // or `state` differ from those it was painted for.
    void draw (juce::Graphics& g, juce::Component& owner, juce::int64 state,
               const std::function<void (juce::Graphics&)>& paintLayer);

    const juce::Image& image() const noexcept { return layer; }
    // How often the layer has been painted.
    int renders() const noexcept { return renderCount; }

private:
    juce::Image layer;
    juce::Rectangle<int> placed;   // the component's bounds in the window when painted
    float pixelScale = 0.0f;
    juce::int64 paintedState = 0;
    int renderCount = 0;
};

} // namespace velkon
