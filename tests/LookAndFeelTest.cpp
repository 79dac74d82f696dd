/*
 * Checks the sizes the look-and-feel derives from a scale and the pixels it paints for text
 * buttons. The font tests pass the scale in, as an argument or through uiScale, and compare
 * heights. The button tests paint into an image in memory, so no window is needed, and compare
 * pixels exactly. Each button borrows a look-and-feel that lives on the test's stack and gives it
 * back before the test ends.
 */
#include "ui/controls/CustomLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using velkon::CustomLookAndFeel;

TEST (LookAndFeel, ScaledFontHeightFollowsScaleWithinNineAndTwiceTheBase)
{
    struct Case
    {
        float base, scale, expected;
    };
    // Each expected height is base times scale: 14 at 0.75 gives 10.5. The rows 12 at 0.75 and 6
    // at 1.5 land exactly on 9, and those at scale 2 on twice the base.
    const Case cases[] = {
        { 12.0f, 0.75f, 9.0f }, { 12.0f, 2.0f, 24.0f }, { 14.0f, 0.75f, 10.5f },
        { 14.0f, 2.0f, 28.0f }, { 6.0f, 1.5f, 9.0f },   { 6.0f, 2.0f, 12.0f },
    };

    for (const auto& c : cases)
    {
        juce::Component withOverride;
        withOverride.getProperties().set ("fontHeightOverride", c.base);
        EXPECT_FLOAT_EQ (CustomLookAndFeel::scaledFontHeight (&withOverride, c.scale), c.expected)
            << "base " << c.base << " scale " << c.scale;

        // A component without the property, and no component at all, fall back to a base of 12, so
        // the rows of base 12 hold for them too.
        if (c.base == 12.0f)
        {
            juce::Component plain;
            EXPECT_FLOAT_EQ (CustomLookAndFeel::scaledFontHeight (&plain, c.scale), c.expected);
            EXPECT_FLOAT_EQ (CustomLookAndFeel::scaledFontHeight (nullptr, c.scale), c.expected);
        }
    }
}

TEST (LookAndFeel, PopupMenuFontAndRowHeightFollowTheScale)
{
    struct Case
    {
        float scale, font;
        int minRow;
    };
    for (const auto& c : { Case { 1.0f, 14.0f, 20 }, Case { 2.0f, 28.0f, 40 } })
    {
        CustomLookAndFeel lookAndFeel;
        lookAndFeel.uiScale = c.scale;
        const auto font = lookAndFeel.getPopupMenuFont();
        EXPECT_FLOAT_EQ (font.getHeight(), c.font) << "scale " << c.scale;
        // Checked first, since two null typefaces would pass the comparison below.
        ASSERT_NE (lookAndFeel.playTypeface, nullptr);
        EXPECT_EQ (font.getTypefacePtr(), lookAndFeel.playTypeface);

        int width = 0, height = 0;
        lookAndFeel.getIdealPopupMenuItemSize ("Oversampling x2", false, -1, width, height);
        EXPECT_GE (height, c.minRow) << "scale " << c.scale;
        // 1.4 times the font is 19.6 at scale 1 and 39.2 at scale 2, which round up to the table's
        // 20 and 40.
        EXPECT_GE (height, (int) std::ceil (1.4f * c.font));
    }
}

namespace
{
juce::Image renderBackground (CustomLookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                      highlighted, down);
    return image;
}

// Walks a's area only, so both images must have the same size, as two renders of one button do.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}
} // namespace

TEST (LookAndFeel, NoBorderButtonIsFilledFlatWithTheButtonColour)
{
    CustomLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.getProperties().set ("noBorder", true);
    button.setSize (100, 28);

    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    // No text is set, so the centre pixel shows the fill alone.
    EXPECT_EQ (image.getPixelAt (50, 14).getARGB(), 0xff5565ceu);
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, DisabledDefaultButtonIgnoresHoverAndPress)
{
    CustomLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (100, 28);

    // Enabled, hover and press show: the comparison below can see a difference.
    const auto enabledIdle = renderBackground (lookAndFeel, button, false, false);
    EXPECT_FALSE (samePixels (enabledIdle, renderBackground (lookAndFeel, button, true, false)));
    EXPECT_FALSE (samePixels (enabledIdle, renderBackground (lookAndFeel, button, false, true)));

    button.setEnabled (false);
    const auto idle = renderBackground (lookAndFeel, button, false, false);
    EXPECT_FALSE (samePixels (idle, enabledIdle));
    EXPECT_TRUE (samePixels (idle, renderBackground (lookAndFeel, button, true, false)));
    EXPECT_TRUE (samePixels (idle, renderBackground (lookAndFeel, button, false, true)));
    EXPECT_TRUE (samePixels (idle, renderBackground (lookAndFeel, button, true, true)));
    button.setLookAndFeel (nullptr);
}
