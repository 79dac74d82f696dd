#include "ui/controls/CustomLookAndFeel.h"
#include "ui/controls/GraphicsUtils.h"
#include "ui/controls/HelpTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using velkon::WrappedText;

TEST (GraphicsUtils, NearlyEqualIsSymmetricAndRelative)
{
    struct Case
    {
        double a, b, tolerance;
        bool equal;
    };
    const Case cases[] = {
        { 1.0, 1.0000005, 1.0e-6, true },  { 1.0, 1.000002, 1.0e-6, false },   { 0.0, 0.0, 1.0e-6, true },
        { 0.0, 1.0e-30, 1.0e-6, false },   { 1.0e-9, 1.1e-9, 0.2, true },      { 1.0e-9, 2.0e-9, 0.2, false },
        { 1.0e6, 1.0e6 + 0.5, 1.0e-6, true }, { -1.0, 1.0, 2.0, true },       { -1.0, 1.0, 1.0, false },
        // |a - b| = 0.1 is within 10 % of 1.0 but not of 0.9: the larger magnitude decides, either way round.
        { 0.9, 1.0, 0.1, true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (velkon::nearlyEqual (c.a, c.b, c.tolerance), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ (velkon::nearlyEqual (c.b, c.a, c.tolerance), c.equal) << c.b << " vs " << c.a;
    }
    EXPECT_FALSE (velkon::nearlyEqual (std::nan (""), std::nan ("")));
}

namespace
{
int inkWidthInRow (const juce::Image& image, int y, int x0, int x1)
{
    int first = -1, last = -1;
    for (int x = x0; x < x1; ++x)
        if (image.getPixelAt (x, y).getAlpha() > 128)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}
} // namespace

TEST (GraphicsUtils, TrianglesAreDrawnAsPointedShapesInPlay)
{
    velkon::CustomLookAndFeel lookAndFeel;
    const auto font = velkon::CustomLookAndFeel::makeFont (lookAndFeel.playTypeface, 40.0f);

    for (const bool up : { true, false })
    {
        const auto text = juce::String::charToString (up ? 0x25b2 : 0x25bc) + "  EQ Curve";
        juce::Image image (juce::Image::ARGB, 300, 60, true);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            velkon::drawTextWithTriangles (g, text, font, { 0.0f, 0.0f, 300.0f, 60.0f },
                                           juce::Justification::centredLeft);
        }

        // The triangle slot: its rows of ink narrow to a point at the top (up) or bottom (down).
        const int slotRight = (int) (0.68f * 40.0f);
        int top = -1, bottom = -1;
        for (int y = 0; y < 60; ++y)
            if (inkWidthInRow (image, y, 0, slotRight) > 0)
            {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        ASSERT_GT (bottom - top, 8) << (up ? "up" : "down");

        const int nearTop = inkWidthInRow (image, top + 1, 0, slotRight);
        const int nearBottom = inkWidthInRow (image, bottom - 1, 0, slotRight);
        if (up)
            EXPECT_LT (2 * nearTop, nearBottom);
        else
            EXPECT_LT (2 * nearBottom, nearTop);

        // The words follow the triangle.
        EXPECT_GT (inkWidthInRow (image, (top + bottom) / 2, slotRight, 300), 60);
    }
}

TEST (GraphicsUtils, BoldRunKeepsTheEmbeddedFaceWithHeavierStrokes)
{
    velkon::CustomLookAndFeel lookAndFeel;
    const auto font = velkon::CustomLookAndFeel::makeFont (lookAndFeel.playTypeface, 20.0f);

    double ink[2] = {};
    for (const bool bold : { false, true })
    {
        WrappedText text;
        text.layout ({ { "Drive settings", font, juce::Colours::white, bold } }, 400.0f, 0.0f);
        ASSERT_EQ (text.getRuns()[0].font.getTypefacePtr(), lookAndFeel.playTypeface);

        juce::Image image (juce::Image::ARGB, 400, 40, true);
        {
            juce::Graphics g (image);
            text.draw (g, { 0.0f, 5.0f });
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 400; ++x)
                ink[bold] += image.getPixelAt (x, y).getAlpha();
    }
    EXPECT_GT (ink[1], 1.15 * ink[0]);
}

namespace
{
// The outline a face draws for a character it lacks.
juce::String missingGlyphOutline (juce::Typeface& face)
{
    juce::Path notdef;
    face.getOutlineForGlyph (0x10fffd, notdef);
    return notdef.toString();
}

// Every drawn glyph that is not the face's missing-glyph box.
bool everyGlyphExists (const WrappedText& text)
{
    std::map<juce::Typeface*, juce::String> missing;
    for (const auto& line : text.getLines())
        for (const auto& glyph : line.glyphs)
        {
            auto face = text.getRuns()[(size_t) glyph.run].font.getTypefacePtr();
            if (missing.count (face.get()) == 0)
                missing[face.get()] = missingGlyphOutline (*face);

            juce::Path outline;
            face->getOutlineForGlyph (glyph.glyphNumber, outline);
            if (outline.isEmpty() || outline.toString() == missing[face.get()])
                return false;
        }
    return true;
}

// The Japanese part of a help text as styled runs, warnings bold.
std::vector<velkon::StyledRun> japaneseRuns (const juce::String& key, const juce::Font& font)
{
    auto rest = HelpTexts::get().at (key).fromFirstOccurrenceOf ("\n\n", false, false);
    std::vector<velkon::StyledRun> runs;
    while (rest.isNotEmpty())
    {
        const int open = rest.indexOf ("{warn}");
        if (open < 0)
        {
            runs.push_back ({ rest, font, juce::Colours::white });
            break;
        }
        if (open > 0)
            runs.push_back ({ rest.substring (0, open), font, juce::Colours::white });
        const int close = rest.indexOf ("{/warn}");
        runs.push_back ({ rest.substring (open + 6, close), font, juce::Colours::orangered, true });
        rest = rest.substring (close + 7);
    }
    return runs;
}
} // namespace

TEST (GraphicsUtils, JapaneseHelpTextDrawsWithTheJapaneseFaceAndWrapsBetweenCharacters)
{
    velkon::CustomLookAndFeel lookAndFeel;
    ASSERT_NE (lookAndFeel.japaneseTypeface, nullptr);
    const auto japanese = velkon::CustomLookAndFeel::makeFont (lookAndFeel.japaneseTypeface, 14.0f);
    const float width = 260.0f;

    // "lecf": a plain run, then a bold warning run.
    const auto runs = japaneseRuns ("lecf", japanese);
    ASSERT_EQ (runs.size(), 2u);
    WrappedText text;
    text.layout (runs, width, 6.0f);

    // No missing-glyph boxes: each glyph has an outline of its own in the Japanese face; the
    // same check fails for Play, which has no Japanese.
    EXPECT_TRUE (everyGlyphExists (text));
    WrappedText inPlay;
    inPlay.layout (japaneseRuns ("lecf", velkon::CustomLookAndFeel::makeFont (lookAndFeel.playTypeface, 14.0f)),
                   width, 6.0f);
    EXPECT_FALSE (everyGlyphExists (inPlay));

    // Wrapped inside the width, nothing lost, lines broken between characters where the text
    // has no spaces, and no line starting with closing punctuation.
    const auto& lines = text.getLines();
    ASSERT_GE (lines.size(), 4u);
    juce::String drawn;
    for (const auto& line : lines)
    {
        EXPECT_LE (line.right(), width);
        ASSERT_FALSE (line.glyphs.empty());
        EXPECT_NE (line.glyphs.front().character, (juce::juce_wchar) 0x3002);   // 。
        EXPECT_NE (line.glyphs.front().character, (juce::juce_wchar) 0x3001);   // 、
        for (const auto& glyph : line.glyphs)
            drawn += juce::String::charToString (glyph.character);
    }
    EXPECT_EQ (drawn, (runs[0].text + runs[1].text).removeCharacters (" "));
    EXPECT_GT (lines.front().right(), 0.8f * width);

    // Rendered, the ink stays inside the width (plus the bold strokes' half width).
    juce::Image image (juce::Image::ARGB, (int) width + 40, (int) text.getHeight() + 10, true);
    {
        juce::Graphics g (image);
        text.draw (g, { 0.0f, 0.0f });
    }
    int inkRight = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                inkRight = std::max (inkRight, x);
    EXPECT_GT (inkRight, (int) (0.8f * width));
    EXPECT_LE (inkRight, (int) (width + velkon::syntheticBoldStroke * 14.0f) + 1);

    // Every Japanese help text: all glyphs in the face, every line inside the width.
    for (const auto& [key, unused] : HelpTexts::get())
    {
        WrappedText help;
        help.layout (japaneseRuns (key, japanese), width, 6.0f);
        EXPECT_TRUE (everyGlyphExists (help)) << key;
        for (const auto& line : help.getLines())
            EXPECT_LE (line.right(), width) << key;
    }
}

namespace
{
juce::Image checkerboard (int size, int cell)
{
    juce::Image image (juce::Image::ARGB, size, size, false);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelAt (x, y, ((x / cell + y / cell) % 2) != 0 ? juce::Colours::white : juce::Colours::black);
    return image;
}

template <typename Draw>
juce::Image drawAt10 (Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    draw (g, juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
    return image;
}
} // namespace

TEST (GraphicsUtils, DownscaledArtKeepsTheSourceMeanWherePlainSamplingAliases)
{
    // LED art is 600 px; the meter draws it at about 10. Each output pixel covers 60 x 60 source
    // pixels of 4 px cells: its true mean is mid-grey.
    const auto source = checkerboard (600, 4);
    const double sourceMean = 127.5;

    const auto good = drawAt10 ([&] (juce::Graphics& g, juce::Rectangle<float> area)
                                { velkon::drawImageDownscaled (g, source, area); });
    const auto plain = drawAt10 ([&] (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (source, area);
    });

    double worstGood = 0.0, worstPlain = 0.0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            EXPECT_EQ (good.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
            worstGood = std::max (worstGood, std::abs (good.getPixelAt (x, y).getGreen() - sourceMean));
            worstPlain = std::max (worstPlain, std::abs (plain.getPixelAt (x, y).getGreen() - sourceMean));
        }

    EXPECT_LE (worstGood, 0.01 * sourceMean);
    EXPECT_GT (worstPlain, 0.5 * sourceMean);
}
