// The EQ response view: its geometry, the curves it draws, the nodes and what the mouse does with
// them, and host automation from another thread.
#include "AllocationCounter.h"
#include "EQViewTestSupport.h"
#include "LockCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace eqviewtest
{
namespace
{
using Target = EQFreqView::DragTarget;

// Vertical centre of the curve in pixel column x: pixels weighted by how far each of their channels has
// moved from the background's towards the curve's colour, so grid lines, spectra and labels of other
// colours do not count. The yellow "EDIT:" label can be left out.
float curveCentreAt (const juce::Image& image, int x, juce::Rectangle<float> ignore = {})
{
    // Each channel is scaled so that the background gives 0 and the curve's colour gives 1. Blue
    // falls from 144 to 22 on the way, so its divisor is negative and a drop in blue still counts
    // as progress.
    const juce::Colour background (0xff3b4790), curve (0xfff6d516);
    const auto towards = [] (int value, int from, int to) { return (float) (value - from) / (float) (to - from); };
    double sum = 0.0, weight = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (ignore.contains (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f)))
            continue;
        const auto c = image.getPixelAt (x, y);
        // Taking the smallest of the three fractions means a pixel counts only if all channels
        // move together. A half-covered curve pixel such as (152, 142, 83) gives about 0.5 in
        // each, while a white line raises blue, makes that fraction negative and drops out.
        const float w = std::min ({ towards (c.getRed(), background.getRed(), curve.getRed()),
                                    towards (c.getGreen(), background.getGreen(), curve.getGreen()),
                                    towards (c.getBlue(), background.getBlue(), curve.getBlue()) });
        // The threshold discards faint tints. The rest are weighted by coverage, and y + 0.5 is
        // the pixel's middle, so the result has sub-pixel precision and can be compared with the
        // view's float coordinates.
        if (w > 0.3f)
        {
            sum += w * (y + 0.5);
            weight += w;
        }
    }
    // A column without any curve pixel gives -1, which lies outside the image and so fails the
    // comparisons made with it.
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}

struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    // The conditional yields one of the two counters itself, not a copy, so the increment lands in
    // begins or ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0, changes = 0;
};
} // namespace

// Pins the mapping from hertz and decibels to pixels that the mouse tests below rely on for their
// distances.
TEST (EQFreqView, GeometryAtTheDesignSize)
{
    ViewStage stage (1100, 400);
    auto& view = *stage.view;
    const auto l = view.makeLayout();
    EXPECT_FLOAT_EQ (l.s, 1.0f);
    EXPECT_EQ (l.plot, juce::Rectangle<float> (50, 8, 1040, 372));
    // The frequency axis is logarithmic over the plot's 1040 px. 20 Hz and 20 kHz sit on its
    // edges, and 632.456 Hz, the square root of 20 x 20000, falls in the middle at 50 + 520 = 570.
    EXPECT_NEAR (l.x (20.0f), 50.0f, 1e-3f);
    EXPECT_NEAR (l.x (20000.0f), 1090.0f, 1e-3f);
    EXPECT_NEAR (l.x (632.456f), 570.0f, 1e-2f);

    struct Case
    {
        int scale;
        float dB, y;
    };
    // The plot spans one and a half times the chosen scale to each side of 0 dB. At scale 12 that
    // is 36 dB over 372 px, or 10.33 px per dB, so +12 dB lies 124 px above the centre at 194, on
    // row 70. At scales 6 and 3 the edges are at 9 and 4.5 dB.
    for (const auto& c : { Case { 12, 12.0f, 70.0f }, Case { 12, 0.0f, 194.0f }, Case { 12, -12.0f, 318.0f },
                           Case { 12, 18.0f, 8.0f }, Case { 6, 9.0f, 8.0f }, Case { 6, -9.0f, 380.0f },
                           Case { 3, 4.5f, 8.0f }, Case { 3, -4.5f, 380.0f } })
    {
        view.setDbScale (c.scale);
        EXPECT_NEAR (view.makeLayout().y (c.dB), c.y, 1e-3f) << "scale " << c.scale << ", " << c.dB << " dB";
    }

    struct Labels
    {
        int scale;
        const char* texts[5];
    };
    for (const auto& c : { Labels { 3, { "-3dB", "-1.5dB", "+1.5dB", "+3dB", "0dB" } },
                           Labels { 6, { "-6dB", "-3dB", "+3dB", "+6dB", "0dB" } },
                           Labels { 12, { "-12dB", "-6dB", "+6dB", "+12dB", "0dB" } } })
    {
        view.setDbScale (c.scale);
        // The order of the lines matters here: the four outer ones from lowest to highest, then
        // zero last.
        const auto lines = view.dbGridLines();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (lines[(size_t) i].label, c.texts[i]) << "scale " << c.scale;
    }

    ViewStage small (825, 300);
    // 825 x 300 is three quarters of the design size in both directions, and the hit radius
    // shrinks with it: 14.4 x 0.75 = 10.8 px.
    EXPECT_FLOAT_EQ (small.view->makeLayout().s, 0.75f);
    EXPECT_FLOAT_EQ (small.view->hitRadius(), 10.8f);
    // 500 x 200 would give a factor below one half, which is where the lower limit takes over.
    ViewStage tiny (500, 200);
    EXPECT_FLOAT_EQ (tiny.view->makeLayout().s, 0.72f) << "the view's own scale is clamped at 0.72";
}

TEST (EQFreqView, AFlatEqualiserDrawsItsLineThroughZeroDecibels)
{
    ViewStage stage;
    const auto image = stage.render();
    EXPECT_EQ (image.getPixelAt (300, 150), juce::Colour (0xff3b4790)) << "background";
    // Zero decibels is the plot's middle row, 8 + 372 / 2 = 194, whatever the decibel scale. The
    // columns reach from near the left edge to near the right, so a tilt or a ripple would show as
    // well as an offset.
    for (int x : { 60, 300, 570, 900, 1000 })
        EXPECT_NEAR (curveCentreAt (image, x), 194.0f, 0.3f) << "column " << x;
}

TEST (EQFreqView, TheDrawnCurveIsTheEqualisersResponse)
{
    ViewStage stage;
    // Both cut filters are switched on here because a filter that is off has no node, and the loop
    // below needs a position for all six bands.
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "hpfStep", 60.0f }, { "lpfStep", 12000.0f }, { "lfStep", 95.0f }, { "lfGain", 4.0f },
             { "lmfFreq", 1000.0f }, { "lmfGain", 3.0f }, { "hmfFreq", 1500.0f }, { "hmfGain", 3.0f },
             { "hfStep", 6800.0f }, { "hfGain", -4.0f } })
        stage.set (id, value);
    stage.view->setDbScale (6);
    stage.settle();

    auto& view = *stage.view;
    const auto l = view.makeLayout();
    const auto image = stage.render();
    // Beside each node, just clear of its disc.
    for (int t = 1; t <= 6; ++t)
        for (int dx : { -12, 12 })
        {
            // The sample is taken 12 px to either side since the node's disc would hide the curve.
            // The frequency is then read back at the pixel's centre, x + 0.5, so that the drawn
            // column and the computed response refer to the same point.
            const int x = (int) std::floor (stage.node (t).x) + dx;
            const float hz = l.hzAt ((float) x + 0.5f);
            float dB = 0.0f;
            stage.processor.eq.computeFreqResponse (&dB, &hz, 1, 0);
            // At scale 6 the plot has 372 / 18 = 20.7 px per dB, so a tolerance of 0.6 px allows
            // about 0.03 dB. The edit label is masked with a margin because its yellow would pull
            // the measured centre away.
            EXPECT_NEAR (curveCentreAt (image, x, view.getEditLabelRect().expanded (2.0f)), l.y (dB), 0.6f)
                << "band " << t << " at " << hz << " Hz";
        }
}

TEST (EQFreqView, DraggingANodeWritesItsParametersInOneGesturePerParameter)
{
    struct Case
    {
        const char* name;
        bool stepGain;
        juce::Point<float> move;
        float freq, gain;
    };
    // The plot shows 36 dB at this scale, which makes 10.33 px per dB. A move of 31 px is
    // therefore 3 dB.
    const float gainPx = 372.0f / 36.0f; // pixels per dB at the 12 dB scale
    // Ten pixels multiply the frequency by 1000 to the power 10 / 1040, about 1.0687. With stepped
    // gain the result snaps to quarter decibels: 1.13 goes to 1.25, and -0.125, halfway between
    // two steps, goes away from zero to -0.25. Moving up 400 px asks for almost 39 dB and stops at
    // the range's end, 16.
    const Case cases[] = {
        { "10 px right", false, { 10, 0 }, 1068.72f, 0.0f },
        { "31 px up", false, { 0, -31 }, 1000.0f, 3.0f },
        { "1.13 dB, stepped", true, { 0, -1.13f * gainPx }, 1000.0f, 1.25f },
        { "-0.125 dB, stepped", true, { 0, 0.125f * gainPx }, 1000.0f, -0.25f },
        { "far up, stepped", true, { 0, -400 }, 1000.0f, 16.0f },
    };
    for (const auto& c : cases)
    {
        ViewStage stage;
        stage.set ("lmfFreq", 1000.0f);
        stage.set ("lmfGain", 0.0f);
        stage.set ("stepGain", c.stepGain ? 1.0f : 0.0f);
        GestureRecorder freq, gain;
        stage.processor.apvts.getParameter ("lmfFreq")->addListener (&freq);
        stage.processor.apvts.getParameter ("lmfGain")->addListener (&gain);

        const auto from = stage.node (Target::lowMid);
        stage.press (from);
        EXPECT_EQ (stage.view->getDragTarget(), Target::lowMid) << c.name;
        // Several moves within one press show that the gesture stays open between them. Every
        // position is measured from the press, so the final value depends on the last one and not
        // on how many came before.
        for (float f : { 0.3f, 0.7f, 1.0f })
            stage.dragTo (from, from + c.move * f);
        stage.release (from, from + c.move);

        EXPECT_NEAR (stage.get ("lmfFreq"), c.freq, 0.5f) << c.name;
        EXPECT_NEAR (stage.get ("lmfGain"), c.gain, 1e-3f) << c.name;
        EXPECT_NEAR (stage.get ("lmfQ"), 0.5f, 0.01f) << c.name << ": a drag never changes the Q";
        // Both parameters get exactly one gesture, even in the cases where only one of them
        // changes value.
        for (auto* r : { &freq, &gain })
        {
            EXPECT_EQ (r->begins, 1) << c.name;
            EXPECT_EQ (r->ends, 1) << c.name;
        }
        // The recorders are declared after the stage and so are destroyed before it. They have to
        // be unregistered here, or the parameters would keep pointers to dead listeners.
        stage.processor.apvts.getParameter ("lmfFreq")->removeListener (&freq);
        stage.processor.apvts.getParameter ("lmfGain")->removeListener (&gain);
    }

    // Stepped frequencies jump between the band's table entries; the low-pass stops short of Off.
    ViewStage stage;
    stage.set ("stepFreq", 1.0f);
    stage.set ("lmfFreq", 1000.0f);
    auto from = stage.node (Target::lowMid);
    stage.press (from);
    // Twenty pixels to the left of 1000 Hz is about 876 Hz, which snaps to the table's 820.
    stage.dragTo (from, from + juce::Point<float> (-20, 0));
    stage.release (from, from + juce::Point<float> (-20, 0));
    EXPECT_NEAR (stage.get ("lmfFreq"), 820.0f, 0.01f);

    stage.set ("stepFreq", 0.0f);
    stage.set ("lpfStep", 12000.0f);
    from = stage.node (Target::lowPass);
    stage.press (from);
    // 300 px to the right of 12 kHz would be far above 20 kHz, beyond the plot itself. The value
    // has to stop at 20000 and the band has to keep a real frequency, because NaN marks a filter
    // that is off.
    stage.dragTo (from, from + juce::Point<float> (300, 0));
    stage.release (from, from + juce::Point<float> (300, 0));
    EXPECT_NEAR (stage.get ("lpfStep"), 20000.0f, 0.05f);
    EXPECT_FALSE (std::isnan (stage.view->bandFreqHz (Target::lowPass)));
}

TEST (EQFreqView, NodesAreHitWithinTheWindowScaledRadius)
{
    struct Case
    {
        int width;
        float distance;
        bool hits;
    };
    // The radius is 14.4 px times width / 1100, giving 14.4, 10.8 and 28.8 px for the three
    // widths. The height stays at 400 throughout, so the pairs also show that the width alone sets
    // the radius. Each pair brackets its limit closely.
    for (const auto& c : { Case { 1100, 14.0f, true }, Case { 1100, 15.0f, false }, Case { 825, 10.7f, true },
                           Case { 825, 11.0f, false }, Case { 2200, 28.7f, true }, Case { 2200, 29.0f, false } })
    {
        ViewStage stage (c.width, 400);
        stage.set ("lmfFreq", 330.0f);
        // (0.6, 0.8) has length 1, so the offset is exactly the stated distance in a slanted
        // direction. A square hit area would accept 15 px here, as the offset is only 9 by 12.
        const auto hit = stage.view->nodeAt (stage.node (Target::lowMid) + juce::Point<float> (0.6f, 0.8f) * c.distance);
        EXPECT_EQ (hit.target == Target::lowMid, c.hits) << c.width << " wide, " << c.distance << " px";
    }

    // Off cut filters have no node; nodes that overlap go to the higher band.
    ViewStage stage;
    EXPECT_TRUE (std::isnan (stage.view->bandFreqHz (Target::highPass)));
    EXPECT_TRUE (std::isnan (stage.view->bandFreqHz (Target::lowPass)));
    // 36 Hz and 33 Hz lie about 13 px apart, inside the hit radius of 14.4. The point tested is
    // the high-pass node's own centre, so the low shelf wins by band order and not by being
    // nearer.
    stage.set ("hpfStep", 36.0f);
    stage.set ("lfStep", 33.0f);
    EXPECT_EQ (stage.view->nodeAt (stage.node (Target::highPass)).target, Target::lowShelf);
}

TEST (EQFreqView, TheWheelSetsTheQOfReachableNodes)
{
    struct Case
    {
        const char* name;
        Target target;
        bool digitalQ, muted, editWhileBypassed;
        float expectedQ;
    };
    // A low-mid node always answers to the wheel unless it is muted, a low shelf only with
    // "digitalQ" on. Where the wheel is refused, the Q must keep its starting value of 0.5.
    const Case cases[] = {
        { "low-mid", Target::lowMid, false, false, false, 0.55f },
        { "low shelf without digital Q", Target::lowShelf, false, false, false, 0.5f },
        { "low shelf with digital Q", Target::lowShelf, true, false, false, 0.55f },
        { "muted low-mid", Target::lowMid, false, true, false, 0.5f },
        { "muted low-mid, edit while bypassed", Target::lowMid, false, true, true, 0.55f },
    };
    for (const auto& c : cases)
    {
        ViewStage stage;
        const char* qId = c.target == Target::lowMid ? "lmfQ" : "lfQ";
        stage.set ("digitalQ", c.digitalQ ? 1.0f : 0.0f);
        stage.set (qId, 0.5f);
        // The two bands are put about 276 px apart, so the wheel cannot reach the wrong node.
        stage.set ("lfStep", 160.0f);
        stage.set ("lmfFreq", 1000.0f);
        stage.processor.editWhileBypassed.store (c.editWhileBypassed);
        if (c.muted)
            stage.press (stage.node (c.target), uitest::rightButton);
        // The position is read after the mute, so the wheel event goes to where the node is at
        // that moment.
        const auto at = stage.node (c.target);
        stage.view->mouseWheelMove (uitest::mouseAt (*stage.view, at, {}, at), uitest::wheelStep (0.1f));
        EXPECT_NEAR (stage.get (qId), c.expectedQ, 1e-4f) << c.name;
    }
}

TEST (EQFreqView, RightClickMutesANodeAndAMutedNodeStaysPut)
{
    ViewStage stage;
    stage.set ("lmfFreq", 1000.0f);
    stage.set ("lmfGain", 6.0f);
    stage.settle();
    int toggles = 0;
    stage.view->onBypassToggled = [&] { ++toggles; };
    // The curve's frequencies are in ascending order, as the binary search requires. It finds the
    // first curve point at or above 1000 Hz, where the low-mid boost peaks.
    const auto peakIndex = [&] {
        const auto* f = stage.view->curveFrequencies();
        return (int) (std::lower_bound (f, f + EQFreqView::numCurvePoints, 1000.0f) - f);
    }();
    EXPECT_GT (stage.view->responseCurve()[peakIndex], 5.0f);

    const auto node = stage.node (Target::lowMid);
    stage.press (node, uitest::ctrlLeftButton);
    EXPECT_TRUE (stage.processor.muteFlags[LumoraProcessor::muteLmfGainA].load());
    EXPECT_EQ (toggles, 1);
    // There is no settle() between the click and this reading, so the toggle itself must recompute
    // the curve.
    EXPECT_NEAR (stage.view->responseCurve()[peakIndex], 0.0f, 0.2f) << "the curve follows the mute at once";

    const auto to = node + juce::Point<float> (40, -40);
    // The same drag is made twice, first while the node is locked by the mute and then with
    // editing allowed, so only the flag can explain the different outcome.
    stage.press (node);
    stage.dragTo (node, to);
    stage.release (node, to);
    EXPECT_NEAR (stage.get ("lmfFreq"), 1000.0f, 1e-3f);
    EXPECT_NEAR (stage.get ("lmfGain"), 6.0f, 1e-4f);

    stage.processor.editWhileBypassed.store (true);
    stage.press (node);
    stage.dragTo (node, to);
    stage.release (node, to);
    EXPECT_GT (stage.get ("lmfFreq"), 1000.0f) << "edit while bypassed lets a muted node move";

    // The node has moved to a higher frequency, so its position is looked up again before the
    // click that unmutes it.
    stage.press (stage.node (Target::lowMid), uitest::rightButton);
    EXPECT_FALSE (stage.processor.muteFlags[LumoraProcessor::muteLmfGainA].load());
    EXPECT_EQ (toggles, 2);

    // Unlinked with channel B shown, the node belongs to channel B.
    stage.set ("stereoLink", 0.0f);
    stage.view->setEqDisplay (1, false);
    stage.set ("lmfFreqB", 500.0f);
    const auto nodeB = stage.node (Target::lowMid);
    stage.press (nodeB, uitest::rightButton);
    EXPECT_TRUE (stage.processor.muteFlags[LumoraProcessor::muteLmfGainB].load());
    // Channel A's mute was cleared above, so a set flag here could only come from the click on
    // channel B's node.
    EXPECT_FALSE (stage.processor.muteFlags[LumoraProcessor::muteLmfGainA].load());
}

TEST (EQFreqView, UnlinkedChannelsShowTheEditedOneAndTheOtherFaded)
{
    ViewStage stage;
    stage.set ("stereoLink", 0.0f);
    stage.set ("lmfGainB", 6.0f);
    stage.settle();
    auto& view = *stage.view;
    const auto* f = view.curveFrequencies();
    const int at330 = (int) (std::lower_bound (f, f + EQFreqView::numCurvePoints, 330.0f) - f);

    // The boost shows in the curve of channel B, whichever role that curve has.
    struct Case
    {
        int channel;
        bool boostShown;
        const char* gainId;
    };
    for (const auto& c : { Case { 0, false, "lmfGain" }, Case { 1, true, "lmfGainB" } })
    {
        view.setEqDisplay (c.channel, false);
        // The edited channel is always in responseCurve() and the other in otherResponseCurve().
        // Only channel B is boosted, so with channel A shown the boost has to be in the second
        // curve, and with channel B shown in the first.
        const float boosted = c.boostShown ? view.responseCurve()[at330] : view.otherResponseCurve()[at330];
        const float flat = c.boostShown ? view.otherResponseCurve()[at330] : view.responseCurve()[at330];
        EXPECT_GT (boosted, 4.5f) << "channel " << c.channel;
        EXPECT_NEAR (flat, 0.0f, 0.1f) << "channel " << c.channel;
        EXPECT_STREQ (view.bandGainId (EQFreqView::lowMid), c.gainId);
        EXPECT_NEAR (view.bandNodeDb (EQFreqView::lowMid), c.boostShown ? 6.0f : 0.0f, 1e-4f);
    }
    // The channel argument is still 1, but the linked flag overrides it.
    view.setEqDisplay (1, true);
    EXPECT_STREQ (view.bandGainId (EQFreqView::lowMid), "lmfGain") << "linked, channel A's parameters lead";
}

TEST (EQFreqView, DoubleClickResetsABandUnlessThePressBeforeWasADrag)
{
    ViewStage stage;
    stage.set ("digitalQ", 1.0f);
    stage.set ("hmfFreq", 1500.0f);
    stage.set ("hmfGain", -5.0f);
    stage.set ("hmfQ", 1.0f);
    auto node = stage.node (Target::highMid);
    stage.press (node);
    stage.release (node, node);
    // The final argument is the click count. A plain click comes first, as with a real mouse, and
    // the press that counts as the second click does the reset without starting a drag.
    stage.press (node, uitest::leftButton, 2);
    EXPECT_NEAR (stage.get ("hmfFreq"), 3900.0f, 0.01f);
    EXPECT_NEAR (stage.get ("hmfGain"), 0.0f, 0.01f);
    EXPECT_NE (stage.get ("hmfQ"), 1.0f);
    EXPECT_EQ (stage.view->getDragTarget(), Target::none);

    stage.set ("hmfGain", -5.0f);
    node = stage.node (Target::highMid);
    const auto to = node + juce::Point<float> (0, -20);
    stage.press (node);
    stage.dragTo (node, to);
    stage.release (node, to);
    const float dragged = stage.get ("hmfGain");
    // The press is made where the drag left the node. Two quick drags in a row can arrive with a
    // click count of 2, and resetting the band then would throw away the edit just made.
    stage.press (to, uitest::leftButton, 2);
    EXPECT_EQ (stage.view->getDragTarget(), Target::highMid) << "a double click after a drag starts a new drag";
    // Exact equality is intended: a press without movement must not write the gain at all.
    EXPECT_EQ (stage.get ("hmfGain"), dragged);
    stage.release (to, to);
}

TEST (EQFreqView, TheEditLabelSwitchesChannelsButANodeOverItWins)
{
    ViewStage stage;
    stage.view->setFftChannelContext (false, false, false, 0);
    stage.set ("stereoLink", 0.0f);
    // At 15 kHz and +16 dB the node is near (1047, 29), in the plot's top right corner, where the
    // label is.
    stage.set ("hfStep", 15000.0f);
    stage.set ("hfGain", 16.0f);
    stage.render();
    int clicks = 0;
    stage.view->onEditTargetClicked = [&] { ++clicks; };

    const auto label = stage.view->getEditLabelRect();
    const auto node = stage.node (Target::highShelf);
    ASSERT_TRUE (label.expanded (9.0f).contains (node)) << "the node sits on the label";

    stage.press (node);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (stage.view->getDragTarget(), Target::highShelf);
    stage.release (node, node);

    // At 0 dB the node drops to the middle row, which leaves the label free to take the same
    // press.
    stage.set ("hfGain", 0.0f);
    stage.press (label.getCentre());
    EXPECT_EQ (clicks, 1);

    stage.view->setFftChannelContext (false, false, true, 0);
    stage.press (label.getCentre());
    EXPECT_EQ (clicks, 1) << "linked channels have nothing to switch";
}

TEST (EQFreqView, EveryCursorIsOneTheWindowSystemDraws)
{
    ViewStage stage;
    stage.view->setFftChannelContext (false, false, false, 0);
    stage.set ("stereoLink", 0.0f);
    const auto node = stage.node (Target::lowMid);
    const auto to = node + juce::Point<float> (15, -20);
    const auto move = [&stage] (juce::Point<float> at)
    { stage.view->mouseMove (uitest::mouseAt (*stage.view, at, juce::ModifierKeys(), at)); };

    // The steps run in order on one view, and each starts from the state the one before left
    // behind: the release needs the press, and the later clicks go to the place the node was
    // dragged to.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "hover a node", [&] { move (node); } },
        { "press a node", [&] { stage.press (node); } },
        { "drag it", [&] { stage.dragTo (node, to); } },
        { "release it", [&] { stage.release (node, to); } },
        { "press it again", [&] { stage.press (to); } },
        { "release without moving", [&] { stage.release (to, to); } },
        { "right-click it", [&] { stage.press (to, uitest::rightButton); } },
        { "double-click it", [&] { stage.press (to, uitest::leftButton, 2); } },
        { "hover the edit label", [&] { move (stage.view->getEditLabelRect().getCentre()); } },
        { "hover empty space", [&] { move ({ 5.0f, 5.0f }); } },
        { "leave", [&] { stage.view->mouseExit (uitest::mouseAt (*stage.view, { -5.0f, -5.0f }, {}, { -5.0f, -5.0f })); } },
    };
    for (const auto& [name, step] : steps)
    {
        step();
        EXPECT_TRUE (uitest::drawnByTheWindowSystem (stage.view->getMouseCursor())) << name;
    }
}

TEST (EQFreqView, HostAutomationFromAnotherThreadNeitherAllocatesNorLocks)
{
    ViewStage stage;
    const int before = stage.view->getCurveUpdates();
    // Starting at -1 makes sure that zeros can come only from the thread's own counts.
    long allocations = -1, locks = -1;
    // The string is built before the thread starts, since constructing it from text may allocate
    // and would be charged to parameterChanged().
    const juce::String id ("lmfGain");
    std::thread automation ([&] {
        velkon::test::ScopedAllocationCounter a;
        velkon::test::ScopedLockCounter l;
        for (int i = 0; i < 100; ++i)
            stage.view->parameterChanged (id, 0.5f);
        allocations = a.count();
        locks = l.count();
    });
    // The join has to come before the counts are read. It makes the thread's writes visible here
    // and rules out a data race.
    automation.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);

    // The view's poll picks the changes up on the message thread.
    ASSERT_TRUE (pumpUntil ([&] { return stage.view->getCurveUpdates() > before && ! stage.view->isUpdatePending(); }));
    ASSERT_TRUE (drainPostedCalls());
    EXPECT_EQ (stage.view->getCurveUpdates(), before + 1) << "the hundred changes make one update";

    // Through the whole parameter path the view adds nothing to what the processor itself costs.
    const auto automate = [] (LumoraProcessor& p, const juce::String& paramId, float value) {
        auto* param = p.apvts.getParameter (paramId);
        long counts[2] {};
        // The counters live inside the new thread's function, so the cost of creating the thread
        // stays out of the figures.
        std::thread thread ([&] {
            velkon::test::ScopedAllocationCounter a;
            velkon::test::ScopedLockCounter l;
            param->setValueNotifyingHost (param->convertTo0to1 (value));
            counts[0] = a.count();
            counts[1] = l.count();
        });
        thread.join();
        return std::make_pair (counts[0], counts[1]);
    };
    LumoraProcessor withoutView;
    // Calls left over from constructing the processor are run first, so that both processors start
    // the comparison from rest.
    ASSERT_TRUE (drainPostedCalls());
    // The counts need not be zero, as the processor may have costs of its own. They only have to
    // be equal with and without a view attached.
    for (const auto& [paramId, value] : { std::pair<const char*, float> { "digitalQ", 1.0f }, { "lmfGain", 4.0f },
                                          { "hpfStepB", 105.0f } })
        EXPECT_EQ (automate (stage.processor, paramId, value), automate (withoutView, paramId, value)) << paramId;
    stage.settle();

    // The curves follow a change made on the audio thread once the message thread has caught up.
    auto* gain = stage.processor.apvts.getParameter ("lmfGain");
    std::thread host ([&] { gain->setValueNotifyingHost (gain->convertTo0to1 (9.0f)); });
    host.join();
    stage.settle();
    stage.settle();
    const auto* f = stage.view->curveFrequencies();
    const int at330 = (int) (std::lower_bound (f, f + EQFreqView::numCurvePoints, 330.0f) - f);
    EXPECT_GT (stage.view->responseCurve()[at330], 7.0f);
}

} // namespace eqviewtest
