#include "LEDMeter.h"

#include "ControlScale.h"
#include "GraphicsUtils.h"
#include "PanelHelpers.h"

#include "../workers/WorkerPriority.h"

#include <BinaryData.h>

#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

namespace velkon
{
namespace
{
// The LED art is 600 pixels square and drawn at most a few dozen pixels wide (about 40, at 200 %
// on a double-density screen): each image is kept box-halved, exactly, as far as any LED of up to
// kLargestLed pixels is halved on its way down (to 150 pixels, 16 bits a channel: 180 kB instead
// of the decoded 1.4 MB), decoded once on first use and shared by every meter of the process.
constexpr int kLargestLed = 150;

// Off images cyan, green, yellow, red, then the on images in the same order.
const std::array<HalvedImage, 8>& ledImages()
{
    static const std::array<HalvedImage, 8> leds = []
    {
        const std::pair<const char*, int> resources[] = {
            { BinaryData::led_meter_cyan_off_png, BinaryData::led_meter_cyan_off_pngSize },
            { BinaryData::led_meter_green_off_png, BinaryData::led_meter_green_off_pngSize },
            { BinaryData::led_meter_yellow_off_png, BinaryData::led_meter_yellow_off_pngSize },
            { BinaryData::led_meter_red_off_png, BinaryData::led_meter_red_off_pngSize },
            { BinaryData::led_meter_cyan_on_png, BinaryData::led_meter_cyan_on_pngSize },
            { BinaryData::led_meter_green_on_png, BinaryData::led_meter_green_on_pngSize },
            { BinaryData::led_meter_yellow_on_png, BinaryData::led_meter_yellow_on_pngSize },
            { BinaryData::led_meter_red_on_png, BinaryData::led_meter_red_on_pngSize },
        };
        std::array<HalvedImage, 8> result;
        for (size_t i = 0; i < result.size(); ++i)
        {
            const auto full = juce::ImageFileFormat::loadFrom (resources[i].first, (size_t) resources[i].second);
            int halvings = 0;
            while (halvings < 3 && std::min (full.getWidth(), full.getHeight()) >> (halvings + 1) >= kLargestLed)
                ++halvings;
            result[i] = halveExactly (full, halvings);
        }
        return result;
    }();
    return leds;
}

// `area` of `image` (ARGB), copied row by row (Image::createCopy of a clipped image paints it).
juce::Image copyOf (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Image copy (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData from (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getPixelPointer (area.getX(), area.getY() + y),
                     (size_t) area.getWidth() * (size_t) from.pixelStride);
    return copy;
}

// Zone of LED j: 0 cyan (-36..-19 dB), 1 green (-18..-13), 2 yellow (-12..-7), 3 red (-6..-1).
int zoneOf (int led)
{
    return led < 18 ? 0 : (led < 24 ? 1 : (led < 30 ? 2 : 3));
}

const juce::Colour kGlowColours[] = { juce::Colour (0xff00bfbf), juce::Colour (0xff3fbf3f), juce::Colour (0xffe8c420),
                                      juce::Colour (0xffec2424) };

struct DbLabel
{
    int dB;
    const char* text;
};

const DbLabel kDbLabels[] = { { -36, "-36" }, { -30, "-30" }, { -24, "-24" }, { -18, "-18" },
                              { -12, "-12" }, { -6, "-6" },   { 0, "0" } };

constexpr int kRebuildDelayMs = 60;
constexpr float kGlowReach = 1.075f;   // the glow's radius, in LED sizes
constexpr float kLedReach = 0.61f;     // how far the LED art reaches from its centre, in LED sizes (half its 1.22)
} // namespace

//==============================================================================
LEDMeter::Layout LEDMeter::Layout::compute (int width, int height, float sc)
{
    Layout l {};
    l.margin = std::max (3.0f, 5.0f * sc);
    l.labelHeight = juce::jlimit (9.0f, 24.0f, 12.0f * sc);
    l.innerWidth = std::max ((float) width - 2.0f * l.margin, 0.0f);
    l.innerHeight = std::max ((float) height - 2.0f * l.margin, 0.0f);
    l.ledGap = std::max (0.0014f * l.innerWidth, 1.0f);
    l.rowGap = std::max (0.055f * l.innerHeight, 3.0f);
    l.ledWidth = (l.innerWidth - (float) (numLeds - 1) * l.ledGap) / (float) numLeds;
    l.pitch = l.ledWidth + l.ledGap;
    l.rowsHeight = l.innerHeight - 2.0f * l.labelHeight - l.rowGap;
    l.rowHeight = l.rowsHeight / 2.0f;
    l.topOrigin = { l.margin, l.margin + l.labelHeight };
    l.bottomOrigin = { l.margin, l.margin + l.labelHeight + l.rowHeight + l.rowGap };
    l.ledSize = std::min (l.rowHeight, l.ledWidth);
    // The glow reaches 1.075 LED sizes from an LED's centre; one pixel more for its antialiased edge.
    l.glowPad = (int) std::ceil (kGlowReach * l.ledSize) + 1;
    if (l.glowPad < 3)
        l.glowPad = 2;
    return l;
}

juce::Point<float> LEDMeter::Layout::ledCentre (int j) const
{
    return { (float) j * pitch + ledWidth / 2.0f, rowHeight / 2.0f };
}

LEDMeter::LEDMeter() = default;

LEDMeter::~LEDMeter()
{
    stopTimer();
}

bool LEDMeter::prepareArt()
{
    static const std::shared_future<void> started = std::async (std::launch::async, [] {
        lowerWorkerPriority();
        ledImages();
    }).share();
    return started.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
}

juce::Image LEDMeter::ledArt (int index, int pixels)
{
    // The meters of an editor draw their LEDs at one or two sizes, and every editor of the
    // process at the same ones: each image is resampled once per size and kept (a few kilobytes
    // each; should 64 ever pile up, they are all let go).
    static std::mutex lock;
    static std::map<std::pair<int, int>, juce::Image> made;
    index = juce::jlimit (0, 7, index);
    const std::lock_guard<std::mutex> held (lock);
    if (const auto found = made.find ({ index, pixels }); found != made.end())
        return found->second;
    if (made.size() >= 64)
        made.clear();
    return made[{ index, pixels }] = downscaleImage (ledImages()[(size_t) index], pixels, pixels);
}

void LEDMeter::setLevels (float leftDb, float rightDb)
{
    levelL = leftDb;
    levelR = rightDb;
    repaintIfDisplayChanged();
}

void LEDMeter::setPeakLevels (float leftDb, float rightDb)
{
    peakL = leftDb;
    peakR = rightDb;
    repaintIfDisplayChanged();
}

int LEDMeter::levelToStep (float dB)
{
    if (std::isnan (dB) || dB < -36.0f)
        return 0;
    // Everything from -0.5 dB up is the top step; clamping first keeps an infinite level defined.
    return (int) std::min (std::lround (std::min (dB, 0.0f) + 36.0f), 36L) + 1;
}

float LEDMeter::ledOnOpacity (int step, int led)
{
    if (led <= step - 1)
        return 1.0f;
    if (step <= 0)
        return 0.0f;
    const int highestLit = std::min (step, numLeds) - 1;
    if (led == highestLit + 1)
        return 0.42f;
    if (led == highestLit + 2)
        return 0.16f;
    return 0.0f;
}

void LEDMeter::repaintIfDisplayChanged()
{
    const std::array<int, 4> steps { levelToStep (levelL), levelToStep (levelR), levelToStep (peakL),
                                     levelToStep (peakR) };
    if (steps == shownSteps)
        return;
    shownSteps = steps;
    repaint();
}

float LEDMeter::uiScale() const
{
    const auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return 1.0f;
    return juce::jlimit (0.72f, 2.0f, (float) top->getWidth() / 1100.0f);
}

void LEDMeter::prepareCache()
{
    stopTimer();
    rebuildRequested = false;
    rebuildCache (uiScale(), std::max (1.0f, physicalPixelScaleOf (*this)));
}

//==============================================================================
void LEDMeter::renderRow (const Layout& layout, int step, juce::Point<float> fraction, float ps,
                          const std::array<juce::Image, 8>& leds, juce::Range<int> columns, juce::Image& canvas) const
{
    const float pad = (float) layout.glowPad;
    const float d = layout.ledSize;
    // LEDs whose glow or image cannot reach the columns are not drawn at all. Those that can are
    // drawn whole, where they lie in the whole row: the renderer steps its image and gradient
    // sampling along each span it fills, so a span cut by a clip, or drawn shifted into an image
    // of its own, comes out a level off here and there.
    const auto reaches = [&] (int j, float radius) {
        const float centre = (fraction.x + pad + layout.ledCentre (j).x) * ps;
        const float reach = (radius * d + 1.0f) * ps + 2.0f;
        return centre + reach >= (float) columns.getStart() && centre - reach <= (float) columns.getEnd();
    };
    const float side = 1.22f * d;
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::translation (fraction.x + pad, fraction.y + pad).scaled (ps));

    for (int j = 0; j < numLeds; ++j)
    {
        if (ledOnOpacity (step, j) < 1.0f || ! reaches (j, kGlowReach))
            continue;
        const auto centre = layout.ledCentre (j);
        const float radius = 2.15f * d / 2.0f;
        const auto colour = kGlowColours[zoneOf (j)];
        juce::ColourGradient glow (colour.withAlpha (0.18f), centre, colour.withAlpha (0.0f),
                                   centre.translated (radius, 0.0f), true);
        glow.addColour (0.56, colour.withAlpha (0.055f));
        g.setGradientFill (glow);
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }

    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    for (int j = 0; j < numLeds; ++j)
    {
        if (! reaches (j, kLedReach))
            continue;
        const auto box = juce::Rectangle<float> (side, side).withCentre (layout.ledCentre (j));
        const int zone = zoneOf (j);
        const float on = ledOnOpacity (step, j);
        const auto& unlit = leds[(size_t) zone];
        const auto& lit = leds[(size_t) zone + 4];

        g.setOpacity (1.0f);
        if (on >= 1.0f)
        {
            if (lit.isValid())
                g.drawImage (lit, box, juce::RectanglePlacement::centred);
            continue;
        }
        if (unlit.isValid())
            g.drawImage (unlit, box, juce::RectanglePlacement::centred);
        if (on > 0.0f && lit.isValid())
        {
            g.setOpacity (on);
            g.drawImage (lit, box, juce::RectanglePlacement::centred);
        }
    }
}

juce::Image LEDMeter::renderBackground (const Layout& layout, float sc, float ps) const
{
    const int width = getWidth(), height = getHeight();
    juce::Image image (juce::Image::ARGB, std::max (1, (int) std::ceil ((float) width * ps)),
                       std::max (1, (int) std::ceil ((float) height * ps)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (ps));

    const auto bounds = getLocalBounds().toFloat();
    const juce::Colour ground (0xff1a1f2a);
    g.setGradientFill (juce::ColourGradient::vertical (ground.darker (0.25f), 0.0f, ground.brighter (0.06f),
                                                       (float) height));
    g.fillRoundedRectangle (bounds, 2.0f * sc);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (bounds.reduced (0.5f * sc), 2.0f * sc, sc);

    g.addTransform (juce::AffineTransform::translation (layout.margin, layout.margin));
    g.setFont (playFontFor (*this, layout.labelHeight));
    g.setColour (juce::Colour (0x99ffffff));

    const float iw = layout.innerWidth;
    const float bandHeight = layout.labelHeight - 1.0f;
    const float bands[] = { 0.0f, layout.labelHeight + layout.rowsHeight + layout.rowGap + 1.0f };
    for (const auto& label : kDbLabels)
    {
        juce::Rectangle<float> box;
        auto justification = juce::Justification::centred;
        if (label.dB == -36)
        {
            box = { 0.0f, 0.0f, 36.0f, bandHeight };
            justification = juce::Justification::centredLeft;
        }
        else if (label.dB == 0)
        {
            box = { iw - 36.0f, 0.0f, 36.0f, bandHeight };
            justification = juce::Justification::centredRight;
        }
        else
        {
            const float xc = layout.ledCentre (label.dB + 36).x;
            const float left = std::max (0.0f, xc - 18.0f), right = std::min (iw, xc + 18.0f);
            box = { left, 0.0f, std::max (0.0f, right - left), bandHeight };
        }

        for (const float y : bands)
            g.drawText (label.text, box.withY (y), justification, false);
    }
    return image;
}

void LEDMeter::rebuildCache (float sc, float ps)
{
    const int width = getWidth(), height = getHeight();
    if (width <= 0 || height <= 0)
        return;
    if (backgroundImage.isValid() && width == cacheWidth && height == cacheHeight && sc == cacheScale
        && ps == cachePixelScale)
        return;

    const auto layout = Layout::compute (width, height, sc);
    glowPad = layout.glowPad;
    rowX = (int) std::floor (layout.topOrigin.x);
    topRowY = (int) std::floor (layout.topOrigin.y);
    bottomRowY = (int) std::floor (layout.bottomOrigin.y);
    rowFractionX = layout.topOrigin.x - (float) rowX;
    topRowFractionY = layout.topOrigin.y - (float) topRowY;
    bottomRowFractionY = layout.bottomOrigin.y - (float) bottomRowY;

    const auto leds = ledsFor (layout, ps);

    backgroundImage = renderBackground (layout, sc, ps);

    // A row at step s shows the all-lit row left of the reach of LED s, the all-dark row right of
    // the reach of LED s + 1, and between them a window drawn for that step: pixels no LED of the
    // window reaches are the same in every state that agrees on the LEDs that do reach them.
    const float pad = (float) layout.glowPad;
    const int rowPixels = (int) std::ceil (std::max (1.0f, std::ceil (layout.innerWidth) + 2.0f * pad) * ps);
    const float reach = kGlowReach * layout.ledSize;
    const int rowHeightPixels = (int) std::ceil (std::max (1.0f, std::ceil (layout.rowHeight) + 2.0f * pad) * ps);
    juce::Image canvas (juce::Image::ARGB, rowPixels, rowHeightPixels, false);
    // How far from a window's columns the LEDs drawn for it reach (a glow around an LED that reaches them).
    const int spread = (int) std::ceil (2.0f * ((kGlowReach * layout.ledSize + 1.0f) * ps + 2.0f)) + 1;
    for (auto* row : { &topRow, &bottomRow })
    {
        const juce::Point<float> fraction { rowFractionX, row == &topRow ? topRowFractionY : bottomRowFractionY };
        const auto column = [&] (int led, float offset) { return (fraction.x + pad + layout.ledCentre (led).x + offset) * ps; };
        for (auto* whole : { &row->lit, &row->dark })
        {
            *whole = juce::Image (juce::Image::ARGB, rowPixels, rowHeightPixels, true);
            renderRow (layout, whole == &row->lit ? numSteps - 1 : 0, fraction, ps, leds, { 0, rowPixels }, *whole);
        }
        for (int step = 0; step < numSteps; ++step)
        {
            auto& window = row->windows[(size_t) step];
            if (step == 0 || step >= numLeds)
            {
                window = {};
                // No window: the row is all dark (an empty range at the left) or all lit (at the right).
                window.columns = step == 0 ? juce::Range<int> (0, 0) : juce::Range<int> (rowPixels, rowPixels);
                continue;
            }
            const int left = juce::jlimit (0, rowPixels, (int) std::floor (column (step, -reach)) - 2);
            const int right = step + 1 >= numLeds ? rowPixels
                                                  : juce::jlimit (left, rowPixels, (int) std::ceil (column (step + 1, reach)) + 2);
            window.columns = { left, right };
            // Drawn in a canvas of the row's size, cleared as far as the LEDs drawn can reach, and
            // the window's columns copied out.
            window.image = {};
            if (right > left)
            {
                canvas.clear (juce::Rectangle<int> (left - spread, 0, right - left + 2 * spread, rowHeightPixels)
                                  .getIntersection (canvas.getBounds()));
                renderRow (layout, step, fraction, ps, leds, window.columns, canvas);
                window.image = copyOf (canvas, { left, 0, right - left, rowHeightPixels });
            }
        }
        row->shown = {};
        row->shownStep = -1;
    }

    cacheWidth = width;
    cacheHeight = height;
    cacheScale = sc;
    cachePixelScale = ps;
}

void LEDMeter::paint (juce::Graphics& g)
{
    const float sc = uiScale();
    const float ps = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const bool peak = mode == 1;
    const int leftStep = levelToStep (peak ? peakL : levelL);
    const int rightStep = levelToStep (peak ? peakR : levelR);

    const bool matches = backgroundImage.isValid() && getWidth() == cacheWidth && getHeight() == cacheHeight
                         && sc == cacheScale && ps == cachePixelScale;

    if (! backgroundImage.isValid() || matches || rebuildRequested)
    {
        rebuildRequested = false;
        rebuildCache (sc, ps);
        if (! backgroundImage.isValid())
            return;

        const float pad = (float) glowPad;
        const auto unscale = juce::AffineTransform::scale (1.0f / cachePixelScale);
        g.drawImageTransformed (backgroundImage, unscale);
        g.drawImageTransformed (rowAt (topRow, leftStep), unscale.translated ((float) rowX - pad, (float) topRowY - pad));
        g.drawImageTransformed (rowAt (bottomRow, rightStep), unscale.translated ((float) rowX - pad, (float) bottomRowY - pad));
        return;
    }

    // Stale cache during a live resize: show it stretched and rebuild once the size stays put.
    startTimer (kRebuildDelayMs);
    const float fx = (float) getWidth() / (float) cacheWidth;
    const float fy = (float) getHeight() / (float) cacheHeight;
    const float pad = (float) glowPad;
    const auto stretch = juce::AffineTransform::scale (fx, fy);
    const auto unscale = juce::AffineTransform::scale (1.0f / cachePixelScale);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (backgroundImage, getLocalBounds().toFloat());
    g.drawImageTransformed (rowAt (topRow, leftStep),
                            unscale.translated ((float) rowX - pad, (float) topRowY - pad).followedBy (stretch));
    g.drawImageTransformed (rowAt (bottomRow, rightStep),
                            unscale.translated ((float) rowX - pad, (float) bottomRowY - pad).followedBy (stretch));
}

std::array<juce::Image, 8> LEDMeter::ledsFor (const Layout& layout, float ps)
{
    // The 600-pixel LED art is drawn some 60 times smaller: reduce it properly once per rebuild,
    // so the row images only move it by a fraction of a pixel.
    std::array<juce::Image, 8> leds;
    const int ledPixels = std::max (1, juce::roundToInt (1.22f * layout.ledSize * ps));
    for (size_t i = 0; i < leds.size(); ++i)
        leds[i] = ledArt ((int) i, ledPixels);
    return leds;
}

juce::Image LEDMeter::cachedRow (bool top, int step)
{
    return backgroundImage.isValid() ? rowAt (top ? topRow : bottomRow, step).createCopy() : juce::Image();
}

juce::Image LEDMeter::wholeRow (bool top, int step) const
{
    if (! backgroundImage.isValid())
        return {};
    const auto layout = Layout::compute (cacheWidth, cacheHeight, cacheScale);
    const auto& lit = (top ? topRow : bottomRow).lit;
    juce::Image row (juce::Image::ARGB, lit.getWidth(), lit.getHeight(), true);
    renderRow (layout, step, { rowFractionX, top ? topRowFractionY : bottomRowFractionY }, cachePixelScale,
               ledsFor (layout, cachePixelScale), { 0, lit.getWidth() }, row);
    return row;
}

const juce::Image& LEDMeter::rowAt (RowCache& row, int step)
{
    step = juce::jlimit (0, numSteps - 1, step);
    const auto& window = row.windows[(size_t) step];
    if (window.columns.getStart() >= row.lit.getWidth())
        return row.lit;
    if (window.columns.getEnd() <= 0)
        return row.dark;
    if (step == row.shownStep)
        return row.shown;

    const int width = row.lit.getWidth();
    const auto clampedColumns = [width] (const RowWindow& w) {
        const int left = juce::jlimit (0, width, w.columns.getStart());
        return juce::Range<int> (left, juce::jlimit (left, width, left + (w.image.isValid() ? w.image.getWidth() : 0)));
    };
    const auto columns = clampedColumns (window);
    // Only the columns where the row shown and the new one can differ are copied: those of either
    // step's window, and between them.
    auto changed = juce::Range<int> (0, width);
    if (row.shown.isValid() && row.shownStep >= 0)
    {
        const auto& shownWindow = row.windows[(size_t) row.shownStep];
        const auto shown = shownWindow.columns.getStart() >= width ? juce::Range<int> (width, width)
                           : shownWindow.columns.getEnd() <= 0     ? juce::Range<int> (0, 0)
                                                                   : clampedColumns (shownWindow);
        changed = columns.getUnionWith (shown);
    }
    else
    {
        row.shown = juce::Image (juce::Image::ARGB, width, row.lit.getHeight(), false);
    }

    const juce::Image::BitmapData lit (row.lit, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dark (row.dark, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData middle (window.image.isValid() ? window.image : row.lit, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (row.shown, juce::Image::BitmapData::writeOnly);
    const auto litPart = changed.getIntersectionWith ({ 0, columns.getStart() });
    const auto darkPart = changed.getIntersectionWith ({ columns.getEnd(), width });
    const auto bytes = [&out] (int pixels) { return (size_t) pixels * (size_t) out.pixelStride; };
    for (int y = 0; y < row.shown.getHeight(); ++y)
    {
        std::memcpy (out.getPixelPointer (litPart.getStart(), y), lit.getPixelPointer (litPart.getStart(), y), bytes (litPart.getLength()));
        if (! columns.isEmpty())
            std::memcpy (out.getPixelPointer (columns.getStart(), y), middle.getPixelPointer (0, y), bytes (columns.getLength()));
        std::memcpy (out.getPixelPointer (darkPart.getStart(), y), dark.getPixelPointer (darkPart.getStart(), y), bytes (darkPart.getLength()));
    }
    row.shownStep = step;
    return row.shown;
}

void LEDMeter::timerCallback()
{
    stopTimer();
    rebuildRequested = true;
    repaint();
}

} // namespace velkon
