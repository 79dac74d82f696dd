#include "ChromeImages.h"

#include "../workers/WorkerPriority.h"

#include <BinaryData.h>

#include <array>
#include <future>
#include <map>
#include <mutex>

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

// A decode started on a worker thread, or deferred to the first caller that needs the image.
std::shared_future<juce::Image> resourceImageDecode (const char* resourceName, std::launch how)
{
    static std::mutex lock;
    static std::map<juce::String, std::shared_future<juce::Image>> decodes;
    const std::lock_guard<std::mutex> guard (lock);
    auto found = decodes.find (resourceName);
    if (found == decodes.end())
        found = decodes
                    .emplace (resourceName,
                              std::async (how, [name = juce::String (resourceName)] { return decode (name.toRawUTF8()); })
                                  .share())
                    .first;
    return found->second;
}
} // namespace

juce::Image sharedResourceImage (const char* resourceName)
{
    return resourceImageDecode (resourceName, std::launch::deferred).get();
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

bool ChromeImages::prepareInBackground()
{
    // Function-local statics: a paint that needs one while its worker decodes it waits for that
    // decode only. The rack art and the texture are only polled for (the editor shows its parts
    // once they are decoded), so they yield to the message thread; the buttons' and screws' art,
    // which the panels' constructors wait for, keeps the message thread's priority, or a busy
    // core would hand the waiting constructor's time to everything else.
    static const std::array<std::shared_future<void>, 2> started {
        std::async (std::launch::async, [] { lowerWorkerPriority(); embedded(); }).share(),
        std::async (std::launch::async, [] { lowerWorkerPriority(); vintageTexture(); }).share()
    };
    const auto done = [] (const auto& future) {
        return future.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
    };
    bool decoded = done (started[0]) && done (started[1]);
    // The mic/line and EQ panels' buttons and screws, which their constructors ask for.
    for (const char* name : { "yellow_button_off_png", "yellow_button_on_png", "red_button_led_off_png",
                              "red_button_led_on_png", "green_led_off_png", "green_led_on_png", "screw_corner_tl_png",
                              "screw_corner_tr_png", "screw_corner_bl_png", "screw_corner_br_png" })
        decoded = done (resourceImageDecode (name, std::launch::async)) && decoded;
    return decoded;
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
    overlayTextureFrom (g, texture,
                        top != nullptr && top != &component ? top->getLocalPoint (&component, juce::Point<int>())
                                                            : juce::Point<int>(),
                        area, opacity);
}

void overlayTextureFrom (juce::Graphics& g, const juce::Image& texture, juce::Point<int> origin,
                         juce::Rectangle<float> area, float opacity)
{
    if (! texture.isValid())
        return;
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
