#include "ChromeImages.h"

#include <BinaryData.h>

#include <array>
#include <future>
#include <map>

namespace velkon
{

namespace
{
juce::Image decode (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
const juce::Image& vintageTexture()
{
    static const juce::Image texture = decode ("vintage_panel_texture_v2_png");
    return texture;
}
} // namespace

juce::Image sharedResourceImage (const char* resourceName)
{
    static std::map<juce::String, juce::Image> decoded;
    auto found = decoded.find (resourceName);
    if (found == decoded.end())
        found = decoded.emplace (resourceName, decode (resourceName)).first;
    return found->second;
}

const ChromeImages& ChromeImages::embedded()
{
    static const ChromeImages images = [] {
        ChromeImages i;
        i.blueTexture = decode ("vintage_blue_panel_texture_v2_png");
        const char* tops[3] { "racking_t1_png", "racking_t2_png", "racking_t3_png" };
        const char* bottoms[3] { "racking_b1_png", "racking_b2_png", "racking_b3_png" };
        for (int k = 0; k < 3; ++k)
        {
            i.railTop[k] = decode (tops[k]);
            i.railBottom[k] = decode (bottoms[k]);
        }
        i.woodTop = decode ("racking_top_wood_png");
        i.woodBottom = decode ("racking_bottom_wood_png");
        return i;
    }();
    return images;
}

void ChromeImages::prepareInBackground()
{
    // Function-local statics: a paint that needs one while its worker decodes it waits for that
    // decode only.
    static const std::array<std::shared_future<void>, 2> started {
        std::async (std::launch::async, [] { embedded(); }).share(),
        std::async (std::launch::async, [] { vintageTexture(); }).share()
    };
    juce::ignoreUnused (started);
}

void overlayFaceplateShading (juce::Graphics& g, juce::Rectangle<float> area, juce::Rectangle<float> faceplate)
{
    const float cy = area.getCentreY();
    const auto black = juce::Colours::black;
    juce::ColourGradient sides (black.withAlpha (0.08f), area.getX(), cy, black.withAlpha (0.08f), area.getRight(),
                                cy, false);
    sides.addColour (0.32, black.withAlpha (0.0f));
    sides.addColour (0.68, black.withAlpha (0.0f));
    g.setGradientFill (sides);
    g.fillRect (faceplate);

    const auto white = juce::Colours::white;
    juce::ColourGradient middle (white.withAlpha (0.0f), area.getX(), cy, white.withAlpha (0.0f), area.getRight(), cy,
                                 false);
    middle.addColour (0.5, white.withAlpha (0.08f));
    g.setGradientFill (middle);
    g.fillRect (faceplate);
}

void overlayTextureSpanning (juce::Graphics& g, const juce::Image& texture, juce::Component& component,
                             juce::Rectangle<float> area, float opacity)
{
    if (! texture.isValid())
        return;
    auto* top = component.getTopLevelComponent();
    const auto origin = top != nullptr && top != &component
                            ? top->getLocalPoint (&component, juce::Point<int>())
                            : juce::Point<int>();
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());
    g.setTiledImageFill (texture, -origin.x, -origin.y, opacity);
    g.fillRect (area);
}

void overlayBlueVintageTextureSpanning (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                                        float opacity)
{
    overlayTextureSpanning (g, ChromeImages::embedded().blueTexture, component, area, opacity);
}

void overlayVintageTextureSpanning (juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                                    float opacity)
{
    overlayTextureSpanning (g, vintageTexture(), component, area, opacity);
}

} // namespace velkon
