#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Small drawing helpers that JUCE 7 lacks: a symmetric float compare, triangles without glyphs,
// synthetic bold on an embedded face, Japanese text wrapped between characters, and a
// high-quality downscale for art drawn many times smaller than it was made.
namespace velkon
{

// |a - b| <= relativeTolerance x max(|a|, |b|): the same answer whichever argument comes first.
bool nearlyEqual (double a, double b, double relativeTolerance = 1.0e-6);

//==============================================================================
// Triangles. The embedded Play face has no ▲ ▼ ◀ ▶, so they are drawn as paths.

bool isTriangleCharacter (juce::juce_wchar c);

// The triangle that `c` (one of ▲ ▼ ◀ ▶) stands for, filling `box`; an empty path otherwise.
juce::Path makeTrianglePath (juce::juce_wchar c, juce::Rectangle<float> box);

// Width of `text` in `font`, counting each triangle character as one triangle slot.
float textWithTrianglesWidth (const juce::String& text, const juce::Font& font);

// One line of text placed in `area` by `justification`, its triangle characters drawn as filled
// triangles the size of a capital letter, everything in the context's current colour.
void drawTextWithTriangles (juce::Graphics&, const juce::String& text, const juce::Font& font,
                            juce::Rectangle<float> area, juce::Justification justification);

//==============================================================================
// Styled, wrapped text.
//
// Font::boldened() in JUCE 7 replaces an embedded typeface by a system lookup, and the embedded
// faces have no bold cut: a bold run keeps its embedded face and is drawn with thickened strokes.
// TextLayout breaks lines only at whitespace, which Japanese text has none of: here a line may
// break between any two Japanese characters (not before closing punctuation or small kana, not
// after opening brackets), and between words elsewhere.

struct StyledRun
{
    juce::String text;
    juce::Font font;
    juce::Colour colour;
    bool bold = false;
};

// Stroke width, in fractions of the font height, that makes a regular face look bold.
constexpr float syntheticBoldStroke = 0.045f;

class WrappedText
{
public:
    struct Glyph
    {
        int glyphNumber;
        juce::juce_wchar character;
        float x, width;
        int run;
    };

    struct Line
    {
        float top = 0, baseline = 0, height = 0;
        std::vector<Glyph> glyphs;
        float right() const { return glyphs.empty() ? 0.0f : glyphs.back().x + glyphs.back().width; }
    };

    // Lays the runs out for `width`, adding `extraLineSpacing` between lines.
    void layout (std::vector<StyledRun> runs, float width, float extraLineSpacing,
                 juce::Justification justification = juce::Justification::topLeft);

    float getHeight() const { return height; }
    const std::vector<Line>& getLines() const { return lines; }
    const std::vector<StyledRun>& getRuns() const { return runs; }

    // Draws with the layout's top-left corner at `origin`, each run's alpha multiplied by `alpha`.
    void draw (juce::Graphics&, juce::Point<float> origin, float alpha = 1.0f) const;

private:
    std::vector<StyledRun> runs;
    std::vector<Line> lines;
    float height = 0;
};

//==============================================================================
// Downscaling art.
//
// The software renderer samples an image bilinearly from four pixels even at high quality, so
// art drawn 4-60 times smaller aliases. These halve the image with a 2 x 2 box filter until it
// is less than twice the target, then take one bilinear step.

// `sourceArea` of `source` reduced to width x height pixels (premultiplied ARGB).
juce::Image downscaleImage (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height);
juce::Image downscaleImage (const juce::Image& source, int width, int height);
// The same, from an image already box-halved (or not) from its source, which spans extentX x
// extentY of its pixels (halving an odd size leaves half a pixel): the pixels downscaleImage
// gives from the source, within the halved image's rounding.
juce::Image downscaleHalvedImage (const juce::Image& halved, double extentX, double extentY, int width, int height);

// An image box-halved across and down as downscaleImage halves it on the way to any size no
// larger than the halved image, kept exact: each channel of a pixel is the sum of the
// (premultiplied) source pixels it stands for, which 16 bits hold for up to three halvings. Art
// drawn at many sizes can be kept this small and still give at each size downscaleImage's pixels
// from the source; an 8-bit halved copy rounds once more on its way down, a level off here and
// there, two or three once the result is blended.
struct HalvedImage
{
    int width = 0, height = 0, halvings = 0;
    double extentX = 0.0, extentY = 0.0;   // the source's extent in these pixels
    std::vector<juce::uint16> sums;        // alpha, red, green, blue per pixel, rows top to bottom
};

// `source` halved `halvings` times (0 to 3).
HalvedImage halveExactly (const juce::Image& source, int halvings);
// downscaleImage (source, width, height) from its exact halving, for width and height no larger
// than the halved image.
juce::Image downscaleImage (const HalvedImage& halved, int width, int height);

// downscaleImage of a whole image, shared: the results asked for most recently are kept, process
// wide, with their sources, so that every control (and every editor) showing the same art at the
// same size resamples it once. Message thread only.
juce::Image downscaleImageShared (const juce::Image& source, int width, int height);

// Draws the image stretched into `dest` through downscaleImage at the context's physical pixel
// size, at the context's opacity. It resamples on every call: callers that repaint cache the result.
void drawImageDownscaled (juce::Graphics&, const juce::Image& image, juce::Rectangle<float> dest);

// `source` stretched to width x height, each pixel the nearest source pixel, in the source's
// format: a stand-in shown for a moment, made several times faster than the renderer's
// transformed drawing of the same, which then only copies it.
juce::Image stretchNearest (const juce::Image& source, int width, int height);

} // namespace velkon
