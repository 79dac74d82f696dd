/*
 * Paints the editor into an off-screen image and reads single pixels back, to pin down which
 * background piece covers which row. Each chrome image is filled with one colour, so a pixel's
 * colour is enough to tell rail from wood. The tests build a fixture in a chosen layout, hand over
 * the images with setChromeImages and only then paint, because size, layout and images together
 * decide the result. Two further tests count the renders of the cached layer and check texture
 * tiling on bare components.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace editortest;

namespace
{
// Drawn 1:1 at 100 %, so no resampling blurs the rows' edges.
juce::Image solid (juce::Colour c, int height)
{
    // The false skips clearing the new image; the fill on the next line writes every pixel anyway.
    juce::Image image (juce::Image::ARGB, 1100, height, false);
    image.clear (image.getBounds(), c);
    return image;
}

// Every chrome image a colour of its own, so each painted row tells which image it came from.
struct SolidArt
{
    SolidArt()
    {
        for (int k = 0; k < 3; ++k)
        {
            art.railTop[k] = solid (railTop[k], 8);
            art.railBottom[k] = solid (railBottom[k], 8);
        }
        art.woodTop = solid (woodTop, 24);
        art.woodBottom = solid (woodBottom, 24);
    }

    // The eight colours must stay distinct: a test that finds one of them in a row takes it as
    // proof of which image was drawn there.
    const juce::Colour railTop[3] { juce::Colour (0xff110000), juce::Colour (0xff220000), juce::Colour (0xff330000) };
    const juce::Colour railBottom[3] { juce::Colour (0xff001100), juce::Colour (0xff002200), juce::Colour (0xff003300) };
    const juce::Colour woodTop { 0xffaa5500 }, woodBottom { 0xff55aa00 };
    velkon::ChromeImages art;
};

juce::Image paintEditor (LumoraEditor& e)
{
    // Starts fully transparent, so a pixel with alpha 255 afterwards was really covered by
    // paint(). Calling paint() directly leaves the child components out, so the rows they would
    // hide can be read too.
    juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    juce::Graphics g (image);
    e.paint (g);
    return image;
}
} // namespace

TEST (EditorChrome, RailsWoodAndGapsLieOnTheirRows)
{
    SolidArt s;
    EditorFixture f ({ 100, true, true });
    f.editor->setChromeImages (s.art);
    const auto image = paintEditor (*f.editor);

    // Rows run from `from` up to but not including `to`. In the full layout the wood fills 40 to
    // 63 under the top bar and the first rail 64 to 71, ending where the trim row begins at 72.
    struct Band
    {
        int from, to;
        juce::Colour colour;
    };
    const auto black = juce::Colours::black;
    const Band bands[] = {
        { 40, 64, s.woodTop },         { 64, 72, s.railTop[0] },    { 152, 160, s.railBottom[0] },
        { 160, 168, s.railTop[1] },    { 272, 280, s.railBottom[1] }, { 280, 284, black },
        { 308, 312, black },           { 312, 320, s.railTop[2] },  { 730, 738, s.railBottom[2] },
        { 738, 762, s.woodBottom },
    };
    for (const auto& b : bands)
        for (int y = b.from; y < b.to; ++y)
            for (int x : { 0, 550, 1099 })
                ASSERT_EQ (image.getPixelAt (x, y), b.colour) << "row " << y << " x " << x;

    // These rows lie behind the bars, panels and buttons, where no rail or wood is drawn. The
    // exact shade is left open.
    for (int y : { 20, 100, 290, 500, 770, 1130 })
    {
        const auto c = image.getPixelAt (550, y);
        EXPECT_EQ (c.getAlpha(), 255) << "row " << y;
        EXPECT_GT (c.getBlue(), c.getRed()) << "row " << y << " shows the blue faceplate";
    }
}

// The rack art is wider than the window and opaque: resampled to the window's width, every rail
// and wood row reaches the last pixel column in the art's colour, within the level the resampled
// edge's partial cover rounds away (it ends a fraction of a pixel short, and the last column
// blended in what the memory under it held: two levels darker from fresh memory, and changing
// from run to run).
TEST (EditorChrome, ResampledRailsAndWoodReachTheLastColumn)
{
    // RGB images carry no alpha channel, so a shortfall at the right edge comes from the scaling
    // and not from the art.
    const auto opaque = [] (juce::Colour c, int width, int height) {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), c);
        return image;
    };
    SolidArt s;
    for (int k = 0; k < 3; ++k)
    {
        s.art.railTop[k] = opaque (s.railTop[k], 3000, 70);
        s.art.railBottom[k] = opaque (s.railBottom[k], 3000, 70);
    }
    s.art.woodTop = opaque (s.woodTop, 3300, 72);
    s.art.woodBottom = opaque (s.woodBottom, 3300, 72);
    const juce::Colour colours[] { s.railTop[0], s.railTop[1], s.railTop[2], s.railBottom[0],
                                   s.railBottom[1], s.railBottom[2], s.woodTop, s.woodBottom };

    for (const int scale : { 75, 100, 150, 200 })
    {
        EditorFixture f ({ scale, true, true });
        f.editor->setChromeImages (s.art);
        const auto image = paintEditor (*f.editor);
        const int last = image.getWidth() - 1;
        int rows = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            // A row is judged only if its middle pixel is exactly one of the art colours and the
            // column before the edge still matches. Rows blended at the top or bottom of a band by
            // the vertical scaling drop out here.
            const auto inside = image.getPixelAt (last / 2, y);
            if (std::find (std::begin (colours), std::end (colours), inside) == std::end (colours)
                || image.getPixelAt (last - 1, y) != inside)
                continue;
            ++rows;
            const auto edge = image.getPixelAt (last, y);
            EXPECT_LE (std::max ({ std::abs (edge.getRed() - inside.getRed()), std::abs (edge.getGreen() - inside.getGreen()),
                                   std::abs (edge.getBlue() - inside.getBlue()) }), 1)
                << scale << " %, row " << y;
        }
        // Without this, a scale at which no row matched would pass with nothing compared.
        EXPECT_GT (rows, 0) << scale << " %";
    }
}

TEST (EditorChrome, CompactLayoutRowsAndHiddenLayoutWood)
{
    SolidArt s;
    {
        // The mic/line panel ends at 376 here, so its rail takes rows 376 to 383 and the wood 384
        // to 407, the last row above the button.
        EditorFixture f ({ 100, true, false });
        f.editor->setChromeImages (s.art);
        const auto image = paintEditor (*f.editor);
        EXPECT_EQ (image.getPixelAt (10, 380), s.railBottom[1]) << "rail under the tall mic/line panel";
        EXPECT_EQ (image.getPixelAt (10, 390), s.woodBottom) << "wood down to the knobs button";
        EXPECT_EQ (image.getPixelAt (10, 407), s.woodBottom);
    }
    {
        EditorFixture f ({ 100, false, true });
        f.editor->setChromeImages (s.art);
        const auto image = paintEditor (*f.editor);
        struct Row
        {
            int y;
            juce::Colour colour;
        };
        // The EQ panel spans rows 288 to 697 in this layout: 284 falls in the rail above it, 700
        // in the rail below, and 706 and 729 are the first and last wood rows before the curve
        // button.
        for (const auto& r : { Row { 284, s.railTop[2] }, Row { 700, s.railBottom[2] }, Row { 706, s.woodBottom },
                               Row { 729, s.woodBottom } })
            EXPECT_EQ (image.getPixelAt (10, r.y), r.colour) << "row " << r.y;
    }
}

TEST (EditorChrome, CachedLayerIsRenderedOncePerSizeAndLayout)
{
    EditorFixture f ({ 100, true, true });
    auto& e = *f.editor;
    paintEditor (e);
    paintEditor (e);
    EXPECT_EQ (e.getChromeRenders(), 1);

    const auto fullKey = e.chromeCacheKey();
    // triggerClick only posts the click, so the layout changes once the posted calls are drained.
    e.knobsButton.triggerClick();
    drainPostedCalls();
    EXPECT_NE (e.chromeCacheKey(), fullKey) << "the compact layout moves the expand buttons";
    paintEditor (e);
    EXPECT_EQ (e.getChromeRenders(), 2);

    e.setSize (1200, 1000);
    paintEditor (e);
    paintEditor (e);
    EXPECT_EQ (e.getChromeRenders(), 3);
}

TEST (EditorChrome, StillDrawsWithNoImagesAtAll)
{
    const velkon::ChromeImages none;
    EditorFixture f ({ 100, true, true });
    f.editor->setChromeImages (none);
    const auto image = paintEditor (*f.editor);
    EXPECT_EQ (image.getPixelAt (550, 282), juce::Colours::black) << "the gaps are still black";
    // Rows 50, 68 and 750 hold wood or rail when there are images. Without them the background
    // must still cover the transparent target.
    for (int y : { 10, 50, 68, 300, 750 })
    {
        const auto c = image.getPixelAt (550, y);
        EXPECT_EQ (c.getAlpha(), 255) << "row " << y;
        EXPECT_GT (c.getBlue(), 100) << "row " << y << " shows the gradient";
    }
}

TEST (EditorChrome, TextureIsTiledFromTheTopLevelOrigin)
{
    // A 2 x 2 checker: a texture laid from each component's own origin would show the same
    // pixel at the top-left of both areas; laid from the top level they follow the offset.
    juce::Image checker (juce::Image::ARGB, 2, 2, false);
    checker.setPixelAt (0, 0, juce::Colours::red);
    checker.setPixelAt (1, 1, juce::Colours::red);
    checker.setPixelAt (1, 0, juce::Colours::blue);
    checker.setPixelAt (0, 1, juce::Colours::blue);

    juce::Component top, child;
    top.setBounds (0, 0, 10, 10);
    top.addAndMakeVisible (child);
    child.setBounds (1, 0, 4, 4);

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (image);
        velkon::overlayTextureSpanning (g, checker, child, { 0.0f, 0.0f, 4.0f, 4.0f }, 1.0f);
    }
    // The child's pixel 0 is pixel 1 of the top level, where the checker is blue; its pixel 1 is
    // top-level pixel 2, which wraps to checker column 0 and is red. Tiling from the child's own
    // origin would swap the two.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colours::red);
}
