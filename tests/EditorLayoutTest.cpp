/*
 * Checks the editor's size and the place of its children in three layouts: curve hidden, curve
 * with knobs, and curve with compact controls. A Layout holds the percentage, whether the curve
 * shows and whether the knobs show. The 100 % design is 1100 wide and 794, 1152 or 834 high, and
 * every other size expected here is scaled from it. Two mechanisms guard the proportions: the
 * constrainer corrects a drag while it happens, and a posted fix-up corrects sizes set directly.
 * Clicks and fix-ups need drainPostedCalls before their effect can be read.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;

TEST (EditorLayout, OpensAtTheStoredScaleInEachLayout)
{
    struct Case
    {
        Layout layout;
        int w, h;
    };
    // Sizes are the design size times the percentage, rounded: 794 x 0.75 is 595.5 and gives 596,
    // 834 x 0.75 is 625.5 and gives 626.
    const Case cases[] = {
        { { 100, false, true }, 1100, 794 },  { { 100, true, false }, 1100, 834 },
        { { 100, true, true }, 1100, 1152 },  { { 150, false, true }, 1650, 1191 },
        { { 75, false, true }, 825, 596 },    { { 75, true, true }, 825, 864 },
        { { 75, true, false }, 825, 626 },    { { 200, true, true }, 2200, 2304 },
    };
    for (const auto& c : cases)
    {
        EditorFixture f (c.layout);
        EXPECT_EQ (f.editor->getWidth(), c.w) << c.layout.percent << "% curve " << c.layout.curve;
        EXPECT_EQ (f.editor->getHeight(), c.h) << c.layout.percent << "% curve " << c.layout.curve;
        // Opening must leave the stored percentage alone, although the rounded height no longer
        // matches it exactly.
        EXPECT_EQ (f.processor.uiScalePercent.load(), c.layout.percent);
        EXPECT_EQ (f.editor->getResizeCorner()->getBounds(), juce::Rectangle<int> (c.w - 16, c.h - 16, 16, 16))
            << "the corner stays 16 x 16 at every scale";
    }
}

TEST (EditorLayout, PlacesEveryChildOnTheDesignGrid)
{
    using R = juce::Rectangle<int>;
    {
        EditorFixture f ({ 100, true, true });
        auto& e = *f.editor;
        // The spaces between children hold the painted chrome: 32 rows from 40 to 72 are wood (24)
        // and a rail (8), 16 from 152 to 168 are two rails, and 12 from 272 to 284 are a rail and
        // a gap of 4.
        EXPECT_EQ (e.topBar->getBounds(), R (0, 0, 1100, 40));
        EXPECT_EQ (e.trimMeterRow->getBounds(), R (0, 72, 1100, 80));
        EXPECT_EQ (e.micLinePanel->getBounds(), R (0, 168, 1100, 104));
        EXPECT_EQ (e.knobsButton.getBounds(), R (0, 284, 1100, 24));
        EXPECT_EQ (e.eqPanel->getBounds(), R (0, 320, 1100, 410));
        EXPECT_EQ (e.curveButton.getBounds(), R (0, 762, 1100, 24));
        EXPECT_EQ (e.eqFreqView->getBounds(), R (0, 786, 1100, 326));
        EXPECT_EQ (e.bottomBar->getBounds(), R (0, 1112, 1100, 40));
        EXPECT_EQ (e.getResizeCorner()->getBounds(), R (1084, 1136, 16, 16));
        EXPECT_TRUE (e.knobsButton.isVisible() && e.curveButton.isVisible() && e.eqFreqView->isVisible());
        EXPECT_FALSE (e.eqPanel->isCompactControlsOnly());
        // The flags start as the opposite of what is expected, so a call that left them untouched
        // would fail.
        bool self = false, children = false;
        e.eqPanel->getInterceptsMouseClicks (self, children);
        EXPECT_TRUE (self && children);
    }
    {
        EditorFixture f ({ 100, true, false });
        auto& e = *f.editor;
        // The mic/line panel doubles from 104 to 208 rows and the EQ panel lies over its lower
        // half, 272 to 376. That overlap is why the checks below ask for the EQ panel in front and
        // for clicks to pass through its empty parts.
        EXPECT_EQ (e.micLinePanel->getBounds(), R (0, 168, 1100, 208));
        EXPECT_EQ (e.knobsButton.getBounds(), R (0, 408, 1100, 24));
        EXPECT_EQ (e.eqPanel->getBounds(), R (0, 272, 1100, 104));
        EXPECT_EQ (e.eqFreqView->getBounds(), R (0, 432, 1100, 362));
        EXPECT_TRUE (e.eqPanel->isCompactControlsOnly());
        EXPECT_FALSE (e.curveButton.isVisible());
        bool self = true, children = false;
        e.eqPanel->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << "clicks on the compact panel's empty parts reach the mic/line panel";
        EXPECT_TRUE (children);
        EXPECT_GT (e.getIndexOfChildComponent (e.eqPanel.get()), e.getIndexOfChildComponent (e.micLinePanel.get()));
    }
    {
        EditorFixture f ({ 100, false, true });
        auto& e = *f.editor;
        // With no knobs button only two rails separate the mic/line panel, ending at 272, from the
        // EQ panel at 288.
        EXPECT_EQ (e.eqPanel->getBounds(), R (0, 288, 1100, 410));
        EXPECT_EQ (e.curveButton.getBounds(), R (0, 730, 1100, 24));
        EXPECT_FALSE (e.knobsButton.isVisible());
        EXPECT_FALSE (e.eqFreqView->isVisible());
        EXPECT_EQ (e.bottomBar->getBounds(), R (0, 754, 1100, 40));
    }
}

TEST (EditorLayout, ConstrainerKeepsAspectOrProportionalMinimum)
{
    // Large enough that the screen limits never decide a result; only the editor's own rules do.
    const juce::Rectangle<int> limits (0, 0, 10000, 10000);
    {
        EditorFixture f ({ 100, false, true });
        auto& c = f.editor->constrainer;
        // The limits are 75 % and 200 % of the design size: 794 x 2 is 1588.
        EXPECT_EQ (c.getMinimumWidth(), 825);
        EXPECT_EQ (c.getMinimumHeight(), 596);
        EXPECT_EQ (c.getMaximumHeight(), 1588);

        juce::Rectangle<int> b (0, 0, 1000, 794);
        // The four flags say which edges are dragged, in the order top, left, bottom, right. With
        // the right edge leading, 1000 x 794 / 1100 is 721.8 and rounds to 722.
        c.checkBounds (b, { 0, 0, 1100, 794 }, limits, false, false, false, true);
        EXPECT_EQ (b, juce::Rectangle<int> (0, 0, 1000, 722)) << "dragging the width keeps 1100:794";

        juce::Rectangle<int> tall (0, 0, 1100, 900);
        // The same ratio the other way round: 900 x 1100 / 794 is 1246.9.
        c.checkBounds (tall, { 0, 0, 1100, 794 }, limits, false, false, true, false);
        EXPECT_EQ (tall.getWidth(), 1247) << "dragging the height leads the width";

        // The bottom edge is at 50 + 744 = 794. Width 900 asks for height 650, so the top has to
        // move to 794 - 650 = 144.
        juce::Rectangle<int> corner (0, 50, 900, 744);
        c.checkBounds (corner, { 0, 0, 1100, 794 }, limits, true, false, false, true);
        EXPECT_EQ (corner, juce::Rectangle<int> (0, 144, 900, 650)) << "stretching the top keeps the bottom edge";
    }
    {
        EditorFixture f ({ 100, true, true });
        auto& c = f.editor->constrainer;
        // With the curve shown the height is free above a minimum of 946 at width 1100, which is
        // 120 rows more than the 826 the other parts take. At 75 % that is 709.5, rounded to 710.
        EXPECT_EQ (c.getMinimumHeight(), 710);
        EXPECT_EQ (c.getMaximumHeight(), 2304);

        juce::Rectangle<int> wide (0, 0, 1300, 946);
        // Width 1300 would need a height of 946 x 1300 / 1100 = 1118. Only the right edge is
        // dragged, so the height stays and the width gives way; the next case drags both edges and
        // the height gives way instead.
        c.checkBounds (wide, { 0, 0, 1100, 946 }, limits, false, false, false, true);
        EXPECT_EQ (wide, juce::Rectangle<int> (0, 0, 1100, 946)) << "a width the height cannot hold is pulled back";

        juce::Rectangle<int> both (0, 0, 1300, 946);
        c.checkBounds (both, { 0, 0, 1100, 946 }, limits, false, false, true, true);
        EXPECT_EQ (both.getHeight(), 1118) << "a corner drag raises the height to the proportional minimum";

        juce::Rectangle<int> taller (0, 0, 1100, 1500);
        c.checkBounds (taller, { 0, 0, 1100, 1152 }, limits, false, false, true, false);
        EXPECT_EQ (taller.getHeight(), 1500) << "taller than the design height is allowed";
    }
    {
        EditorFixture f ({ 100, true, false });
        // The compact layout keeps the same 120 rows for the curve: 834 - 362 + 120 = 592 at full
        // width, and 75 % of that is 444.
        EXPECT_EQ (f.editor->constrainer.getMinimumHeight(), 444);
    }
}

TEST (EditorLayout, HeightFixUpRunsAfterTheMessageLoop)
{
    {
        EditorFixture f ({ 100, true, true });
        // setSize does not pass through the constrainer, so a height below the minimum of 946 gets
        // in and the posted fix-up has to raise it.
        f.editor->setSize (1100, 900);
        EXPECT_EQ (f.editor->getHeight(), 900) << "the fix-up is posted, not run inside resized()";
        drainPostedCalls();
        EXPECT_EQ (f.editor->getBounds().getHeight(), 946);

        f.editor->setSize (1100, 945);
        drainPostedCalls();
        EXPECT_EQ (f.editor->getHeight(), 945) << "within one pixel is left alone";
    }
    {
        EditorFixture f ({ 100, false, true });
        f.editor->setSize (1000, 794);
        drainPostedCalls();
        EXPECT_EQ (f.editor->getHeight(), 722);
    }
    {
        // A fix-up whose editor is gone does nothing.
        auto f = std::make_unique<EditorFixture> (Layout { 100, true, true });
        // The fix-up is still queued when the editor is destroyed, so the queued call must notice
        // that before it touches the editor.
        f->editor->setSize (1100, 900);
        f.reset();
        drainPostedCalls();
    }
    {
        // A fix-up whose width changed meanwhile does nothing; the new width's own fix-up runs.
        EditorFixture f ({ 100, false, true });
        // The first size queues a fix-up for width 1100, the second one for 1200. Only the latter
        // may act: 1200 x 794 / 1100 is 866.2, so the height becomes 866.
        f.editor->setSize (1100, 700);
        f.editor->setSize (1200, 700);
        drainPostedCalls();
        EXPECT_EQ (f.editor->getWidth(), 1200);
        EXPECT_EQ (f.editor->getHeight(), 866);
    }
}

TEST (EditorLayout, ExpandButtonsSwitchLayoutsAndRestoreKnobs)
{
    EditorFixture f ({ 100, false, true });
    auto& e = *f.editor;
    e.curveButton.triggerClick();
    drainPostedCalls();
    EXPECT_TRUE (f.processor.uiEqCurveExpanded.load());
    EXPECT_EQ (e.getHeight(), 1152);
    EXPECT_EQ (e.curveButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb2  EQ Curve"));
    // Spectrum capture follows the curve view: on while the curve is shown, off again once it is
    // hidden.
    EXPECT_TRUE (f.processor.fftCaptureOn.load());

    e.knobsButton.triggerClick();
    drainPostedCalls();
    EXPECT_FALSE (f.processor.uiEqKnobVisible.load());
    EXPECT_EQ (e.getHeight(), 834);
    EXPECT_EQ (e.knobsButton.getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xbc  EQ Knobs"));

    e.curveButton.triggerClick();
    drainPostedCalls();
    EXPECT_FALSE (f.processor.uiEqCurveExpanded.load());
    EXPECT_TRUE (f.processor.uiEqKnobVisible.load()) << "leaving the curve layouts restores the knobs";
    EXPECT_EQ (e.getHeight(), 794);
    EXPECT_FALSE (f.processor.fftCaptureOn.load());
}

TEST (EditorLayout, CurveHiddenNeverLeavesTheKnobsHidden)
{
    {
        EditorFixture f ({ 100, false, false });
        EXPECT_TRUE (f.editor->areKnobsVisible()) << "a restored hidden-curve, hidden-knobs pair shows the knobs";
        EXPECT_TRUE (f.processor.uiEqKnobVisible.load());
        EXPECT_EQ (f.editor->getHeight(), 794);
        EXPECT_FALSE (f.editor->eqPanel->isCompactControlsOnly());
    }
    {
        EditorFixture f ({ 100, false, true });
        // Changes the stored flag behind the editor's back. With the curve hidden there is no
        // knobs button to bring the knobs back, so the poll must put the flag right.
        f.processor.uiEqKnobVisible.store (false);
        f.tick();
        EXPECT_TRUE (f.editor->areKnobsVisible());
        EXPECT_TRUE (f.processor.uiEqKnobVisible.load());
        EXPECT_EQ (f.editor->getHeight(), 794);
    }
}

TEST (EditorLayout, EveryCursorIsOneTheWindowSystemDraws)
{
    // A std::function captured by reference, because the lambda has to call itself. It visits
    // hidden children too, and `where` collects the path that a failure prints.
    std::function<void (juce::Component&, const juce::String&)> walk = [&walk] (juce::Component& c, const juce::String& where)
    {
        const auto here = where + "/" + (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
        EXPECT_TRUE (uitest::drawnByTheWindowSystem (c.getMouseCursor())) << here;
        for (auto* child : c.getChildren())
            walk (*child, here);
    };
    // Hidden curve with hidden knobs is left out, as the editor turns that pair into the last
    // layout listed.
    for (const Layout layout : { Layout { 100, true, true }, Layout { 100, true, false }, Layout { 100, false, true } })
        for (const bool bypassed : { false, true })
        {
            EditorFixture f (layout);
            f.processor.apvts.getParameter ("bypass")->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            // Help mode shares the loop's flag, so the two passes cover both off and both on. The
            // ticks below let the editor take the new states over before the walk.
            f.processor.uiHelpMode.store (bypassed);
            drainPostedCalls();
            f.tick (3);
            walk (*f.editor, "editor");
        }
}
