#include "EditorTestSupport.h"
#include "ui/controls/ParallelPaint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace
{
juce::Image noiseTexture (int size)
{
    juce::Image texture (juce::Image::RGB, size, size, false);
    juce::Random random (7);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            texture.setPixelAt (x, y, juce::Colour::greyLevel (random.nextFloat()));
    return texture;
}

juce::Image softShadow()
{
    juce::Image shadow (juce::Image::ARGB, 244, 260, true);
    juce::Graphics g (shadow);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, 122.0f, 115.0f, juce::Colours::transparentBlack,
                                             122.0f, 5.0f, true));
    g.fillEllipse (4.5f, 3.0f, 236.0f, 250.0f);
    return shadow;
}

// What the window's background and the panels' plates are made of: a diagonal gradient with a
// stop under the whole image, a texture tiled from an offset and blended, plates with rounded
// corners at fractional places clipping gradients and the texture, outlines, specks, shading by
// horizontal gradients and shadows resampled from a larger image. No text: JUCE's glyph cache is
// shared by every Graphics and a glyph in it can be drawn on one thread while another reuses it.
void paintScene (juce::Graphics& g, int width, int height)
{
    static const auto texture = noiseTexture (97);
    static const auto shadow = softShadow();
    const float w = (float) width, h = (float) height;

    juce::ColourGradient ground (juce::Colour (0xff5262c4), 0.0f, 0.0f, juce::Colour (0xff3c4892), w, h, false);
    ground.addColour (0.48, juce::Colour (0xff4350a0));
    g.setGradientFill (ground);
    g.fillRect (0, 0, width, height);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setTiledImageFill (texture, -13, -29, 0.32f);
        g.fillRect (0.0f, 0.07f * h, w, 0.86f * h);
    }

    for (float x = 10.3f; x + 0.15f * w < w; x += 0.17f * w)
    {
        const juce::Rectangle<float> tile (x, 0.05f * h, 0.15f * w, 0.9f * h);
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (tile, 5.3f);
        g.reduceClipRegion (rounded);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc5c8d2), 10.0f, 0.0f, juce::Colour (0xff9da0ad), w, h,
                                                 false));
        g.fillRect (tile);
        g.setTiledImageFill (texture, 5, 3, 0.24f);
        g.fillRect (tile);
    }

    g.setColour (juce::Colour (0xff3b4790).withAlpha (0.84f));
    g.drawRoundedRectangle ({ 10.3f, 0.05f * h, 0.15f * w, 0.9f * h }, 5.3f, 1.7f);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    for (int k = 0; k < 34; ++k)
        g.fillEllipse (std::fmod (73.0f * (float) k, w), std::fmod (41.0f * (float) k, h), 1.6f, 1.6f);

    const auto black = juce::Colours::black;
    juce::ColourGradient sides (black.withAlpha (0.08f), 0.0f, 0.5f * h, black.withAlpha (0.08f), w, 0.5f * h, false);
    sides.addColour (0.32, black.withAlpha (0.0f));
    sides.addColour (0.68, black.withAlpha (0.0f));
    g.setGradientFill (sides);
    g.fillRect (0.0f, 0.0f, w, h);

    g.setOpacity (0.82f);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    for (float x = 30.7f; x + 60.0f < w; x += 0.2f * w)
        g.drawImage (shadow, { x, 0.3f * h, 0.37f * 244.0f, 0.37f * 260.0f });
}

juce::Image painted (juce::Image::PixelFormat format, int width, int height, int bands)
{
    juce::Image image (format, width, height, true);
    velkon::paintInParallel (image, bands, [=] (juce::Graphics& g) { paintScene (g, width, height); });
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

// Painting in bands must give exactly the pixels one Graphics gives, whatever the image's format
// and however its rows are cut, including more bands than rows.
TEST (ParallelPaint, BandsPaintExactlyWhatOneGraphicsPaints)
{
    struct Case
    {
        juce::Image::PixelFormat format;
        int width, height, bands;
    };
    const Case cases[] = {
        { juce::Image::RGB, 1100, 762, 2 },  { juce::Image::RGB, 1100, 762, 8 },  { juce::Image::RGB, 2200, 1524, 5 },
        { juce::Image::ARGB, 997, 301, 3 },  { juce::Image::ARGB, 997, 301, 7 },  { juce::Image::ARGB, 1650, 415, 8 },
        { juce::Image::ARGB, 333, 5, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", "
                      + (c.format == juce::Image::RGB ? "RGB" : "ARGB") + ", " + juce::String (c.bands) + " bands");
        const auto whole = painted (c.format, c.width, c.height, 1);
        EXPECT_TRUE (samePixels (whole, painted (c.format, c.width, c.height, c.bands)));
    }
}

// Each band is painted once, and every band has returned before paintInParallel does.
TEST (ParallelPaint, EveryBandIsPaintedOnceBeforeItReturns)
{
    juce::Image image (juce::Image::ARGB, 640, 480, true);
    std::atomic<int> paints { 0 };
    velkon::paintInParallel (image, 6, [&] (juce::Graphics& g) {
        juce::Thread::sleep (20);
        g.fillAll (juce::Colours::red);
        ++paints;
    });
    EXPECT_EQ (paints.load(), 6);
    for (int y : { 0, 79, 80, 479 })
        EXPECT_EQ (image.getPixelAt (639, y), juce::Colours::red) << "row " << y;
}

// The layers the editor paints in bands (on a machine with more than one core): its background and
// the EQ panel's plates with the knobs' shadows. Run under ThreadSanitizer, this is what tells
// whether anything they draw touches state shared between the bands.
TEST (ParallelPaint, TheEditorsBandedLayersShareNothingWritable)
{
    for (int percent : { 100, 200 })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        editortest::EditorFixture f ({ percent, true, true });
        auto& editor = *f.editor;
        const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (editor.getChromeRenders(), 1);
        EXPECT_TRUE (editor.eqPanel->cachedStaticLayer().isValid());
        EXPECT_EQ (shot.getPixelAt (editor.getWidth() / 2, editor.getHeight() / 2).getAlpha(), 255);
    }
}
