#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velkon
{

// The art of the editor's rack: the blue faceplate texture, the rails above (top) and below
// (bottom) the trim row, the mic/line panel and the EQ knob panel, and the two wood strips.
// An image that is missing is invalid and is not drawn.
struct ChromeImages
{
    juce::Image blueTexture;
    juce::Image railTop[3], railBottom[3];
    juce::Image woodTop, woodBottom;

    // Decoded from the embedded resources on first use and shared by every editor of the process.
    static const ChromeImages& embedded();
    // Starts decoding the rack art, the panels' grey texture and their button and screw art on
    // worker threads, once per process, so that the first editor's panels and first paint find
    // them decoded or being decoded. Returns whether all of it is decoded, without waiting.
    static bool prepareInBackground();
};

// An embedded image by resource name, decoded once (on first use, or by prepareInBackground) and
// shared by every panel of every editor of the process; invalid if there is no such resource.
juce::Image sharedResourceImage (const char* resourceName);

// Darkens both sides of `faceplate` and lights a band down its middle; the gradients span `area`.
void overlayFaceplateShading (juce::Graphics&, juce::Rectangle<float> area, juce::Rectangle<float> faceplate);

// Fills `area` with `texture` tiled from the origin of `component`'s top-level component, so
// neighbouring components that use it show one continuous texture.
void overlayTextureSpanning (juce::Graphics&, const juce::Image& texture, juce::Component& component,
                             juce::Rectangle<float> area, float opacity);
// The same for a component whose top-left corner lies at `origin` in its top-level component.
void overlayTextureFrom (juce::Graphics&, const juce::Image& texture, juce::Point<int> origin,
                         juce::Rectangle<float> area, float opacity);

// overlayTextureSpanning with the embedded blue texture.
void overlayBlueVintageTextureSpanning (juce::Graphics&, juce::Component& component, juce::Rectangle<float> area,
                                        float opacity);

// overlayTextureSpanning with the embedded grey texture of the EQ and mic/line panels, decoded
// once per process.
void overlayVintageTextureSpanning (juce::Graphics&, juce::Component& component, juce::Rectangle<float> area,
                                    float opacity);

} // namespace velkon
