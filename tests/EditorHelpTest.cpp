/*
 * Drives the editor's help band one timer tick at a time and checks its fade, its place, its text
 * and its wrapping. A test hovers a component, which sets the hover target at once; the ticks that
 * follow then count the dwell and move the opacity. Help texts sit in a map keyed by component,
 * the English half first, then a blank line and the Japanese half. Text layout and band bounds are
 * read after rebuildHelpLayoutIfNeeded, since hovering and ticking alone do not promise a current
 * layout.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
// An editor in help mode whose mouse sits inside the window unless a test moves it.
struct HelpFixture : EditorFixture
{
    explicit HelpFixture (Layout layout = {}) : EditorFixture (layout)
    {
        // Replaces the real pointer, so the poll sees the position a test chose. The lambda
        // captures this and reads `mouse` at each call, so the fixture must stay where it was
        // built.
        editor->mouseScreenPosition = [this] { return mouse; };
        processor.uiHelpMode.store (true);
        // The flag is set on the processor; one tick lets the editor's poll pick it up before the
        // test starts.
        tick();
    }

    // The pointer moving over `c` (deepest component under it), as the panels report it.
    void hover (juce::Component& c)
    {
        // The pointer goes to the middle of the window whatever `c` is: the event below names the
        // component, while this position keeps the poll from treating the pointer as having left
        // the window.
        mouse = editor->getScreenBounds().getCentre().toFloat();
        editor->mouseMove (uitest::mouseAt (c, { 2.0f, 2.0f }, {}));
    }

    // A control of `panel` with its own help text, as the panels will register theirs.
    juce::Component& addControl (juce::Component& panel, juce::Rectangle<int> bounds, const juce::String& text)
    {
        // The fixture's array owns the control; the panel only holds it as a child. `bounds` is
        // relative to the panel, not to the window.
        auto& c = *controls.add (new juce::Component());
        panel.addAndMakeVisible (c);
        c.setBounds (bounds);
        editor->getHelpTargets()[&c] = text;
        return c;
    }

    juce::Point<float> mouse;
    juce::OwnedArray<juce::Component> controls;
};

juce::Component* innerPart (juce::Component& c)
{
    // For a combo box this is its text label, the component that really lies under the pointer.
    return c.getNumChildComponents() > 0 ? c.getChildComponent (0) : nullptr;
}
} // namespace

TEST (EditorHelp, BandFadesInAfterTheDwell)
{
    HelpFixture f;
    auto& box = f.editor->topBar->presetBox;
    ASSERT_EQ (f.editor->getHelpTargets().count (&box), 1u) << "the top bar registers its preset box";
    auto* label = innerPart (box);
    ASSERT_NE (label, nullptr);

    f.hover (*label);
    EXPECT_EQ (f.editor->getHoverTarget(), &box) << "the combo box's inner label hovers the box's help";

    // The first 15 ticks are the dwell with opacity 0, then each adds 0.15: 0.15 at tick 16, 0.90
    // at tick 21, and at tick 22 the sum of 1.05 is capped at 1. Other tests tick 22 times to get
    // a fully shown band.
    for (int tick = 1; tick <= 22; ++tick)
    {
        f.tick();
        const float expected = tick <= 15 ? 0.0f : juce::jmin (1.0f, 0.15f * (float) (tick - 15));
        EXPECT_NEAR (f.editor->getHelpAlpha(), expected, 1e-5f) << "tick " << tick;
    }
    EXPECT_FLOAT_EQ (f.editor->getHelpAlpha(), 1.0f);

    f.hover (f.editor->curveButton);
    EXPECT_EQ (f.editor->getHoverTarget(), nullptr) << "the expand buttons have no help";
    f.tick();
    EXPECT_NEAR (f.editor->getHelpAlpha(), 0.85f, 1e-5f) << "resting on something without help fades out";

    f.editor->setHelpMode (false);
    EXPECT_EQ (f.editor->getHelpAlpha(), 0.0f) << "turning help off removes the band at once";
    EXPECT_FALSE (f.processor.uiHelpMode.load());
}

TEST (EditorHelp, LeavingTheWindowFadesOut)
{
    HelpFixture f;
    f.hover (f.editor->topBar->presetBox);
    // Two ticks past the dwell of 15, so 2 x 0.15.
    f.tick (17);
    EXPECT_NEAR (f.editor->getHelpAlpha(), 0.30f, 1e-5f);
    // The band at the bottom of the window, as painted over the children.
    const auto bandAlpha = [&] {
        // Nothing but paintOverChildren draws into this transparent image, so the pixel's alpha is
        // the band's own 0.85 times the fade: 0.255 at a fade of 0.30.
        juce::Image image (juce::Image::ARGB, 1100, 794, true);
        {
            juce::Graphics g (image);
            f.editor->paintOverChildren (g);
        }
        return image.getPixelAt (5, 790).getFloatAlpha();
    };
    EXPECT_NEAR (bandAlpha(), 0.85f * 0.30f, 0.01f);

    // Left of and above the window. The hover target goes at the next tick, but the band must keep
    // its last text while it fades.
    f.mouse = { -50.0f, -50.0f };
    f.tick();
    EXPECT_EQ (f.editor->getHoverTarget(), nullptr);
    EXPECT_NEAR (f.editor->getHelpAlpha(), 0.15f, 1e-5f);
    EXPECT_NEAR (bandAlpha(), 0.85f * 0.15f, 0.01f) << "the band fades out with its last text";
    // The first of these ticks already takes 0.15 down to 0; the other two show that it stays
    // there.
    f.tick (3);
    EXPECT_EQ (f.editor->getHelpAlpha(), 0.0f);
    EXPECT_EQ (bandAlpha(), 0.0f);
}

TEST (EditorHelp, BandAvoidsTheHoveredControl)
{
    HelpFixture f;
    // Row 5 of the bottom bar is row 759 of the 794 high window, well in its lower half.
    auto& low = f.addControl (*f.editor->bottomBar, { 10, 5, 40, 30 }, "Low control.\n\nLow.");
    auto& high = f.editor->topBar->presetBox;

    f.hover (high);
    f.tick (22);
    ASSERT_TRUE (f.editor->rebuildHelpLayoutIfNeeded());
    const auto bottomBand = f.editor->getHelpBand();
    EXPECT_EQ (bottomBand.getBottom(), 794) << "a control near the top puts the band at the bottom";
    EXPECT_LE (bottomBand.getHeight(), 794 / 3);
    EXPECT_EQ (bottomBand.getWidth(), 1100);

    f.hover (low);
    EXPECT_FLOAT_EQ (f.editor->getHelpAlpha(), 1.0f) << "moving between controls switches without a fade";
    ASSERT_TRUE (f.editor->rebuildHelpLayoutIfNeeded());
    EXPECT_EQ (f.editor->getHelpBand().getY(), 0) << "a control at the bottom puts the band at the top";

    juce::Image image (juce::Image::ARGB, 1100, 794, true);
    {
        juce::Graphics g (image);
        f.editor->paintOverChildren (g);
    }
    // The band covers rows 0 to bandH - 1, so row bandH is the first one below it and carries the
    // divider.
    const int bandH = f.editor->getHelpBand().getHeight();
    EXPECT_EQ (image.getPixelAt (5, bandH), juce::Colour (0xff5c5f6d)) << "the divider lies under a top band";
    EXPECT_NEAR (image.getPixelAt (5, 2).getFloatAlpha(), 0.85f, 0.01f);
    EXPECT_EQ (image.getPixelAt (5, bandH + 2).getAlpha(), 0) << "nothing is drawn below it";
}

TEST (EditorHelp, TextFollowsTheLanguageAndMarksWarnings)
{
    HelpFixture f;
    const juce::String text = juce::String::fromUTF8 (
        "Cleans the lows. {warn}Careful.{/warn}\n\n"
        "\xe4\xbd\x8e\xe5\x9f\x9f\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82{warn}\xe6\xb3\xa8\xe6\x84\x8f{/warn}");
    auto& c = f.addControl (*f.editor->micLinePanel, { 10, 10, 40, 30 }, text);
    f.hover (c);
    f.tick (22);

    ASSERT_TRUE (f.editor->rebuildHelpLayoutIfNeeded());
    // A copy, not a view of the layout: after the language changes it has to be fetched again.
    auto runs = f.editor->getHelpLayout().getRuns();
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, "Cleans the lows. ");
    EXPECT_FALSE (runs[0].bold);
    EXPECT_EQ (runs[1].text, "Careful.");
    EXPECT_TRUE (runs[1].bold);
    EXPECT_EQ (runs[1].colour, juce::Colours::orangered);
    EXPECT_NEAR (runs[0].font.getHeight(), 14.0f, 1e-4f);

    // Set on the processor as a restored state would be; the tick passes it on to the editor.
    f.processor.uiLanguageJa.store (true);
    f.tick();
    EXPECT_FLOAT_EQ (f.editor->getHelpAlpha(), 1.0f) << "the language switches without a fade";
    ASSERT_TRUE (f.editor->rebuildHelpLayoutIfNeeded());
    runs = f.editor->getHelpLayout().getRuns();
    ASSERT_EQ (runs.size(), 2u);
    EXPECT_EQ (runs[0].text, juce::String::fromUTF8 ("\xe4\xbd\x8e\xe5\x9f\x9f\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"));
    EXPECT_TRUE (runs[1].bold);
}

TEST (EditorHelp, JapaneseTextWrapsInsideTheBand)
{
    HelpFixture f ({ 75, false, true });
    juce::String text ("Long.\n\n");
    // Six characters repeated 40 times give 240 in a row without a blank, far more than one line
    // of this narrow window holds.
    for (int i = 0; i < 40; ++i)
        text << juce::String::fromUTF8 ("\xe4\xbd\x8e\xe5\x9f\x9f\xe3\x81\xae\xe6\xbf\x81\xe3\x82\x8a\xe3\x80\x82");
    auto& c = f.addControl (*f.editor->micLinePanel, { 10, 10, 40, 30 }, text);
    f.processor.uiLanguageJa.store (true);
    f.hover (c);
    f.tick (22);

    ASSERT_TRUE (f.editor->rebuildHelpLayoutIfNeeded());
    const auto& lines = f.editor->getHelpLayout().getLines();
    EXPECT_GE (lines.size(), 2u) << "Japanese has no blanks and still wraps";
    // At 75 % the window is 825 wide; less a margin of 12 on each side, 801 is left for text. The
    // half pixel below allows for rounding in the glyph widths.
    const float inner = 825.0f - 2.0f * 12.0f;
    for (const auto& line : lines)
        EXPECT_LE (line.right(), inner + 0.5f);
    EXPECT_LE (f.editor->getHelpBand().getHeight(), 596 / 3);
}
