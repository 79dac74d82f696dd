// The EQ response view's value pop-up: when it comes and goes, its size and place, and the values
// typed into its rows.
#include "EQViewTestSupport.h"

#include <gtest/gtest.h>

namespace eqviewtest
{
namespace
{
using Target = EQFreqView::DragTarget;

// Shows the pop-up of `target` at once, fully faded in and painted (so its rows are laid out).
void showPopup (ViewStage& stage, Target target)
{
    // The pointer has to rest on the node before any tick, because the view reads its position
    // through the fixture's pointerPosition callback. The 600 ms that follow cover the whole fade,
    // and the render at the end gives the rows their rectangles.
    stage.pointer = stage.node (target);
    stage.view->showValuePopup (target, false);
    stage.tickUntil (stage.time + 600.0);
    // A failed ASSERT leaves only this helper, not the calling test, so the callers still run on
    // to their own checks.
    ASSERT_FLOAT_EQ (stage.view->getPopupAlpha(), 1.0f);
    stage.render();
}

// Opens the editor on `row` by a double click and types `text`, then presses `key`.
void typeIntoRow (ViewStage& stage, int row, const juce::String& text, int key = juce::KeyPress::returnKey)
{
    // Needs a pop-up that showPopup has already painted, since the click is aimed at the centre of
    // the row's laid-out rectangle.
    const auto at = stage.view->getRowRect (row).getCentre();
    stage.view->mouseDoubleClick (uitest::mouseAt (*stage.view, at, uitest::leftButton, at, 2));
    auto* editor = stage.view->getValueEditor();
    ASSERT_NE (editor, nullptr) << "row " << row;
    editor->setText (text, true);
    editor->keyPressed (juce::KeyPress (key));
    // The editor tells its listeners about Return and Escape through a posted message.
    drainPostedCalls();
}
} // namespace

// Walks one pop-up through hover, hold and fade by moving the fixture's clock in 10 ms ticks. No
// real time passes, so the limits can be checked closely on both sides.
TEST (EQValuePopup, FadesInAfterTheHoverDelayAndOutTwoSecondsAfterLeaving)
{
    ViewStage stage;
    stage.set ("lmfFreq", 1000.0f);
    auto& view = *stage.view;
    const double start = stage.time;
    stage.pointer = stage.node (Target::lowMid);
    // Entering the view is what starts the timer. From here on the test calls timerCallback itself
    // through tickUntil.
    view.mouseEnter (uitest::mouseAt (view, stage.pointer));
    EXPECT_TRUE (view.isTimerRunning());

    // At 250 ms the node already counts as hovered while the pop-up is still fully transparent:
    // target and visibility are separate states. The fade is under way at 400 ms and complete by
    // 480 ms.
    stage.tickUntil (start + 250.0);
    EXPECT_EQ (view.getHoverTarget(), Target::lowMid);
    EXPECT_EQ (view.getPopupAlpha(), 0.0f) << "250 ms";
    stage.tickUntil (start + 400.0);
    EXPECT_GT (view.getPopupAlpha(), 0.3f);
    EXPECT_LT (view.getPopupAlpha(), 0.9f);
    stage.tickUntil (start + 480.0);
    EXPECT_FLOAT_EQ (view.getPopupAlpha(), 1.0f) << "480 ms";

    const double left = stage.time;
    // This point is still inside the 1100 x 400 view and no mouseExit is sent, so the timer has to
    // notice from the polled position that the pointer left the node. That path gets the
    // two-second hold.
    stage.pointer = { 900.0f, 350.0f };
    stage.tickUntil (left + 1990.0);
    EXPECT_FLOAT_EQ (view.getPopupAlpha(), 1.0f) << "held for two seconds";
    stage.tickUntil (left + 2100.0);
    EXPECT_GT (view.getPopupAlpha(), 0.0f);
    EXPECT_LT (view.getPopupAlpha(), 1.0f);
    EXPECT_TRUE (view.isTimerRunning());
    stage.tickUntil (left + 2180.0);
    EXPECT_EQ (view.getPopupAlpha(), 0.0f) << "2180 ms after leaving";
    EXPECT_EQ (view.getPopupTarget(), Target::none);
    EXPECT_FALSE (view.isTimerRunning()) << "the timer stops with the pop-up gone";

    // Pressing a node shows its pop-up at once; leaving the view hides it at once.
    stage.pointer = stage.node (Target::lowMid);
    stage.press (stage.pointer);
    stage.dragTo (stage.pointer, stage.pointer);
    // 180 ms is shorter than the 250 ms at which a hovered pop-up was still invisible, so full
    // alpha here shows that a press skips the hover delay.
    stage.tickUntil (stage.time + 180.0);
    EXPECT_FLOAT_EQ (view.getPopupAlpha(), 1.0f);
    stage.release (stage.pointer, stage.pointer);
    // Unlike the move at the start of the hold, this is a real exit from the view. The pop-up must
    // be gone 180 ms later, far short of the two seconds it would otherwise be held.
    view.mouseExit (uitest::mouseAt (view, { -5.0f, 10.0f }));
    stage.pointer = { -5.0f, 10.0f };
    stage.tickUntil (stage.time + 180.0);
    EXPECT_EQ (view.getPopupAlpha(), 0.0f);
}

TEST (EQValuePopup, SizeFollowsTheRowsAndPlaceStaysInsideThePlot)
{
    struct Case
    {
        const char* name;
        int width, height;
        Target target;
        bool digitalQ;
        float w, h;
        int rows;
    };
    // Height grows by 17 px a row at 1100 px width (29, 46, 63) and scales with the window: two
    // rows give 92 at double size, one row 21.75 at 75 %. Width does not scale in proportion: 142
    // becomes 178, not 284, at double size.
    const Case cases[] = {
        { "cut node", 1100, 400, Target::highPass, false, 142, 29, 1 },
        { "gain band", 1100, 400, Target::lowMid, false, 142, 46, 2 },
        { "gain band, digital Q", 1100, 400, Target::lowMid, true, 142, 63, 3 },
        { "at 200 %", 2200, 800, Target::lowMid, false, 178, 92, 2 },
        { "at 75 %", 825, 300, Target::highPass, false, 132, 21.75f, 1 },
    };
    for (const auto& c : cases)
    {
        // A fresh stage for each case sets the window width the scale follows and keeps one case's
        // parameters out of the next.
        ViewStage stage (c.width, c.height);
        stage.set ("hpfStep", 36.0f);
        stage.set ("lmfFreq", 1000.0f);
        stage.set ("digitalQ", c.digitalQ ? 1.0f : 0.0f);
        showPopup (stage, c.target);
        const auto box = stage.view->getPopupRect();
        EXPECT_FLOAT_EQ (box.getWidth(), c.w) << c.name;
        EXPECT_FLOAT_EQ (box.getHeight(), c.h) << c.name;
        EXPECT_EQ (stage.view->getRowCount(), c.rows) << c.name;
    }

    // Left of the centre it opens to the right, in the upper half below, and keeps 8 px from the edges.
    ViewStage stage;
    const auto plot = stage.view->makeLayout().plot;
    struct Place
    {
        float freq, gain;
    };
    for (const auto& p : { Place { 200.0f, 15.0f }, Place { 1000.0f, -15.0f }, Place { 40.0f, -16.0f }, Place { 1200.0f, 0.0f } })
    {
        stage.set ("lmfFreq", p.freq);
        stage.set ("lmfGain", p.gain);
        showPopup (stage, Target::lowMid);
        const auto node = stage.node (Target::lowMid);
        const auto box = stage.view->getPopupRect();
        // Both arguments are booleans, so one line covers both directions: a node left of the
        // centre needs the box's left edge to its right, any other node must not have it there.
        // The next line does the same for height, where a smaller y is higher up.
        EXPECT_EQ (box.getX() > node.x, node.x < plot.getCentreX()) << p.freq;
        EXPECT_EQ (box.getY() > node.y, node.y < plot.getCentreY()) << p.gain;
        EXPECT_TRUE (plot.reduced (8.0f).contains (box)) << p.freq << " Hz, " << p.gain << " dB";
    }
}

// Each case types one text into one row and reads one parameter back, covering units, range
// limits, frequency steps, Off and rejected input.
TEST (EQValuePopup, TypedValuesLandOnTheirRow)
{
    struct Case
    {
        const char* name;
        Target target;
        int row;
        const char* text;
        bool stepped;
        const char* id;
        float expected;
        // Defaults to Return, so only the Escape case has to name a key.
        int key = juce::KeyPress::returnKey;
    };
    // How a bare number is read depends on the band: "5" gives 5000 Hz in the low-pass row, but
    // "3" in the low-mid row ends at the 40 Hz minimum, not at the 1200 Hz maximum that 3 kHz
    // would reach. Off lies outside the typed range, at 24000 for the low-pass, so "25000" stops
    // at 20000 and only the word reaches Off.
    const Case cases[] = {
        { "\"5\" in the low-pass row means kHz", Target::lowPass, 0, "5", false, "lpfStep", 5000.0f },
        { "\"3\" in the low-mid row is its lowest frequency", Target::lowMid, 0, "3", false, "lmfFreq", 40.0f },
        { "\"2k\" in the high-mid row", Target::highMid, 0, "2k", false, "hmfFreq", 2000.0f },
        { "\"2k\" in the high-mid row, stepped", Target::highMid, 0, "2k", true, "hmfFreq", 2200.0f },
        { "\"2k\" in the low-mid row stops at its range", Target::lowMid, 0, "2k", false, "lmfFreq", 1200.0f },
        { "\"25000\" in the low-pass row never reaches Off", Target::lowPass, 0, "25000", false, "lpfStep", 20000.0f },
        { "gain", Target::highMid, 1, "-4.5", false, "hmfGain", -4.5f },
        { "Escape", Target::highMid, 0, "2k", false, "hmfFreq", 1500.0f, juce::KeyPress::escapeKey },
        { "\"off\" turns the low-pass off", Target::lowPass, 0, "off", false, "lpfStep", 24000.0f },
        { "\"Off\" turns the stepped low-pass off", Target::lowPass, 0, "Off", true, "lpfStep", 24000.0f },
        { "\"off\" turns the high-pass off", Target::highPass, 0, "off", true, "hpfStep", 0.0f },
        { "\"off\" on a band without Off changes nothing", Target::highMid, 0, "off", false, "hmfFreq", 1500.0f },
        { "a frequency that is no number changes nothing", Target::highMid, 0, "abc", false, "hmfFreq", 1500.0f },
        { "a gain that is no number changes nothing", Target::highMid, 1, "abc", false, "hmfGain", 2.0f },
    };
    for (const auto& c : cases)
    {
        ViewStage stage;
        // Known starting values give the cases that must change nothing something to compare with:
        // 1500 Hz and 2 dB have to survive Escape and unreadable text.
        stage.set ("lpfStep", 8200.0f);
        stage.set ("hpfStep", 60.0f);
        stage.set ("hmfFreq", 1500.0f);
        stage.set ("hmfGain", 2.0f);
        stage.set ("stepFreq", c.stepped ? 1.0f : 0.0f);
        showPopup (stage, c.target);
        typeIntoRow (stage, c.row, c.text, c.key);
        // The editor closes in every case, even when the text is rejected or cancelled.
        EXPECT_EQ (stage.view->getValueEditor(), nullptr) << c.name;
        // The tolerance is relative: 24000 allows 0.048, while an expected 0 allows nothing, so
        // the high-pass Off must be exact. The abs keeps it positive for the -4.5 dB case.
        EXPECT_NEAR (stage.get (c.id), c.expected, std::abs (c.expected) * 2e-6f) << c.name;
    }
}

// Covers two ways of leaving an open editor without a key: pressing another node commits the text,
// opening another row discards it.
TEST (EQValuePopup, TheEditorKeepsItsRowWhileTheMouseMovesOn)
{
    ViewStage stage;
    stage.set ("lmfFreq", 1000.0f);
    stage.set ("hmfFreq", 5600.0f);
    stage.set ("hmfGain", 6.0f);
    showPopup (stage, Target::lowMid);

    const auto at = stage.view->getRowRect (0).getCentre();
    stage.view->mouseDoubleClick (uitest::mouseAt (*stage.view, at, uitest::leftButton, at, 2));
    auto* editor = stage.view->getValueEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "1000");
    editor->setText ("560", true);

    // The mouse rests on another node long enough for its pop-up, then presses it.
    stage.pointer = stage.node (Target::highMid);
    // Without an open editor this wait would be long enough for the other node's pop-up to fade in
    // fully.
    stage.tickUntil (stage.time + 600.0);
    EXPECT_EQ (stage.view->getPopupTarget(), Target::lowMid) << "the pop-up stays with the edited node";
    EXPECT_EQ (stage.view->getValueEditor(), editor);
    // The press closes the editor and commits its text, so the old editor pointer is not used
    // after this. Press and release share one point, so the pressed node must keep its 5600 Hz.
    stage.press (stage.pointer);
    stage.release (stage.pointer, stage.pointer);

    EXPECT_EQ (stage.view->getValueEditor(), nullptr);
    EXPECT_NEAR (stage.get ("lmfFreq"), 560.0f, 1e-3f);
    EXPECT_NEAR (stage.get ("hmfFreq"), 5600.0f, 0.01f);

    // Opening the editor on another row drops the first editor's text.
    stage.set ("digitalQ", 1.0f);
    showPopup (stage, Target::lowMid);
    // With digital Q on, row 1 holds Q; without it, row 1 is the gain. Both centres are taken
    // before the first editor opens.
    const auto freqRow = stage.view->getRowRect (0).getCentre(), qRow = stage.view->getRowRect (1).getCentre();
    stage.view->mouseDoubleClick (uitest::mouseAt (*stage.view, freqRow, uitest::leftButton, freqRow, 2));
    stage.view->getValueEditor()->setText ("900", true);
    stage.view->mouseDoubleClick (uitest::mouseAt (*stage.view, qRow, uitest::leftButton, qRow, 2));
    EXPECT_EQ (stage.view->getValueEditor()->getText(), "0.5");
    // Still 560 from the earlier commit: the 900 typed into the frequency row was never applied.
    EXPECT_NEAR (stage.get ("lmfFreq"), 560.0f, 1e-3f);
    stage.view->getValueEditor()->setText ("0.9", true);
    stage.view->getValueEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    drainPostedCalls();
    EXPECT_NEAR (stage.get ("lmfQ"), 0.9f, 1e-4f);
}

} // namespace eqviewtest
