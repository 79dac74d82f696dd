// The LED meter: level to step, repaints only on step changes, the row layout and lit pattern,
// one cache rebuild after a live resize, and its LED art.
#include "ProcessorTestUtils.h"
#include "ui/controls/GraphicsUtils.h"
#include "ui/controls/LEDMeter.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkon
{
namespace
{
// Counts the repaint requests that reach a component (a cached image hears every one).
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
    int count = 0;
};

// A meter inside a top-level parent of the editor's design width, so its scale is 1.
struct MeterStage
{
    MeterStage (int width = 336, int height = 64)
    {
        parent.setSize (1100, 200);
        parent.addAndMakeVisible (meter);
        meter.setBounds (0, 0, width, height);
    }

    juce::Image snapshot() { return parent.createComponentSnapshot (meter.getBounds(), true, 1.0f); }

    juce::Component parent;
    LEDMeter meter;
};

// The largest difference of a premultiplied channel, and how many pixels differ at all.
std::pair<int, int> difference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int worst = 0, differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            int d = 0;
            for (int k = 0; k < 4; ++k)
                d = std::max (d, std::abs ((int) da.getPixelPointer (x, y)[k] - (int) db.getPixelPointer (x, y)[k]));
            worst = std::max (worst, d);
            differing += d > 0 ? 1 : 0;
        }
    return { worst, differing };
}

float luminance (juce::Colour c)
{
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}
} // namespace

TEST (LEDMeterSteps, LevelToStep)
{
    struct Case
    {
        float dB;
        int step;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { -36.6f, 0 }, { -36.0f, 1 }, { -35.5f, 2 }, { -1.0f, 36 }, { -0.5f, 37 }, { 6.0f, 37 },
        { nan, 0 },    { -inf, 0 },   { inf, 37 },   { -20.4f, 17 }, { -20.6f, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LEDMeter::levelToStep (c.dB), c.step) << c.dB << " dB";
}

TEST (LEDMeterSteps, RepaintsOnlyWhenAStepChanges)
{
    MeterStage stage;
    auto* counter = new RepaintCounter();
    stage.meter.setCachedComponentImage (counter);

    stage.meter.setLevels (-20.2f, -20.2f);
    const int afterFirst = counter->count;
    EXPECT_GT (afterFirst, 0);

    stage.meter.setLevels (-20.4f, -20.4f);
    EXPECT_EQ (counter->count, afterFirst) << "-20.2 and -20.4 are both step 17";

    stage.meter.setLevels (-20.4f, -20.6f);
    EXPECT_EQ (counter->count, afterFirst + 1);

    // The pair that is not shown still counts: switching the mode must find fresh steps.
    stage.meter.setPeakLevels (-3.0f, -36.0f);
    EXPECT_EQ (counter->count, afterFirst + 2);
    stage.meter.setPeakLevels (-3.1f, -36.0f);
    EXPECT_EQ (counter->count, afterFirst + 2);
}

TEST (LEDMeterLayout, RowsOfA336By64Meter)
{
    const auto layout = LEDMeter::Layout::compute (336, 64, 1.0f);
    EXPECT_FLOAT_EQ (layout.margin, 5.0f);
    EXPECT_FLOAT_EQ (layout.labelHeight, 12.0f);
    EXPECT_FLOAT_EQ (layout.ledGap, 1.0f);
    EXPECT_FLOAT_EQ (layout.rowGap, 3.0f);
    EXPECT_NEAR (layout.ledWidth, 8.0833f, 1e-3);
    EXPECT_NEAR (layout.pitch, 9.0833f, 1e-3);
    EXPECT_FLOAT_EQ (layout.rowHeight, 13.5f);
    EXPECT_NEAR (layout.ledSize, 8.0833f, 1e-3);
    EXPECT_EQ (layout.glowPad, 10);
    EXPECT_EQ (layout.topOrigin, juce::Point<float> (5.0f, 17.0f));
    EXPECT_EQ (layout.bottomOrigin, juce::Point<float> (5.0f, 33.5f));

    // In a window 825 pixels wide the meter's scale is 0.75.
    const auto small = LEDMeter::Layout::compute (252, 48, 0.75f);
    EXPECT_FLOAT_EQ (small.margin, 3.75f);
    EXPECT_FLOAT_EQ (small.labelHeight, 9.0f);
}

TEST (LEDMeterLayout, MinusTwentyFourLightsThirteenLedsAndBleedsIntoTwo)
{
    const int step = LEDMeter::levelToStep (-24.0f);
    ASSERT_EQ (step, 13);
    for (int j = 0; j < LEDMeter::numLeds; ++j)
    {
        const float expected = j <= 12 ? 1.0f : (j == 13 ? 0.42f : (j == 14 ? 0.16f : 0.0f));
        EXPECT_FLOAT_EQ (LEDMeter::ledOnOpacity (step, j), expected) << "LED " << j;
    }
    // A full row has nothing left to bleed into; an empty one bleeds nothing.
    EXPECT_FLOAT_EQ (LEDMeter::ledOnOpacity (37, 35), 1.0f);
    EXPECT_FLOAT_EQ (LEDMeter::ledOnOpacity (0, 0), 0.0f);

    // On screen: lit LEDs are brightest, then the two bleeds, then the dark ones.
    MeterStage stage;
    stage.meter.setLevels (-24.0f, -36.6f);
    const auto image = stage.snapshot();
    const auto layout = LEDMeter::Layout::compute (336, 64, 1.0f);
    auto topLed = [&] (int j)
    {
        const auto centre = layout.topOrigin + layout.ledCentre (j);
        return luminance (image.getPixelAt ((int) centre.x, (int) centre.y));
    };
    auto bottomLed = [&] (int j)
    {
        const auto centre = layout.bottomOrigin + layout.ledCentre (j);
        return luminance (image.getPixelAt ((int) centre.x, (int) centre.y));
    };
    EXPECT_GT (topLed (12), topLed (13));
    EXPECT_GT (topLed (13), topLed (14));
    EXPECT_GT (topLed (14), topLed (15));
    EXPECT_NEAR (topLed (15), topLed (16), 0.02f) << "beyond the bleed the LEDs are plain off";
    EXPECT_NEAR (bottomLed (0), topLed (16), 0.02f) << "the right channel is below -36 dB";
}

TEST (LEDMeterCache, ALiveResizeRebuildsOnceAfterItSettles)
{
    MeterStage stage;
    stage.snapshot();
    const auto* built = stage.meter.cachedBackground().getPixelData();
    ASSERT_NE (built, nullptr);
    stage.snapshot();
    EXPECT_EQ (stage.meter.cachedBackground().getPixelData(), built) << "an unchanged size rebuilt the cache";

    for (const int width : { 350, 372, 390, 401 })
    {
        stage.meter.setSize (width, 70);
        const auto image = stage.snapshot();
        EXPECT_EQ (stage.meter.cachedBackground().getPixelData(), built) << "rebuilt during the resize";
        EXPECT_TRUE (stage.meter.isTimerRunning());
        EXPECT_GT (image.getPixelAt (width - 3, 35).getAlpha(), 0) << "the stale cache is drawn stretched";
    }

    // The debounce fires once the size stays put; the next paint rebuilds, later ones do not.
    ASSERT_TRUE (pumpUntil ([&stage] { return ! stage.meter.isTimerRunning(); }));
    stage.snapshot();
    const auto* rebuilt = stage.meter.cachedBackground().getPixelData();
    EXPECT_NE (rebuilt, built);
    EXPECT_EQ (stage.meter.cachedBackground().getWidth(), 401);
    stage.snapshot();
    EXPECT_EQ (stage.meter.cachedBackground().getPixelData(), rebuilt);
    EXPECT_FALSE (stage.meter.isTimerRunning());
}

// The LED art the meters keep (smaller than its 600-pixel files) gives at every LED size the very
// pixels the whole art downscaled gives: an LED one level off comes out two or three levels off
// once its glow and the row are blended over the meter. Sizes from a meter at 75 % (7 pixels) to
// one at 200 % on a double-density screen (41), and up to the largest the kept art serves.
TEST (LEDMeterArt, KeptArtGivesThePixelsOfTheWholeArtDownscaled)
{
    const std::pair<const char*, int> files[] = {
        { BinaryData::led_meter_cyan_off_png, BinaryData::led_meter_cyan_off_pngSize },
        { BinaryData::led_meter_green_off_png, BinaryData::led_meter_green_off_pngSize },
        { BinaryData::led_meter_yellow_off_png, BinaryData::led_meter_yellow_off_pngSize },
        { BinaryData::led_meter_red_off_png, BinaryData::led_meter_red_off_pngSize },
        { BinaryData::led_meter_cyan_on_png, BinaryData::led_meter_cyan_on_pngSize },
        { BinaryData::led_meter_green_on_png, BinaryData::led_meter_green_on_pngSize },
        { BinaryData::led_meter_yellow_on_png, BinaryData::led_meter_yellow_on_pngSize },
        { BinaryData::led_meter_red_on_png, BinaryData::led_meter_red_on_pngSize },
    };
    for (int index = 0; index < 8; ++index)
    {
        const auto whole = juce::ImageFileFormat::loadFrom (files[index].first, (size_t) files[index].second);
        ASSERT_TRUE (whole.isValid());
        for (const int pixels : { 7, 10, 13, 20, 27, 41, 75, 150 })
        {
            const auto kept = LEDMeter::ledArt (index, pixels);
            ASSERT_EQ (kept.getBounds(), juce::Rectangle<int> (pixels, pixels));
            const auto [worst, differing] = difference (kept, downscaleImage (whole, pixels, pixels));
            EXPECT_EQ (worst, 0) << "LED " << index << " at " << pixels << " pixels: " << differing << " pixels differ";
        }
    }
}

// A row's cache keeps the row all lit and all dark and, per step, only a window around the
// highest LEDs: put together, they give at every step the very pixels of the row drawn whole (a
// window drawn shifted into an image of its own, or clipped, came out a level off here and there,
// two or three in the window where the glows blend over the meter). Meters at 75, 100, 150 and
// 200 %, on screens of one and two physical pixels per pixel.
TEST (LEDMeterCache, RowsPutTogetherMatchRowsDrawnWhole)
{
    struct Case
    {
        int width, height;
        float scale, pixelScale;
    };
    const Case cases[] = { { 252, 48, 0.75f, 1.0f }, { 336, 64, 1.0f, 1.0f }, { 504, 96, 1.5f, 1.0f },
                           { 672, 128, 2.0f, 1.0f }, { 336, 64, 1.0f, 2.0f }, { 672, 128, 2.0f, 2.0f } };
    for (const auto& c : cases)
    {
        MeterStage stage (c.width, c.height);
        stage.meter.rebuildCache (c.scale, c.pixelScale);
        // Steps in order, then jumping about (the row shown is put together anew only where it
        // changes).
        constexpr int steps = LEDMeter::numSteps;
        for (const bool top : { true, false })
            for (int k = 0; k < 2 * steps; ++k)
            {
                const int step = k < steps ? k : (k * 7) % steps;
                const auto whole = stage.meter.wholeRow (top, step);
                const auto cached = stage.meter.cachedRow (top, step);
                ASSERT_TRUE (whole.isValid());
                ASSERT_EQ (cached.getBounds(), whole.getBounds());
                const auto [worst, differing] = difference (cached, whole);
                EXPECT_EQ (worst, 0) << c.width << "x" << c.height << " at " << c.scale << " x " << c.pixelScale
                                     << (top ? ", top" : ", bottom") << " row, step " << step << ": " << differing
                                     << " pixels differ";
            }
    }
}

} // namespace velkon
