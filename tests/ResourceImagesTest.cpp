/*
 * Checks the embedded images against what the drawing code needs from them: position in the
 * resource list, pixel size, film strip layout, pointer direction and matching outlines of on and
 * off states. The tests take their images from one shared cache, so each picture is decoded once
 * however many tests use it. The pointer check computes the angle a frame ought to show from its
 * strip's row, measures the angle in the pixels, and compares the two modulo a full turn.
 */
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
struct ImageRow
{
    const char* name;
    int width;
    int height;
};

// The image rows of the resource table, in table order.
const ImageRow kImages[] = {
    { "vintage_panel_texture_v2_png", 1987, 1987 },
    { "vintage_blue_panel_texture_v2_png", 1445, 1445 },
    { "knob_big_yellow_plain_300x316_141f_png", 42300, 316 },
    { "knob_big_yellow_pointer_358x342_141f_png", 50478, 342 },
    { "knob_small_grey_plain_174x182_121f_png", 21054, 182 },
    { "knob_small_grey_pointer_206x198_121f_png", 24926, 198 },
    { "knobs_shadow_big_418_523_png", 418, 523 },
    { "knobs_shadow_small_244_360_png", 244, 360 },
    { "knob_yellow_lit_128x384_png", 24576, 384 },
    { "knob_grey_lit_128x384_png", 24576, 384 },
    { "knob_yellow_gain_lit_128x384_png", 24576, 384 },
    { "knob_grey_gain_lit_128x384_png", 24576, 384 },
    { "tarvik_knob_panel_shadow_768_png", 768, 768 },
    { "knob_ring_shadow_384_png", 384, 384 },
    { "screw_corner_tl_png", 96, 96 },
    { "screw_corner_tr_png", 96, 96 },
    { "screw_corner_bl_png", 96, 96 },
    { "screw_corner_br_png", 96, 96 },
    { "yellow_button_off_png", 700, 700 },
    { "yellow_button_on_png", 650, 650 },
    { "red_button_led_off_png", 603, 603 },
    { "red_button_led_on_png", 603, 603 },
    { "led_meter_cyan_off_png", 600, 600 },
    { "led_meter_cyan_on_png", 600, 600 },
    { "led_meter_green_off_png", 600, 600 },
    { "led_meter_green_on_png", 600, 600 },
    { "led_meter_yellow_off_png", 600, 600 },
    { "led_meter_yellow_on_png", 600, 600 },
    { "led_meter_red_off_png", 600, 600 },
    { "led_meter_red_on_png", 600, 600 },
    { "green_led_off_png", 600, 600 },
    { "green_led_on_png", 600, 600 },
    { "racking_t1_png", 3000, 70 },
    { "racking_t2_png", 3000, 70 },
    { "racking_t3_png", 3000, 70 },
    { "racking_b1_png", 3000, 70 },
    { "racking_b2_png", 3000, 70 },
    { "racking_b3_png", 3000, 70 },
    { "racking_top_wood_png", 3300, 72 },
    { "racking_bottom_wood_png", 3300, 72 },
};

// What the knob component reads from each film strip.
struct Strip
{
    const char* name;
    int frames;
    int frameWidth;
    int frameHeight;
    // Pivot in pixels from the frame's top left corner; fractions are meaningful because pixel
    // centres lie at x + 0.5.
    double pivotX;
    double pivotY;
    // Cap diameter as a fraction of the frame width. The big knob's two strips agree on the cap
    // although their frames differ: 0.8633 * 300 and 0.7207 * 358 are both close to 259 pixels.
    double capScale;
    bool reversed;
    // The frame that shows q = 0, where q is the proportion after any reversal.
    int frameOffset;
};

// A strip's width is frames times frameWidth, so the lit strips come to 64 * 384 = 24576; the 128
// in their names is not the frame width.
const Strip kStrips[] = {
    { "knob_big_yellow_plain_300x316_141f_png", 141, 300, 316, 149.0, 139.5, 0.8633, false, 0 },
    { "knob_big_yellow_pointer_358x342_141f_png", 141, 358, 342, 178.5, 166.5, 0.7207, false, 91 },
    { "knob_small_grey_plain_174x182_121f_png", 121, 174, 182, 86.42, 80.35, 0.8633, false, 0 },
    { "knob_small_grey_pointer_206x198_121f_png", 121, 206, 198, 102.71, 96.39, 0.7207, false, 0 },
    { "knob_yellow_lit_128x384_png", 64, 384, 384, 186.0, 162.0, 0.6302, true, 0 },
    { "knob_grey_lit_128x384_png", 64, 384, 384, 186.0, 162.0, 0.6302, true, 0 },
    { "knob_yellow_gain_lit_128x384_png", 64, 384, 384, 186.0, 162.0, 0.6302, true, 0 },
    { "knob_grey_gain_lit_128x384_png", 64, 384, 384, 186.0, 162.0, 0.6302, true, 0 },
};

// A resource that is absent or does not decode is cached as an invalid image, so callers have to
// check isValid() before reading pixels. The returned reference stays good while later calls add
// entries, because a std::map does not move its elements.
const juce::Image& decoded (const char* name)
{
    static std::map<std::string, juce::Image> cache;
    auto it = cache.find (name);
    if (it == cache.end())
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        juce::Image image;
        if (data != nullptr)
            image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        it = cache.emplace (name, image).first;
    }
    return it->second;
}

// The value proportion the knob shows with frame f: it picks frame
// (round((n - 1) q) + offset) mod n, with q = p, or 1 - p for reversed strips.
double frameProportion (const Strip& s, int f)
{
    // The remainder is taken twice because % keeps the sign of a negative left side. With offset
    // 91 and 141 frames, frame 0 gives -91, then 50, so q = 50 / 140, or about 0.357.
    const double q = (double) (((f - s.frameOffset) % s.frames + s.frames) % s.frames) / (s.frames - 1);
    return s.reversed ? 1.0 - q : q;
}

// Inverse of frameProportion for the proportions that fall on a frame. With offset 91 and 141
// frames, p = 1 gives (140 + 91) % 141 = 90, the frame just before the one for p = 0.
int frameFor (const Strip& s, double p)
{
    const double q = s.reversed ? 1.0 - p : p;
    return ((int) std::lround ((s.frames - 1) * q) + s.frameOffset) % s.frames;
}

// Degrees clockwise from 3 o'clock on screen: 130 at p = 0, 410 at p = 1.
double frameAngle (const Strip& s, int f) { return 130.0 + 280.0 * frameProportion (s, f); }

// Brings an angle into the range from -180 up to but not including 180, so 410 becomes 50 and a
// difference of -360 becomes 0.
double wrapDegrees (double a) { return a - 360.0 * std::floor ((a + 180.0) / 360.0); }

// Sum of the three channel differences, from 0 for equal colours to 3 for black against white;
// alpha is left out.
float rgbDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

// The pointer's direction in frame f, measured in the picture: the cap pixels (0.25 to 0.55 of
// the cap radius from the pivot) that differ strongly from two frames whose pointers lie a third
// and two thirds of the travel away. Only the pointer moves there, so those pixels are its own.
double measuredAngle (const juce::Image& strip, const Strip& s, int f)
{
    const double p = frameProportion (s, f);
    // fmod wraps the proportion back into the travel: from p = 1 the two comparison frames are
    // those at about 0.333 and 0.667. Reading them relies on the strip being frames * frameWidth
    // wide.
    const int others[2] = { frameFor (s, std::fmod (p + 1.0 / 3.0, 1.0)), frameFor (s, std::fmod (p + 2.0 / 3.0, 1.0)) };
    const double capRadius = s.capScale * s.frameWidth / 2.0;
    const juce::Image::BitmapData bits (strip, juce::Image::BitmapData::readOnly);

    // One value per pixel of the frame, row by row. Pixels outside the ring keep 0 and so cannot
    // pass the threshold below.
    std::vector<float> deviation ((size_t) (s.frameWidth * s.frameHeight), 0.0f);
    float strongest = 0.0f;
    for (int y = 0; y < s.frameHeight; ++y)
        for (int x = 0; x < s.frameWidth; ++x)
        {
            const double r = std::hypot (x + 0.5 - s.pivotX, y + 0.5 - s.pivotY);
            if (r < 0.25 * capRadius || r > 0.55 * capRadius)
                continue;
            const auto c = bits.getPixelColour (f * s.frameWidth + x, y);
            // The smaller distance counts. A pixel under this frame's pointer differs from both
            // other frames, while one under another frame's pointer differs from that frame alone
            // and keeps a small minimum.
            const float d = std::min (rgbDistance (c, bits.getPixelColour (others[0] * s.frameWidth + x, y)),
                                      rgbDistance (c, bits.getPixelColour (others[1] * s.frameWidth + x, y)));
            deviation[(size_t) (y * s.frameWidth + x)] = d;
            strongest = std::max (strongest, d);
        }

    double sx = 0.0, sy = 0.0;
    for (int y = 0; y < s.frameHeight; ++y)
        for (int x = 0; x < s.frameWidth; ++x)
            if (strongest > 0.0f && deviation[(size_t) (y * s.frameWidth + x)] > 0.5f * strongest)
            {
                const double phi = std::atan2 (y + 0.5 - s.pivotY, x + 0.5 - s.pivotX);
                // Directions are summed as unit vectors because plain averaging fails at the wrap:
                // 179 and -179 degrees would average to 0 instead of 180. With y pointing down,
                // the angle grows clockwise, as in frameAngle.
                sx += std::cos (phi);
                sy += std::sin (phi);
            }
    return juce::radiansToDegrees (std::atan2 (sy, sx));
}
} // namespace

TEST (ResourceImages, EveryImageDecodesAtItsTableSizeInTableOrder)
{
    int previous = -1;
    for (const auto& row : kImages)
    {
        int index = -1;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (std::strcmp (BinaryData::namedResourceList[i], row.name) == 0)
                index = i;
        ASSERT_GE (index, 0) << row.name << " is not embedded";
        // The first row may sit anywhere in the list; from then on each image has to come directly
        // after the one before, with nothing in between.
        if (previous >= 0)
            EXPECT_EQ (index, previous + 1) << row.name << " does not follow the image before it";
        previous = index;

        const auto& image = decoded (row.name);
        ASSERT_TRUE (image.isValid()) << row.name << " does not decode";
        EXPECT_EQ (image.getWidth(), row.width) << row.name;
        EXPECT_EQ (image.getHeight(), row.height) << row.name;
    }
}

TEST (ResourceImages, KnobStripsHoldTheirFramesSideBySide)
{
    for (const auto& s : kStrips)
    {
        const auto& strip = decoded (s.name);
        ASSERT_TRUE (strip.isValid()) << s.name;
        EXPECT_EQ (strip.getWidth(), s.frames * s.frameWidth) << s.name;
        EXPECT_EQ (strip.getHeight(), s.frameHeight) << s.name;
        EXPECT_TRUE (strip.hasAlphaChannel()) << s.name;
    }
}

// Frame 0 and the last frame show the angles the knob gives them: the full 280 degree travel
// for the plain strips, back over it for the reversed lit strips, and two degrees back for the
// big pointer strip, whose value 0 sits at frame 91.
TEST (ResourceImages, FirstAndLastFramesPointWhereTheKnobExpectsThem)
{
    for (const auto& s : kStrips)
    {
        const auto& strip = decoded (s.name);
        ASSERT_TRUE (strip.isValid()) << s.name;
        const int last = s.frames - 1;
        // Half the angle between neighbouring frames: 1 degree for 141 frames, about 1.17 for 121
        // and 2.22 for 64. A pointer further off than this would fit a neighbouring frame better.
        const double halfStep = 0.5 * 280.0 / last;

        const double first = measuredAngle (strip, s, 0);
        const double end = measuredAngle (strip, s, last);
        // The measured angle lies within half a turn of 0 while frameAngle runs up to 410, so only
        // the wrapped difference is meaningful: 50 measured against 410 expected is no error.
        EXPECT_LT (std::abs (wrapDegrees (first - frameAngle (s, 0))), halfStep) << s.name;
        EXPECT_LT (std::abs (wrapDegrees (end - frameAngle (s, last))), halfStep) << s.name;

        const double expectedTurn = frameAngle (s, last) - frameAngle (s, 0);
        // The pixels give the turn only modulo 360, so the value nearest the expected one is
        // taken. For a plain strip measured at 130 and 50, end - first - 280 is -360, which wraps
        // to 0 and yields 280. Each end may be off by half a step, hence the tolerance of a whole
        // one.
        const double turn = expectedTurn + wrapDegrees (end - first - expectedTurn);
        EXPECT_NEAR (turn, expectedTurn, 2.0 * halfStep) << s.name;
    }
}

TEST (ResourceImages, OnAndOffStatesShareOneOutline)
{
    const char* const pairs[][2] = {
        { "yellow_button_off_png", "yellow_button_on_png" },
        { "red_button_led_off_png", "red_button_led_on_png" },
        { "led_meter_cyan_off_png", "led_meter_cyan_on_png" },
        { "led_meter_green_off_png", "led_meter_green_on_png" },
        { "led_meter_yellow_off_png", "led_meter_yellow_on_png" },
        { "led_meter_red_off_png", "led_meter_red_on_png" },
        { "green_led_off_png", "green_led_on_png" },
    };
    for (const auto& pair : pairs)
    {
        const auto& on = decoded (pair[1]);
        ASSERT_TRUE (on.isValid()) << pair[1];
        // The yellow button's states differ in size; compare at the smaller one.
        const auto off = decoded (pair[0]).rescaled (on.getWidth(), on.getHeight(), juce::Graphics::highResamplingQuality);
        ASSERT_TRUE (off.isValid()) << pair[0];
        // Taken from the original picture, because off already has the size of on after rescaling.
        const bool sameSize = decoded (pair[0]).getBounds() == on.getBounds();

        const juce::Image::BitmapData a (off, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (on, juce::Image::BitmapData::readOnly);
        int mismatches = 0;
        double absDifference = 0.0, coverageOff = 0.0, coverageOn = 0.0;
        for (int y = 0; y < on.getHeight(); ++y)
            for (int x = 0; x < on.getWidth(); ++x)
            {
                const int alphaOff = a.getPixelColour (x, y).getAlpha();
                const int alphaOn = b.getPixelColour (x, y).getAlpha();
                // Only alpha is compared, since the colours are meant to differ between the
                // states.
                mismatches += alphaOff != alphaOn ? 1 : 0;
                absDifference += std::abs (alphaOff - alphaOn);
                coverageOff += alphaOff;
                coverageOn += alphaOn;
            }
        const double pixels = (double) on.getWidth() * on.getHeight();
        if (sameSize)
            EXPECT_EQ (mismatches, 0) << pair[0] << " / " << pair[1];
        else
        {
            // Resampling blurs the edges, so equal alpha cannot be demanded here. Instead the mean
            // difference per pixel has to stay below 2 of 255, and the mean coverage of the two
            // states within 1.
            EXPECT_LT (absDifference / pixels, 2.0) << pair[0] << " / " << pair[1];
            EXPECT_NEAR (coverageOff / pixels, coverageOn / pixels, 1.0) << pair[0] << " / " << pair[1];
        }
        EXPECT_GT (coverageOn, 0.0) << pair[1];
        // A fully opaque picture would average 255, so a mean below 254 shows that part of it is
        // transparent.
        EXPECT_LT (coverageOn / pixels, 254.0) << pair[1] << " has no transparent surroundings";
    }
}
