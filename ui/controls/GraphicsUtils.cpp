/*
 * Draws text containing triangle symbols, lays out and draws wrapped text in mixed styles, and
 * scales images. The triangle text is measured and drawn by one shared walk, so both agree on
 * positions. WrappedText::layout() has to run before draw(), which uses the runs and glyph
 * positions it stored. The downscaling functions meet in downscaleFloat(), which halves
 * premultiplied float pixels until less than a 2:1 reduction remains and leaves that to the
 * renderer. halveExactly() stores the first halvings so that several target sizes can start from
 * them.
 */
#include "GraphicsUtils.h"

#include <cstring>

#include <algorithm>
#include <cmath>

namespace velkon
{
namespace
{
// The editors' art caches are process-wide statics, made empty on first use and filled later, some
// from worker threads; they let go of their images only when the module unloads. JUCE's leak check
// counts images in function-local statics of its own, destroyed in the reverse order of their
// making: were those counters made after a cache, they would be gone before it and report its
// images as leaked, and which came first would depend on which thread made the first image. One
// image made while the module loads makes the counters older than every cache.
[[maybe_unused]] const bool imageLeakCountersMadeFirst = [] {
    const juce::Image image (juce::Image::ARGB, 1, 1, false);
    return image.getClippedImage ({ 0, 0, 1, 1 }).isValid();
}();
} // namespace

bool nearlyEqual (double a, double b, double relativeTolerance)
{
    // Needed for two equal infinities, whose difference is NaN and would fail the test below.
    if (a == b)
        return true;

    // The tolerance scales with the larger magnitude: 100 and 100.5 are equal at 0.01, since 0.5
    // <= 1.005. Against zero, a tolerance below 1 accepts nothing but zero itself, and NaN equals
    // nothing.
    return std::abs (a - b) <= relativeTolerance * std::max (std::abs (a), std::abs (b));
}

//==============================================================================
namespace
{
constexpr juce::juce_wchar kUp = 0x25b2, kDown = 0x25bc, kRight = 0x25b6, kLeft = 0x25c0;

// Triangle slot proportions, in font heights: a capital-sized triangle plus a little side bearing.
constexpr float kTriangleSize = 0.52f;
// The advance exceeds the size by 0.16, which leaves 0.08 on each side. At a font height of 20
// that is a 10.4 pixel triangle in a 13.6 pixel slot.
constexpr float kTriangleAdvance = 0.68f;
} // namespace

bool isTriangleCharacter (juce::juce_wchar c)
{
    return c == kUp || c == kDown || c == kRight || c == kLeft;
}

// The triangle fills the box, its tip at the middle of one side. Any other character gives an
// empty path, which fills nothing.
juce::Path makeTrianglePath (juce::juce_wchar c, juce::Rectangle<float> box)
{
    juce::Path p;
    const auto l = box.getX(), r = box.getRight(), t = box.getY(), b = box.getBottom();
    const auto cx = box.getCentreX(), cy = box.getCentreY();

    if (c == kUp)
        p.addTriangle (l, b, r, b, cx, t);
    else if (c == kDown)
        p.addTriangle (l, t, r, t, cx, b);
    else if (c == kRight)
        p.addTriangle (l, t, l, b, r, cy);
    else if (c == kLeft)
        p.addTriangle (r, t, r, b, l, cy);

    return p;
}

namespace
{
// Splits `text` into plain pieces and single triangle characters, calling back with each piece
// and its x offset from the start of the line.
template <typename Fn>
float forEachTrianglePiece (const juce::String& text, const juce::Font& font, Fn&& fn)
{
    // x is the pen position within the line and, at the end, its width. For "▲ EQ" at font height
    // 20 the callback gets the triangle at 0 and then " EQ" at 13.6.
    float x = 0.0f;
    juce::String piece;

    // Text is handed over and measured in whole pieces, so spacing between its letters is the
    // font's own. The zero character tells the callback that this piece is text; a triangle comes
    // with an empty string instead.
    auto flush = [&]
    {
        if (piece.isEmpty())
            return;
        fn (piece, juce::juce_wchar (0), x);
        x += font.getStringWidthFloat (piece);
        piece.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isTriangleCharacter (c))
        {
            flush();
            fn (juce::String(), c, x);
            x += kTriangleAdvance * font.getHeight();
        }
        else
        {
            piece += juce::String::charToString (c);
        }
    }

    // Text after the last triangle, or a line with no triangle at all, is still waiting in piece.
    flush();
    return x;
}
} // namespace

float textWithTrianglesWidth (const juce::String& text, const juce::Font& font)
{
    return forEachTrianglePiece (text, font, [] (const juce::String&, juce::juce_wchar, float) {});
}

void drawTextWithTriangles (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                            juce::Rectangle<float> area, juce::Justification justification)
{
    const auto width = textWithTrianglesWidth (text, font);
    const auto h = font.getHeight();
    // The line box is only positioned, never shrunk or clipped: text wider than the area runs over
    // its edges.
    const auto line = justification.appliedToRectangle (juce::Rectangle<float> (width, h), area);
    const auto baseline = line.getY() + font.getAscent();
    const auto side = kTriangleSize * h;
    // Centred on the middle of a capital letter.
    const auto triangleCentreY = baseline - 0.36f * h;

    forEachTrianglePiece (text, font, [&] (const juce::String& piece, juce::juce_wchar triangle, float x)
    {
        if (triangle != 0)
        {
            // The triangle is centred in its advance slot, which splits the side bearing evenly.
            const auto box = juce::Rectangle<float> (side, side)
                                 .withCentre ({ line.getX() + x + 0.5f * kTriangleAdvance * h, triangleCentreY });
            g.fillPath (makeTrianglePath (triangle, box));
            return;
        }

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, piece, line.getX() + x, baseline);
        glyphs.draw (g);
    });
}

//==============================================================================
namespace
{
// Characters above 0xffef, rarer ideographs among them, do not count as Japanese and are joined
// into words like Latin letters.
bool isJapanese (juce::juce_wchar c)
{
    return (c >= 0x3000 && c <= 0x30ff)     // CJK punctuation, hiragana, katakana
        || (c >= 0x3400 && c <= 0x4dbf)     // CJK extension A
        || (c >= 0x4e00 && c <= 0x9fff)     // CJK unified ideographs
        || (c >= 0xf900 && c <= 0xfaff)     // compatibility ideographs
        || (c >= 0xff00 && c <= 0xffef);    // full-width and half-width forms
}

// Characters that must not begin a line: closing punctuation and small kana.
bool mayNotStartLine (juce::juce_wchar c)
{
    static const auto chars = juce::String::fromUTF8 ("、。，．・：；？！ー）」』】〕〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ々"
                                                      ".,:;!?)]}%");
    return chars.containsChar (c);
}

// Characters that must not end a line: opening brackets.
bool mayNotEndLine (juce::juce_wchar c)
{
    static const auto chars = juce::String::fromUTF8 ("（「『【〔〈《([{");
    return chars.containsChar (c);
}

// A piece that layout() tries to keep on one line: a word, a Japanese character with its attached
// punctuation, a stretch of whitespace or a line break. run is the index of the styled run that
// supplies its font and colour.
struct Token
{
    int run;
    juce::String text;
    bool space = false, newline = false;
};

std::vector<Token> tokenise (const std::vector<StyledRun>& runs)
{
    std::vector<Token> tokens;

    for (int r = 0; r < (int) runs.size(); ++r)
    {
        // Tokens never join across runs, because each has one font. A line can therefore break
        // where two runs meet, even without a space there, and punctuation that begins a run
        // stands as its own token.
        const auto firstOfRun = tokens.size();
        bool lastWasJapanese = false;

        for (auto p = runs[(size_t) r].text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            const auto ch = juce::String::charToString (c);
            auto* last = tokens.size() > firstOfRun ? &tokens.back() : nullptr;

            if (c == '\n')
            {
                tokens.push_back ({ r, {}, false, true });
                lastWasJapanese = false;
                continue;
            }

            if (juce::CharacterFunctions::isWhitespace (c))
            {
                if (last != nullptr && last->space)
                    last->text += ch;
                else
                    tokens.push_back ({ r, ch, true });
                lastWasJapanese = false;
                continue;
            }

            const bool japanese = isJapanese (c);
            // Latin letters join into words, while Japanese text may break between any two
            // characters unless one of the punctuation rules forbids it. "「日本」です。" becomes 「日, 本」,
            // で and す。, and "音EQ" becomes 音 and EQ.
            const bool joinsPrevious = last != nullptr && ! last->space && ! last->newline
                                       && (mayNotStartLine (c) || mayNotEndLine (last->text.getLastCharacter())
                                           || (! japanese && ! lastWasJapanese));

            if (joinsPrevious)
                last->text += ch;
            else
                tokens.push_back ({ r, ch });

            lastWasJapanese = japanese;
        }
    }

    return tokens;
}
} // namespace

void WrappedText::layout (std::vector<StyledRun> newRuns, float width, float extraLineSpacing,
                          juce::Justification justification)
{
    // The runs are kept because the stored glyphs refer to them by index, here and later in
    // draw().
    runs = std::move (newRuns);
    lines.clear();
    height = 0.0f;

    // One line exists from the start, so lines.back() is valid throughout and empty input still
    // gives one line.
    lines.emplace_back();
    // x is where the placed glyphs of the current line end. pendingSpace is whitespace seen after
    // them that counts only once another word follows on the same line.
    float x = 0.0f, pendingSpace = 0.0f;
    // For each line, the run whose font gives it a height even without glyphs. -1 means there are
    // no runs, and the line is then 0 high.
    std::vector<int> lineRuns (1, runs.empty() ? -1 : 0);

    auto newLine = [&] (int run)
    {
        lines.emplace_back();
        lineRuns.push_back (run);
        x = 0.0f;
        pendingSpace = 0.0f;
    };

    // Appends glyphs from up to but not including to, with the first one at x = at. It pairs glyph
    // i with character i of the text, so the two must correspond one to one, and offsets needs an
    // entry after the last glyph to give that glyph's width.
    auto place = [&] (int run, const juce::Array<int>& glyphs, const juce::Array<float>& offsets,
                      const juce::String& text, int from, int to, float at)
    {
        auto chars = text.getCharPointer() + from;
        for (int i = from; i < to; ++i)
            lines.back().glyphs.push_back ({ glyphs[i], chars.getAndAdvance(), at + offsets[i] - offsets[from],
                                             offsets[i + 1] - offsets[i], run });
    };

    for (const auto& token : tokenise (runs))
    {
        const auto& font = runs[(size_t) token.run].font;

        if (token.newline)
        {
            newLine (token.run);
            continue;
        }

        if (token.space)
        {
            // Space at the start of a line is dropped. Other space is held back, so at a line's
            // end it neither forces a wrap nor shifts centred or right-aligned text.
            if (! lines.back().glyphs.empty())
                pendingSpace += font.getStringWidthFloat (token.text);
            continue;
        }

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (token.text, glyphs, offsets);
        const int n = glyphs.size();
        // offsets has one entry more than there are glyphs; the last is the width of the whole
        // token.
        const float w = offsets[n];

        // With a width of 100, x at 60 and a space of 5, a word of 35 just fits and one of 40
        // wraps. newLine() also discards the pending space. An empty line is not wrapped, as that
        // would only add a blank one.
        if (! lines.back().glyphs.empty() && x + pendingSpace + w > width)
            newLine (token.run);

        // The first word's run replaces the one noted when the line began, so a line break in a
        // larger font does not make a line of smaller text taller.
        if (lines.back().glyphs.empty())
            lineRuns.back() = token.run;

        if (lines.back().glyphs.empty() && w > width)
        {
            // A word longer than the line: break it between characters.
            int from = 0;
            for (int i = 0; i < n; ++i)
            {
                // Requiring i > from puts at least one glyph on each line, so a width smaller than
                // a glyph still makes progress. With offsets 0, 40, 80, 120 and a width of 100,
                // two glyphs go on the first line and the third starts the next.
                if (i > from && offsets[i + 1] - offsets[from] > width)
                {
                    place (token.run, glyphs, offsets, token.text, from, i, 0.0f);
                    newLine (token.run);
                    from = i;
                }
            }
            place (token.run, glyphs, offsets, token.text, from, n, 0.0f);
            // Only the remainder stands on the current line, and the next word may continue after
            // it.
            x = offsets[n] - offsets[from];
            continue;
        }

        x += pendingSpace;
        pendingSpace = 0.0f;
        place (token.run, glyphs, offsets, token.text, 0, n, x);
        x += w;
    }

    // Vertical positions need a second pass because the tallest font on a line is known only when
    // its glyphs are all placed.
    float top = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto& line = lines[i];
        float ascent = 0.0f, descent = 0.0f;

        auto addFont = [&] (int run)
        {
            if (run < 0)
                return;
            // Ascent and descent are maximised separately so that mixed fonts share a baseline: 10
            // and 3 beside 14 and 4 give a baseline at 14 and a height of 18.
            ascent = std::max (ascent, runs[(size_t) run].font.getAscent());
            descent = std::max (descent, runs[(size_t) run].font.getDescent());
        };

        addFont (lineRuns[i]);
        for (const auto& glyph : line.glyphs)
            addFont (glyph.run);

        line.top = top;
        line.baseline = top + ascent;
        line.height = ascent + descent;
        top += line.height + extraLineSpacing;

        // Left-aligned lines stay as placed. For a width of 200 and a line ending at 150, centring
        // shifts by 25 and right alignment by 50.
        float shift = 0.0f;
        if (justification.testFlags (juce::Justification::horizontallyCentred))
            shift = 0.5f * (width - line.right());
        else if (justification.testFlags (juce::Justification::right))
            shift = width - line.right();

        for (auto& glyph : line.glyphs)
            glyph.x += shift;
    }

    // Measured from the last line's own height, so the extra spacing counts between lines but not
    // below the last one.
    height = lines.back().top + lines.back().height;
}

void WrappedText::draw (juce::Graphics& g, juce::Point<float> origin, float alpha) const
{
    for (const auto& line : lines)
    {
        for (const auto& glyph : line.glyphs)
        {
            // Glyph positions are relative to the block's top left corner, so one layout can be
            // drawn at any origin and opacity.
            const auto& run = runs[(size_t) glyph.run];
            juce::PositionedGlyph positioned (run.font, glyph.character, glyph.glyphNumber, origin.x + glyph.x,
                                              origin.y + line.baseline, glyph.width, false);
            g.setColour (run.colour.withMultipliedAlpha (alpha));

            if (! run.bold)
            {
                positioned.draw (g);
                continue;
            }

            // Bold is made by stroking the glyph's outline on top of its fill. The stroke grows
            // with the font height, but the advances from layout() are not widened for it.
            juce::Path outline;
            positioned.createPath (outline);
            g.fillPath (outline);
            g.strokePath (outline, juce::PathStrokeType (syntheticBoldStroke * run.font.getHeight(),
                                                         juce::PathStrokeType::curved,
                                                         juce::PathStrokeType::rounded));
        }
    }
}

//==============================================================================
namespace
{
// Premultiplied ARGB in floats, so repeated halving does not pile up rounding.
struct FloatImage
{
    int width = 0, height = 0;
    std::vector<float> argb;   // 4 floats per pixel, rows top to bottom

    // Rows are packed without padding. The factors are widened to size_t before multiplying, so a
    // large image cannot overflow int.
    float* at (int x, int y) { return argb.data() + 4 * ((size_t) y * (size_t) width + (size_t) x); }
    const float* at (int x, int y) const { return argb.data() + 4 * ((size_t) y * (size_t) width + (size_t) x); }
};

// Reads the pixels as PixelARGB, so the image must already be ARGB; the callers convert it first.
// Values keep their 0 to 255 range, ordered alpha, red, green, blue.
FloatImage toFloat (const juce::Image& image)
{
    FloatImage result { image.getWidth(), image.getHeight(), {} };
    result.argb.resize (4 * (size_t) result.width * (size_t) result.height);
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
        {
            const auto& px = *reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (x, y));
            auto* d = result.at (x, y);
            d[0] = px.getAlpha();
            d[1] = px.getRed();
            d[2] = px.getGreen();
            d[3] = px.getBlue();
        }
    return result;
}

juce::Image toImage (const FloatImage& source)
{
    // Left uncleared because the loops below write each pixel.
    juce::Image result (juce::Image::ARGB, source.width, source.height, false);
    juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    auto byte = [] (float v) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v)); };

    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
        {
            const auto* s = source.at (x, y);
            auto& px = *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            const auto a = byte (s[0]);
            // Rounding must not leave a colour component above its alpha.
            px.setARGB (a, std::min (a, byte (s[1])), std::min (a, byte (s[2])), std::min (a, byte (s[3])));
        }
    return result;
}

// One 2 x 2 box-filter step, per axis; an odd last row or column is averaged with itself (it
// stands for half an output pixel, which the caller tracks).
FloatImage halve (const FloatImage& source, bool halveX, bool halveY)
{
    const int sw = source.width, sh = source.height;
    // Sizes round up: 5 columns become 3, the last of them made from column 4 twice. The true
    // extent is then 2.5 columns, which is why callers carry it separately from the pixel size.
    FloatImage result { halveX ? (sw + 1) / 2 : sw, halveY ? (sh + 1) / 2 : sh, {} };
    result.argb.resize (4 * (size_t) result.width * (size_t) result.height);

    for (int y = 0; y < result.height; ++y)
    {
        const int y0 = halveY ? 2 * y : y;
        const int y1 = halveY ? std::min (y0 + 1, sh - 1) : y0;

        for (int x = 0; x < result.width; ++x)
        {
            const int x0 = halveX ? 2 * x : x;
            const int x1 = halveX ? std::min (x0 + 1, sw - 1) : x0;
            // On an axis that is not halved both samples are the same pixel, so the mean of four
            // reduces to a mean of two along the other axis.
            const float *a = source.at (x0, y0), *b = source.at (x1, y0), *c = source.at (x0, y1),
                        *d = source.at (x1, y1);
            auto* out = result.at (x, y);
            for (int k = 0; k < 4; ++k)
                out[k] = 0.25f * (a[k] + b[k] + c[k] + d[k]);
        }
    }
    return result;
}
// Halves the image (whose source spans extentX x extentY of its pixels) until it is less than
// twice the target, then takes one resampling step to width x height.
juce::Image downscaleFloat (FloatImage pixels, double extentX, double extentY, int width, int height);
} // namespace

juce::Image downscaleImage (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height)
{
    // An area reaching outside the image is cut to it, and one that lies wholly outside gives a
    // null image.
    sourceArea = sourceArea.getIntersection (source.getBounds());
    if (! source.isValid() || sourceArea.isEmpty() || width < 1 || height < 1)
        return {};

    return downscaleFloat (toFloat (source.getClippedImage (sourceArea).convertedToFormat (juce::Image::ARGB)),
                           sourceArea.getWidth(), sourceArea.getHeight(), width, height);
}

// The extent cannot be read from the image, since halving rounds its size up: an image 3 wide made
// from 5 columns has an extentX of 2.5.
juce::Image downscaleHalvedImage (const juce::Image& halved, double extentX, double extentY, int width, int height)
{
    if (! halved.isValid() || extentX <= 0.0 || extentY <= 0.0 || width < 1 || height < 1)
        return {};
    return downscaleFloat (toFloat (halved.convertedToFormat (juce::Image::ARGB)), extentX, extentY, width, height);
}

namespace
{
juce::Image downscaleFloat (FloatImage pixels, double extentX, double extentY, int width, int height)
{
    for (;;)
    {
        // Each axis stops on its own. From 1000 to 300, 1000 >= 600 halves to 500, then 500 < 600
        // ends the halving and the renderer scales by 0.6.
        const bool halveX = extentX >= 2.0 * width;
        const bool halveY = extentY >= 2.0 * height;
        if (! halveX && ! halveY)
            break;

        pixels = halve (pixels, halveX, halveY);
        extentX *= halveX ? 0.5 : 1.0;
        extentY *= halveY ? 0.5 : 1.0;
    }

    // The renderer blends samples beyond the image with transparent black: a one-pixel border
    // repeating the edges keeps the edge pixels of opaque art opaque.
    FloatImage padded { pixels.width + 2, pixels.height + 2, {} };
    padded.argb.resize (4 * (size_t) padded.width * (size_t) padded.height);
    for (int y = 0; y < padded.height; ++y)
        for (int x = 0; x < padded.width; ++x)
        {
            // Padded columns 0 and 1 both read source column 0, and the last two both read the
            // last source column; rows work the same way.
            const auto* from = pixels.at (juce::jlimit (0, pixels.width - 1, x - 1),
                                          juce::jlimit (0, pixels.height - 1, y - 1));
            std::copy (from, from + 4, padded.at (x, y));
        }

    // The renderer also leaves the last column and row of its target slightly transparent: draw
    // one pixel larger and keep the requested area.
    juce::Image result (juce::Image::ARGB, width + 1, height + 1, true);
    {
        // The inner block ends the Graphics object before the pixels of result are read.
        juce::Graphics g (result);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The shift puts the added border outside the target. Scaling by the extent, not the pixel
        // size, keeps half-filled edges in proportion: 5 columns going to 2 are halved to 3 with
        // extent 2.5, scaled by 0.8 to 2.4, and the surplus falls outside.
        g.drawImageTransformed (toImage (padded), juce::AffineTransform::translation (-1.0f, -1.0f)
                                                      .scaled ((float) (width / extentX), (float) (height / extentY)));
    }
    // The clipped image shares the larger buffer; the copy holds only the requested pixels.
    return result.getClippedImage ({ width, height }).createCopy();
}
} // namespace

juce::Image downscaleImage (const juce::Image& source, int width, int height)
{
    return downscaleImage (source, source.getBounds(), width, height);
}

HalvedImage halveExactly (const juce::Image& source, int halvings)
{
    jassert (halvings >= 0 && halvings <= 3);
    HalvedImage result;
    if (! source.isValid())
        return result;

    // The halving downscaleImage does, in floats: every value is a multiple of 4^-halvings,
    // held exactly, so the sums are whole numbers.
    auto pixels = toFloat (source.convertedToFormat (juce::Image::ARGB));
    // The extent halves exactly while the size rounds up: after two halvings a width of 5 is 2
    // pixels, with an extentX of 1.25.
    result.extentX = pixels.width;
    result.extentY = pixels.height;
    // The limit holds in release builds too, where the assertion is gone. At 3 halvings a sum is
    // at most 255 x 64 = 16320, which fits 16 bits.
    for (int k = 0; k < juce::jlimit (0, 3, halvings); ++k)
    {
        pixels = halve (pixels, true, true);
        result.extentX *= 0.5;
        result.extentY *= 0.5;
        ++result.halvings;
    }
    result.width = pixels.width;
    result.height = pixels.height;
    // 4 to the power of halvings, the number of source samples behind each value. After two
    // halvings it is 16, and 100.25 is stored as 1604.
    const float scale = (float) (1 << (2 * result.halvings));
    result.sums.reserve (pixels.argb.size());
    for (const float v : pixels.argb)
        result.sums.push_back ((juce::uint16) std::lround (v * scale));
    return result;
}

juce::Image downscaleImage (const HalvedImage& halved, int width, int height)
{
    if (halved.width < 1 || halved.height < 1 || width < 1 || height < 1)
        return {};
    // Both axes were halved without regard to a target, so a larger target would be enlarged from
    // pixels already reduced.
    jassert (width <= halved.width && height <= halved.height);

    FloatImage pixels { halved.width, halved.height, {} };
    // Dividing by a power of two restores the halved values exactly. If the direct route would
    // also halve both axes at least this many times, the two routes continue from identical pixels
    // and extents.
    const float scale = 1.0f / (float) (1 << (2 * halved.halvings));
    pixels.argb.reserve (halved.sums.size());
    for (const auto sum : halved.sums)
        pixels.argb.push_back ((float) sum * scale);
    return downscaleFloat (std::move (pixels), halved.extentX, halved.extentY, width, height);
}

juce::Image downscaleImageShared (const juce::Image& source, int width, int height)
{
    struct Entry
    {
        // Images compare by their shared pixel data, not by content, so a source must not be drawn
        // on after its first use here. Holding it keeps that data alive, and a later image cannot
        // be mistaken for it.
        juce::Image source, result;
        int width, height;
    };
    // A few sizes of each of the editors' button and screw images; old entries make way.
    static std::vector<Entry> recent;
    // Least recently used entries stand at the front and are dropped first. The list has no lock,
    // so calls must not overlap between threads.
    constexpr size_t kept = 64;

    for (auto it = recent.begin(); it != recent.end(); ++it)
        if (it->source == source && it->width == width && it->height == height)
        {
            // Copied before erase(), which destroys the element. Returning straight away also
            // avoids using iterators the changed vector has invalidated.
            auto found = *it;
            recent.erase (it);
            recent.push_back (found);
            return found.result;
        }

    auto result = downscaleImage (source, width, height);
    if (recent.size() >= kept)
        recent.erase (recent.begin());
    recent.push_back ({ source, result, width, height });
    return result;
}

void drawImageDownscaled (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> dest)
{
    if (! image.isValid() || dest.isEmpty())
        return;

    // The image is made at the size in device pixels: a 50 x 30 area at scale 2 gets 100 x 60. The
    // minimum of 1 keeps a very thin area visible. Nothing is cached here, so each call scales
    // again.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = std::max (1, juce::roundToInt (dest.getWidth() * pixelScale));
    const int h = std::max (1, juce::roundToInt (dest.getHeight() * pixelScale));

    // Restores the caller's resampling quality afterwards.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (downscaleImage (image, w, h), dest);
}

juce::Image stretchNearest (const juce::Image& source, int width, int height)
{
    if (! source.isValid() || width < 1 || height < 1)
        return {};
    juce::Image result (source.getFormat(), width, height, false);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (result, juce::Image::BitmapData::writeOnly);
    std::vector<int> columns ((size_t) width);
    // Worked out once for all rows. 64-bit products avoid overflow, and rounding down stays inside
    // the source: 3 columns stretched to 7 give 0, 0, 0, 1, 1, 2, 2.
    for (int x = 0; x < width; ++x)
        columns[(size_t) x] = (int) (((juce::int64) x * source.getWidth()) / width);

    // pixelType is passed only for its type, which sets how the row's bytes are read and written.
    const auto stretchRow = [&] (auto pixelType, const juce::uint8* line, juce::uint8* out) {
        using Pixel = decltype (pixelType);
        const auto* in = reinterpret_cast<const Pixel*> (line);
        auto* written = reinterpret_cast<Pixel*> (out);
        for (int x = 0; x < width; ++x)
            written[x] = in[columns[(size_t) x]];
    };
    // -1 matches no source row, so the first row is always built and the copy from row y - 1 never
    // happens at y = 0.
    int lastSourceRow = -1;
    for (int y = 0; y < height; ++y)
    {
        // Source rows never go backwards as y grows, so repeats are adjacent and comparing with
        // the last one is enough.
        const int sourceRow = (int) (((juce::int64) y * source.getHeight()) / height);
        auto* out = to.getLinePointer (y);
        // Rows that repeat a source row repeat the row above.
        if (sourceRow == lastSourceRow)
            std::memcpy (out, to.getLinePointer (y - 1), (size_t) (width * to.pixelStride));
        else if (source.getFormat() == juce::Image::RGB)
            stretchRow (juce::PixelRGB(), from.getLinePointer (sourceRow), out);
        else if (source.getFormat() == juce::Image::ARGB)
            stretchRow (juce::PixelARGB(), from.getLinePointer (sourceRow), out);
        else
            stretchRow (juce::PixelAlpha(), from.getLinePointer (sourceRow), out);
        lastSourceRow = sourceRow;
    }
    return result;
}

} // namespace velkon
