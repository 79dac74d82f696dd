/*
 * Tests five small controls one at a time, with no processor or editor behind them. Input goes in
 * as synthetic mouse, wheel and key events, and animations advance by calling the timer callback
 * by hand, so no test has to wait for real time. Appearance is checked by rendering a control into
 * an image and reading single pixels, with margins where the exact shade does not matter.
 */
#include "UiTestSupport.h"

#include "ui/controls/ClickComboBox.h"
#include "ui/controls/CycleButton.h"
#include "ui/controls/FlashButton.h"
#include "ui/controls/LedTextButton.h"
#include "ui/controls/SlideToggle.h"

#include <gtest/gtest.h>

#include <vector>

using uitest::click;

TEST (CycleButton, LeftClickStepsForwardRightOrCtrlClickBack)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        int expected;
    };
    const Case cases[] = {
        { "plain click", uitest::leftButton, +1 },
        { "right-click", uitest::rightButton, -1 },
        { "ctrl-click", uitest::ctrlLeftButton, -1 },
    };

    for (const auto& c : cases)
    {
        velkon::CycleButton button ("1x");
        button.setBounds (0, 0, 60, 28);
        button.setVisible (true);
        std::vector<int> steps;
        // Collecting the steps in a vector also catches a click that reports twice or not at all.
        button.onCycle = [&] (int d) { steps.push_back (d); };

        click (button, { 30.0f, 14.0f }, c.mods);
        EXPECT_EQ (steps, std::vector<int> { c.expected }) << c.name;
    }

    velkon::CycleButton silent ("1x");
    silent.setBounds (0, 0, 60, 28);
    silent.setVisible (true);
    click (silent, { 30.0f, 14.0f }); // no callback: nothing to call, nothing to crash
}

TEST (FlashButton, FlashFadesOutInTwentyTicksAndRestartsOnClick)
{
    velkon::FlashButton button ("A > B");
    button.setBounds (0, 0, 60, 28);
    button.setVisible (true);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    juce::Timer& timer = button;

    click (button, { 30.0f, 14.0f });
    EXPECT_EQ (clicks, 1);
    EXPECT_FLOAT_EQ (button.getFlashLevel(), 1.0f);
    EXPECT_TRUE (timer.isTimerRunning());

    // Each tick takes off 0.05, so tick 5 leaves 0.75 and tick 19 leaves 0.05 with the timer still
    // running.
    for (int tick = 1; tick < 20; ++tick)
    {
        timer.timerCallback();
        EXPECT_NEAR (button.getFlashLevel(), 1.0f - 0.05f * (float) tick, 1.0e-5f) << "tick " << tick;
        ASSERT_TRUE (timer.isTimerRunning()) << "stopped early at tick " << tick;
    }
    timer.timerCallback();
    // The last level must be exactly zero, although repeated float subtraction of 0.05 can miss it
    // by a rounding error.
    EXPECT_EQ (button.getFlashLevel(), 0.0f);
    EXPECT_FALSE (timer.isTimerRunning());

    click (button, { 30.0f, 14.0f });
    // Ten ticks bring the level to about 0.5; a click in mid-fade has to start from full again.
    for (int tick = 0; tick < 10; ++tick)
        timer.timerCallback();
    click (button, { 30.0f, 14.0f });
    EXPECT_FLOAT_EQ (button.getFlashLevel(), 1.0f);
    EXPECT_TRUE (timer.isTimerRunning());
}

TEST (FlashButton, OverlayIsOrangeWhileFlashingAndGoneAfter)
{
    velkon::FlashButton button ("A > B");
    button.setBounds (0, 0, 60, 28);
    button.setVisible (true);
    // Despite its name, this reads a pixel at half the width but only 2 below the top edge.
    const auto centre = [&] { return button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (30, 2); };
    const auto plain = centre();

    click (button, { 30.0f, 14.0f });
    const auto flashing = centre();
    EXPECT_GT (flashing.getRed(), plain.getRed() + 60);
    // Red must also exceed blue, because a button that merely turned brighter would pass the check
    // above.
    EXPECT_GT (flashing.getRed(), flashing.getBlue() + 60);

    juce::Timer& timer = button;
    for (int tick = 0; tick < 20; ++tick)
        timer.timerCallback();
    // The simulated click may leave the button drawn as hovered, so mouseExit is sent before the
    // comparison with the plain look. The cast is there because Button declares mouseExit
    // protected while Component has it public.
    static_cast<juce::Component&> (button).mouseExit (uitest::mouseAt (button, { -5.0f, -5.0f }, {}));
    EXPECT_EQ (centre(), plain);
}

TEST (ClickComboBox, ClickGoesToOwnerAndWheelOrKeysNeverChangeSelection)
{
    velkon::ClickComboBox box;
    box.addItemList ({ "One", "Two", "Three" }, 1);
    // The middle item is selected so that a step up and a step down would both have somewhere to
    // go.
    box.setSelectedId (2, juce::dontSendNotification);
    box.setBounds (0, 0, 160, 28);
    box.setVisible (true);
    int clicks = 0;
    box.onClick = [&] { ++clicks; };

    box.mouseDown (uitest::mouseAt (box, { 80.0f, 14.0f }));
    EXPECT_EQ (clicks, 1);

    for (float delta : { 1.0f, -1.0f })
        box.mouseWheelMove (uitest::mouseAt (box, { 80.0f, 14.0f }, {}), uitest::wheelStep (delta));
    // Returning false also leaves the key unconsumed, so it can travel on to the parent component.
    for (int key : { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
        EXPECT_FALSE (box.keyPressed (juce::KeyPress (key)));
    EXPECT_EQ (box.getSelectedId(), 2);
}

TEST (SlideToggle, HighlightEasesTowardsTargetThenSnaps)
{
    SlideToggle toggle;
    toggle.setBounds (0, 0, 80, 28);
    juce::Timer& timer = toggle;

    toggle.slideTo (1);
    ASSERT_TRUE (timer.isTimerRunning());
    // A tick covers 0.28 of the remaining distance: 0 goes to 0.28, then to 0.28 + 0.28 * 0.72 =
    // 0.4816.
    timer.timerCallback();
    EXPECT_FLOAT_EQ (toggle.position, 0.28f);
    timer.timerCallback();
    EXPECT_FLOAT_EQ (toggle.position, 0.4816f);

    int ticks = 2;
    float before = toggle.position;
    // The limit of 100 ends the loop if the toggle never settles. The gap left after n ticks is
    // 0.72^n, which first drops below 0.005 at n = 17, and before keeps the position from which
    // the last tick snapped.
    while (timer.isTimerRunning() && ticks < 100)
    {
        before = toggle.position;
        timer.timerCallback();
        ++ticks;
    }
    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (toggle.position, 1.0f);
    EXPECT_LE (1.0f - before, 0.005f) << "snapped from too far away";
    EXPECT_GT (ticks, 10);

    toggle.slideTo (7); // limited to the last segment: already there
    EXPECT_EQ (toggle.targetPosition, 1);
    EXPECT_FALSE (timer.isTimerRunning());
}

TEST (SlideToggle, ClickReportsSegmentThroughFirstCallbackSet)
{
    struct Case
    {
        const char* name;
        int segments;
        float x;
        juce::ModifierKeys mods;
        int expectedIndex;
        int expectedDirection;
    };
    // The index is x divided by the segment width, rounded down: 25 / (80 / 4) gives 1. At x 80 of
    // three segments that would be 3, so it is limited to the last, 2.
    const Case cases[] = {
        { "three quarters of two", 2, 60.0f, uitest::leftButton, 1, +1 },
        { "left edge", 2, 0.0f, uitest::leftButton, 0, +1 },
        { "right edge is the last", 3, 80.0f, uitest::leftButton, 2, +1 },
        { "right-click steps back", 4, 25.0f, uitest::rightButton, 1, -1 },
        { "ctrl-click steps back", 4, 25.0f, uitest::ctrlLeftButton, 1, -1 },
    };

    for (const auto& c : cases)
    {
        SlideToggle toggle;
        toggle.numSegments = c.segments;
        toggle.setBounds (0, 0, 80, 28);
        int index = -1, direction = 0, selects = 0;
        toggle.onSegmentClick = [&] (int i, int d) { index = i; direction = d; };
        toggle.onSelect = [&] (int) { ++selects; };

        toggle.mouseDown (uitest::mouseAt (toggle, { c.x, 14.0f }, c.mods));
        EXPECT_EQ (index, c.expectedIndex) << c.name;
        EXPECT_EQ (direction, c.expectedDirection) << c.name;
        EXPECT_EQ (selects, 0) << c.name << ": the segment callback takes priority";
        EXPECT_EQ (toggle.position, 0.0f) << c.name << ": the owner moves the toggle, not the click";
    }

    SlideToggle toggle;
    toggle.setBounds (0, 0, 80, 28);
    int selected = -1, clicks = 0;
    // With no onSegmentClick set, onSelect gets the click and onClick stays silent; once onSelect
    // is cleared too, the click falls through to onClick.
    toggle.onSelect = [&] (int i) { selected = i; };
    toggle.onClick = [&] { ++clicks; };
    toggle.mouseDown (uitest::mouseAt (toggle, { 70.0f, 14.0f }));
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (clicks, 0);

    toggle.onSelect = nullptr;
    toggle.mouseDown (uitest::mouseAt (toggle, { 10.0f, 14.0f }));
    EXPECT_EQ (clicks, 1);

    toggle.setEnabled (false);
    toggle.mouseDown (uitest::mouseAt (toggle, { 10.0f, 14.0f }));
    EXPECT_EQ (clicks, 1) << "a disabled toggle ignores clicks";
}

TEST (SlideToggle, DisabledLooksDimHighlightButFullTrack)
{
    // Renders a fresh toggle for each state. The property changes only the look, so the muted
    // toggle stays enabled yet must match the disabled one at the sampled highlight.
    auto render = [] (bool enabled, bool visuallyDisabled)
    {
        SlideToggle toggle;
        toggle.setBounds (0, 0, 80, 28);
        toggle.setEnabled (enabled);
        toggle.getProperties().set ("visuallyDisabled", visuallyDisabled);
        return toggle.createComponentSnapshot (toggle.getLocalBounds());
    };
    const auto normal = render (true, false);
    const auto disabled = render (false, false);
    const auto muted = render (true, true);

    // Track (second segment, away from its label) is the same; the highlight fill is fainter.
    EXPECT_EQ (disabled.getPixelAt (75, 14), normal.getPixelAt (75, 14));
    EXPECT_EQ (muted.getPixelAt (75, 14), normal.getPixelAt (75, 14));
    // x 5 lies in the first segment, where the highlight rests at position 0.
    const auto hiNormal = normal.getPixelAt (5, 14), hiDisabled = disabled.getPixelAt (5, 14);
    EXPECT_GT (hiNormal.getBlue(), hiDisabled.getBlue() + 10);
    EXPECT_EQ (muted.getPixelAt (5, 14), hiDisabled);
}

TEST (LedTextButton, LedAndLabelFollowHeightRatioAndWidth)
{
    struct Case
    {
        const char* name;
        int w, h;
        float ratio;
        juce::Rectangle<int> led;
        int labelX;
    };
    // The LED side is the height times the ratio, held to 0.42 of the width: 36 stays under 0.42 *
    // 120 = 50.4, at width 60 the limit of 25.2 wins, and 30 * 0.743 = 22.29 rounds to 22.
    const Case cases[] = {
        { "120 x 36 raised", 120, 36, 1.0f, { 4, 2, 36, 36 }, 45 },
        { "narrow: 0.42 of the width", 60, 36, 1.0f, { 3, 7, 25, 25 }, 33 },
        { "flat LED centred", 96, 30, 0.743f, { 2, 4, 22, 22 }, 30 },
    };

    for (const auto& c : cases)
    {
        velkon::LedTextButton button ("Mic In");
        button.setSize (c.w, c.h);
        button.ledSizeRatio = c.ratio;
        const auto led = button.ledBounds();
        EXPECT_EQ (juce::Rectangle<int> (juce::roundToInt (led.getX()), juce::roundToInt (led.getY()),
                                         juce::roundToInt (led.getWidth()), juce::roundToInt (led.getHeight())),
                   c.led)
            << c.name;
        EXPECT_EQ (button.labelBounds().getX(), c.labelX) << c.name;
        EXPECT_EQ (button.labelBounds().getRight(), c.w) << c.name;
    }
}

TEST (LedTextButton, DrawsTheImageOfItsStateInTheLedSquare)
{
    auto solid = [] (juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 360, 360, true);
        // juce::Image shares its pixels by reference, so the fill made through the temporary
        // Graphics is in the returned image.
        juce::Graphics (image).fillAll (colour);
        return image;
    };
    velkon::LedTextButton button ("Mic In");
    button.setSize (120, 36);
    button.setImages (solid (juce::Colours::blue), solid (juce::Colours::red));

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto img = button.createComponentSnapshot (button.getLocalBounds());
        // The LED square at this size is 4, 2, 36, 36, so (22, 20) is its centre.
        const auto inside = img.getPixelAt (22, 20);
        EXPECT_GT (on ? inside.getRed() : inside.getBlue(), 230) << "on " << on;
        EXPECT_LT (on ? inside.getBlue() : inside.getRed(), 30) << "on " << on;
        // Left of the LED square (x < 4) there is at most shadow, never the image's colour.
        const auto outside = img.getPixelAt (2, 20);
        EXPECT_LT (on ? outside.getRed() : outside.getBlue(), 60) << "on " << on;
    }

    button.setEnabled (false);
    const auto dim = button.createComponentSnapshot (button.getLocalBounds()).getPixelAt (22, 20);
    // A third of the full alpha of 255 is 85, so 140 leaves a margin above it.
    EXPECT_LT (dim.getAlpha(), 140) << "a disabled LED is drawn at about a third of its opacity";
}
