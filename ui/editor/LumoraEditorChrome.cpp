#include "LumoraEditor.h"

#include "../controls/ParallelPaint.h"

#include <cmath>

namespace velkon
{

namespace
{
int scaled (float v, int width)
{
    return (int) std::nearbyint ((double) (v * (float) width / 1100.0f));
}

// The layer last painted, with what it was painted for: another editor of the process (a second
// instance, or one opened again) at the same size and layout takes it instead of painting it.
// Only ever drawn from, on the message thread.
struct SharedChrome
{
    const ChromeImages* images = nullptr;
    juce::String key;
    juce::Image image;
};

SharedChrome& sharedChrome()
{
    static SharedChrome shared;
    return shared;
}

juce::String boundsText (const juce::Component& c)
{
    const auto b = c.getBounds();
    return juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " "
         + juce::String (b.getHeight());
}
} // namespace

juce::String LumoraEditor::chromeCacheKey() const
{
    const auto edge = [] (const juce::Component* c, bool bottom) {
        return c == nullptr ? -1 : (bottom ? c->getBottom() : c->getY());
    };
    juce::StringArray parts;
    parts.add (juce::String (getWidth()));
    parts.add (juce::String (getHeight()));
    parts.add (knobsVisible ? "1" : "0");
    parts.add (curveButton.isVisible() ? "1" : "0");
    parts.add (knobsButton.isVisible() ? "1" : "0");
    parts.add (juce::String (edge (topBar.get(), true)));
    parts.add (juce::String (edge (micLinePanel.get(), false)));
    parts.add (juce::String (edge (micLinePanel.get(), true)));
    parts.add (juce::String (edge (eqPanel.get(), false)));
    parts.add (juce::String (edge (eqPanel.get(), true)));
    parts.add (eqPanel == nullptr ? "-1" : (eqPanel->isVisible() ? "1" : "0"));
    parts.add (boundsText (curveButton));
    parts.add (boundsText (knobsButton));
    return parts.joinIntoString (",");
}

void LumoraEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // While a new size is prepared in a window, its layer is painted on a worker (and the art it
    // needs may still be being decoded): the last settled frame stands in for it.
    if (settleStage == SettleStage::waitingForArt || settleStage == SettleStage::paintingChrome)
    {
        paintSettledFrame (g);
        return;
    }
    if (chromeImages == nullptr)
        chromeImages = &ChromeImages::embedded();
    const auto key = chromeCacheKey();
    if (! chromeCache.isValid() || key != chromeCacheKeyStored)
    {
        scaledStrips.clear();
        auto& shared = sharedChrome();
        if (shared.image.isValid() && shared.key == key && shared.images == chromeImages)
        {
            chromeCache = shared.image;
        }
        else
        {
            // The gradient covers every pixel: an opaque layer blits without blending. Painted in
            // bands on several threads: at 200 % it is millions of pixels under three gradients.
            chromeCache = juce::Image (juce::Image::RGB, w, h, true);
            paintInParallel (chromeCache, [this] (juce::Graphics& cacheGraphics) { paintChrome (cacheGraphics); });
            shared = { chromeImages, key, chromeCache };
        }
        chromeCacheKeyStored = key;
        ++chromeRenders;
    }
    g.drawImageAt (chromeCache, 0, 0);
    paintChromeRails (g);
}

void LumoraEditor::paintChrome (juce::Graphics& g)
{
    paintChromePlan (g, chromePlan(), *chromeImages);
}

LumoraEditor::ChromePlan LumoraEditor::chromePlan() const
{
    ChromePlan plan;
    plan.key = chromeCacheKey();
    plan.width = getWidth();
    plan.height = getHeight();
    const int w = plan.width, h = plan.height;
    plan.barH = scaled (40.0f, w);
    const int barH = plan.barH;
    const auto* top = getTopLevelComponent();
    plan.textureOrigin = top != nullptr && top != this ? top->getLocalPoint (this, juce::Point<int>()) : juce::Point<int>();

    const auto segment = [&] (int from, int to) {
        if (to - from > 0)
            plan.textureRows.push_back ({ from, to });
    };
    int next = barH;
    if (knobsButton.isVisible() && ! knobsButton.getBounds().isEmpty())
    {
        segment (next, juce::jmin (h - barH, knobsButton.getY()));
        next = juce::jmax (knobsButton.getBottom(), barH);
    }
    if (curveButton.isVisible() && ! curveButton.getBounds().isEmpty())
    {
        segment (next, juce::jmin (h - barH, curveButton.getY()));
        next = juce::jmax (next, curveButton.getBottom());
    }
    next = juce::jmax (next, barH);
    segment (next, h - barH);

    if (chromeImages != nullptr)
        for (const auto& strip : railLayout().strips)
            if (strip.image->isValid())
                plan.strips.push_back ({ strip.image, w, strip.height });
    return plan;
}

void LumoraEditor::paintChromePlan (juce::Graphics& g, const ChromePlan& plan, const ChromeImages& images)
{
    const float fw = (float) plan.width, fh = (float) plan.height;
    const int barH = plan.barH;

    juce::ColourGradient ground (juce::Colour (0xff4e5dbd).brighter (0.05f), 0.0f, 0.0f,
                                 juce::Colour (0xff3b4790).brighter (0.02f), fw, fh, false);
    const auto mid = juce::Colour (0xff5565ce);
    ground.addColour (0.48, mid.withBrightness (mid.getBrightness() * 0.78f));
    g.setGradientFill (ground);
    g.fillRect (0, 0, plan.width, plan.height);

    for (const auto rows : plan.textureRows)
        overlayTextureFrom (g, images.blueTexture, plan.textureOrigin,
                            { 0.0f, (float) rows.getStart(), fw, (float) rows.getLength() }, 0.32f);

    overlayFaceplateShading (g, { 0.0f, 0.0f, fw, fh }, { 0.0f, (float) barH, fw, (float) (plan.height - 2 * barH) });
}

juce::Image LumoraEditor::scaleStrip (const juce::Image& source, int width, int height)
{
    auto image = source;
    if (source.getWidth() != width || source.getHeight() != height)
    {
        // Not Image::rescaled: it leaves an opaque image uncleared, and the resampled strip ends a
        // fraction of a pixel short of its right edge, so the last column blended in whatever the
        // memory held and changed from run to run. Under an opaque strip goes the strip stretched
        // a pixel further, unfiltered.
        image = juce::Image (source.getFormat(), width, height, true);
        juce::Graphics g (image);
        if (! source.hasAlphaChannel())
        {
            // Only the last column and row can be short of the strip's cover.
            juce::Graphics::ScopedSaveState state (g);
            g.excludeClipRegion ({ width - 1, height - 1 });
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            g.drawImage (source, { 0.0f, 0.0f, (float) width + 1.0f, (float) height + 1.0f });
        }
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                      (float) height / (float) source.getHeight()));
    }
    return image;
}

const juce::Image& LumoraEditor::scaledStrip (const juce::Image& source, int width, int height)
{
    for (const auto& s : scaledStrips)
        if (s.source == source.getPixelData() && s.width == width && s.height == height)
            return s.image;
    scaledStrips.push_back ({ source.getPixelData(), width, height, scaleStrip (source, width, height) });
    return scaledStrips.back().image;
}

LumoraEditor::RailLayout LumoraEditor::railLayout() const
{
    RailLayout layout;
    const int w = getWidth();
    const int railH = scaled (8.0f, w);
    const auto& art = *chromeImages;

    const auto strip = [&] (const juce::Image& image, int y, int height) {
        if (height > 0 && image.isValid())
            layout.strips.push_back ({ &image, y, height });
    };
    const auto rail = [&] (const juce::Image& image, int y) {
        if (railH > 0)
            strip (image, y, railH);
    };
    const auto gap = [&] (int a, int b) {
        if (b > a)
            layout.gaps.push_back ({ a, b });
    };

    const int trimY = trimMeterRow->getY(), trimBottom = trimMeterRow->getBottom();
    const int micY = micLinePanel->getY(), micBottom = micLinePanel->getBottom();

    strip (art.woodTop, topBar->getBottom(), trimY - railH - topBar->getBottom());
    rail (art.railTop[0], trimY - railH);
    rail (art.railBottom[0], trimBottom);
    gap (trimBottom + railH, micY - railH);
    rail (art.railTop[1], micY - railH);

    if (eqPanel->isVisible() && knobsVisible)
    {
        const int eqY = eqPanel->getY(), eqBottom = eqPanel->getBottom();
        rail (art.railBottom[1], micBottom);
        gap (micBottom + railH, eqY - railH);
        rail (art.railTop[2], eqY - railH);
        rail (art.railBottom[2], eqBottom);
        const int woodTop = eqBottom + railH;
        const int woodBottom = curveButton.isVisible() ? curveButton.getY() : woodTop + scaled (24.0f, w);
        strip (art.woodBottom, woodTop, woodBottom - woodTop);
    }
    else
    {
        rail (art.railBottom[1], micBottom);
        if (knobsButton.isVisible())
            strip (art.woodBottom, micBottom + railH, knobsButton.getY() - (micBottom + railH));
    }
    return layout;
}

void LumoraEditor::paintChromeRails (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (juce::Colours::white);
    g.setOpacity (1.0f);

    // Rails, wood and gaps never overlap: each is drawn over the layer on its own rows.
    const auto layout = railLayout();
    for (const auto& strip : layout.strips)
        g.drawImageAt (scaledStrip (*strip.image, w, strip.height), 0, strip.y);

    g.setColour (juce::Colours::black);
    const auto button = knobsButton.getBounds();
    for (const auto gap : layout.gaps)
    {
        const int a = gap.getStart(), b = gap.getEnd();
        if (knobsButton.isVisible() && knobsVisible && ! button.isEmpty() && button.getY() < b && button.getBottom() > a)
        {
            if (button.getY() > a)
                g.fillRect (0, a, w, button.getY() - a);
            if (b > button.getBottom())
                g.fillRect (0, button.getBottom(), w, b - button.getBottom());
        }
        else
        {
            g.fillRect (0, a, w, b - a);
        }
    }
    g.setColour (juce::Colours::white);
}

} // namespace velkon
