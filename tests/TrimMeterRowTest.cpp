// The trim and meter row: its layout on the design grid, the Unity cycle and "Unity > Clip"
// against the parameters, the calibration offset on the button, and the level readouts.
#include "PanelTestSupport.h"

#include "ui/controls/HelpTexts.h"
#include "ui/editor/TrimMeterRow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace paneltest;
using velkon::TrimMeterRow;
using R = juce::Rectangle<int>;

namespace
{
using Stage = PanelStage<TrimMeterRow>;

// Folds two parameters into the button's three states: 0 is off, 1 "Unity", 2 "Ref Cal". refCal is
// looked at first, so with both parameters on the result is 2.
int unityState (const LumoraProcessor& p)
{
    return lumora_test::param (p, "refCal") > 0.5f ? 2 : (lumora_test::param (p, "unityGain") > 0.5f ? 1 : 0);
}

// Index 0 is the left channel and 1 the right. The values go straight into the processor's meter
// pair, so a test decides exactly what the row reads at its next update.
void setMeter (LumoraProcessor::MeterPair& m, float rmsL, float rmsR, float peakL, float peakR)
{
    m.rmsDb[0] = rmsL;
    m.rmsDb[1] = rmsR;
    m.peakDb[0] = peakL;
    m.peakDb[1] = peakR;
}
} // namespace

TEST (TrimMeterRow, LaysOutOnTheDesignGrid)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    // The outer controls mirror each other about the middle of the 1100 wide row: the input knob
    // starts at 20, the output knob ends at 1012 + 68 = 1080, which is 20 from the right edge. The
    // labels (96 to 132 and 968 to 1004) and the readouts (88 to 140 and 960 to 1012) pair up the
    // same way.
    EXPECT_EQ (row.inputTrim().getBounds(), R (20, 5, 68, 68));
    EXPECT_EQ (row.outputTrim().getBounds(), R (1012, 5, 68, 68));
    EXPECT_EQ (row.inputLabel().getBounds(), R (96, 20, 36, 18));
    EXPECT_EQ (row.outputLabel().getBounds(), R (968, 20, 36, 18));
    EXPECT_EQ (row.inputLevelReadout().getBounds(), R (88, 40, 52, 16));
    EXPECT_EQ (row.outputLevelReadout().getBounds(), R (960, 40, 52, 16));
    for (auto* meter : { &row.inputMeter(), &row.outputMeter() })
    {
        EXPECT_EQ (meter->getY(), 8);
        EXPECT_EQ (meter->getHeight(), 64);
    }
    EXPECT_EQ (row.inputMeter().getX(), 136);
    EXPECT_EQ (row.outputMeter().getRight(), 964);

    // The two buttons sit centred between the meters, 18 apart from each, one above the other.
    const auto unity = row.unity().getBounds(), clip = row.unityToClip().getBounds();
    EXPECT_EQ (unity.getHeight(), 28);
    EXPECT_EQ (clip.getY(), unity.getBottom() + 6);
    // The button's width is not pinned here. The inner edges of both meters are checked against
    // the button instead, so a wider button has to make the meters narrower while their outer
    // edges stay at 136 and 964.
    EXPECT_EQ (unity.getX(), (1100 - unity.getWidth()) / 2);
    EXPECT_EQ (row.inputMeter().getRight(), unity.getX() - 18);
    EXPECT_EQ (row.outputMeter().getX(), unity.getRight() + 18);
    EXPECT_EQ (row.inputTrim().getTextBoxPosition(), juce::Slider::NoTextBox);

    // 75 %: every length rounds on its own, halves to even.
    stage.resize (825, 60);
    // 20, 68 and 1012 scale to the whole numbers 15, 51 and 759; only y needs rounding, 5 * 0.75 =
    // 3.75 to 4.
    EXPECT_EQ (row.inputTrim().getBounds(), R (15, 4, 51, 51));
    EXPECT_EQ (row.outputTrim().getBounds(), R (759, 4, 51, 51));
}

TEST (TrimMeterRow, UnityButtonCyclesThroughTheParameters)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    auto& p = stage.processor;
    const auto centre = row.unity().getLocalBounds().getCentre().toFloat();

    struct Step
    {
        juce::ModifierKeys mods;
        int expected;
    };
    // The steps depend on their order, as each starts in the state the one before left. Left
    // clicks go 0, 1, 2, 0; a right click goes backwards, 0 to 2 and later 1 to 0; Ctrl with the
    // left button counts as a right click, 2 to 1.
    const Step steps[] { { uitest::leftButton, 1 },  { uitest::leftButton, 2 },     { uitest::leftButton, 0 },
                        { uitest::rightButton, 2 }, { uitest::ctrlLeftButton, 1 }, { uitest::rightButton, 0 } };
    for (const auto& step : steps)
    {
        // Read before the click, because the failure message needs the state the step came from.
        const int before = unityState (p);
        // "Unity > Clip" is on before every step, so stepping to off shows it being cleared.
        lumora_test::setParam (p, "unityToClip", 1.0f);
        uitest::click (row.unity(), centre, step.mods);
        EXPECT_EQ (unityState (p), step.expected) << "from " << before;
        // Only the step to off clears "Unity > Clip"; going between "Unity" and "Ref Cal" leaves
        // it on.
        EXPECT_EQ (lumora_test::param (p, "unityToClip") > 0.5f, step.expected != 0) << "to " << step.expected;
        EXPECT_EQ (row.unity().getToggleState(), step.expected != 0);
        EXPECT_EQ (row.unity().getButtonText(), step.expected == 2 ? "Ref Cal" : "Unity");
        EXPECT_EQ (row.unity().findColour (juce::TextButton::buttonOnColourId),
                   juce::Colour (step.expected == 2 ? 0xffda2c35 : 0xfff6d516));
    }

    // Each write is one host gesture.
    GestureRecorder gestures (*p.apvts.getParameter ("refCal"));
    // The steps above end in state 0, so this right click goes to 2 and has to switch refCal on.
    // The recorder was made after those steps and counts this click alone.
    uitest::click (row.unity(), centre, uitest::rightButton);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (TrimMeterRow, RefCalShowsTheCalibrationOffset)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    auto& p = stage.processor;

    struct Case
    {
        float offset;
        const char* text;
    };
    // The offset has one decimal and an explicit sign. 0.04 would round to 0.0, and then the
    // brackets are left out altogether.
    for (const auto& c : { Case { -36.0f, "Ref Cal (-36.0)" }, Case { 0.04f, "Ref Cal" }, Case { 2.5f, "Ref Cal (+2.5)" },
                           Case { -1.0f, "Ref Cal (-1.0)" } })
    {
        // Switching off first makes the later switch to on a real change in each round. The offset
        // is set in between, so the text that follows the switch must already show it.
        lumora_test::setParam (p, "refCal", 0.0f);
        p.refCalInDb = c.offset;
        lumora_test::setParam (p, "refCal", 1.0f);
        EXPECT_EQ (row.unity().getButtonText(), c.text);
    }

    // A calibration that finishes while "Ref Cal" is on shows up through the row's own timer.
    p.refCalInDb = -12.3f;
    // No parameter changes here, refCal is still on from the last case, so the message loop has to
    // run for the timer to replace "Ref Cal (-1.0)".
    EXPECT_TRUE (pumpUntil ([&row] { return row.unity().getButtonText() == "Ref Cal (-12.3)"; }))
        << row.unity().getButtonText();
}

TEST (TrimMeterRow, UnityToClipAlsoSwitchesUnityGainOn)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    auto& p = stage.processor;
    const auto centre = row.unityToClip().getLocalBounds().getCentre().toFloat();
    // Unity gain must be off at the start, or finding it on after the click would prove nothing.
    ASSERT_EQ (unityState (p), 0);

    uitest::click (row.unityToClip(), centre);
    EXPECT_GT (lumora_test::param (p, "unityToClip"), 0.5f);
    EXPECT_GT (lumora_test::param (p, "unityGain"), 0.5f);
    EXPECT_TRUE (p.unityToClipUserToggle.load());
    EXPECT_TRUE (row.unityToClip().getToggleState());
    EXPECT_TRUE (row.unity().getToggleState());

    uitest::click (row.unityToClip(), centre);
    EXPECT_LT (lumora_test::param (p, "unityToClip"), 0.5f);
    EXPECT_GT (lumora_test::param (p, "unityGain"), 0.5f) << "switching it off leaves unity gain on";
    EXPECT_FALSE (row.unityToClip().getToggleState());
}

TEST (TrimMeterRow, TrimKnobAndReadoutTexts)
{
    Stage stage (1100, 80);
    auto& knob = stage.panel->inputTrim();
    struct Trim
    {
        double value;
        const char* text;
    };
    // -0.04 rounds to zero and must not come out as "-0.0"; a plus sign appears only above zero.
    for (const auto& c : { Trim { -0.04, "0.0 dB" }, Trim { 6.0, "+6.0 dB" }, Trim { -3.5, "-3.5 dB" } })
        EXPECT_EQ (knob.getTextFromValue (c.value), c.text) << c.value;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Readout
    {
        float dB;
        const char* text;
    };
    // Readouts are limited to -80 to +24 and carry no unit. -79.96 gets to "-80.0" by rounding,
    // -200 by the lower limit, and NaN is shown as that limit too.
    for (const auto& c : { Readout { -79.96f, "-80.0" }, Readout { -200.0f, "-80.0" }, Readout { nan, "-80.0" },
                           Readout { 30.0f, "+24.0" }, Readout { 0.0f, "0.0" }, Readout { 3.2f, "+3.2" },
                           Readout { -12.0f, "-12.0" } })
        EXPECT_EQ (TrimMeterRow::readoutText (c.dB), c.text) << c.dB;
}

TEST (TrimMeterRow, ReadoutsSmoothLevelsShowPeaksAtOnceAndShakeOffNaN)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    auto& p = stage.processor;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Level mode: 91.7 % of the gap closes per tick, from the louder channel.
    setMeter (p.inputMeter, -20.0f, -10.0f, -3.0f, -1.0f);
    // The updates are called by hand and the message loop is not run between them, so the number
    // of ticks is exact. From -80 towards -10 the gap is 70; one tick leaves 8.3 % of it, 5.81,
    // hence -15.8. Four more ticks leave less than 0.001.
    row.updateMeters();
    row.updateNumberLabels();
    EXPECT_EQ (row.inputLevelReadout().getText(), "-15.8");
    for (int i = 0; i < 4; ++i)
        row.updateMeters();
    row.updateNumberLabels();
    EXPECT_EQ (row.inputLevelReadout().getText(), "-10.0");

    // One NaN from the meter reads as silence for that tick and is forgotten afterwards.
    setMeter (p.inputMeter, nan, nan, nan, nan);
    // A NaN that got into the smoothed value would stay there, since each later tick computes from
    // the previous result. The readout would then stick at "-80.0" instead of returning to -10.0.
    row.updateMeters();
    setMeter (p.inputMeter, -10.0f, -10.0f, -3.0f, -1.0f);
    for (int i = 0; i < 6; ++i)
        row.updateMeters();
    row.updateNumberLabels();
    EXPECT_EQ (row.inputLevelReadout().getText(), "-10.0");

    // Peak mode shows the louder held peak at once; the meters switch with it.
    row.setMeterMode (true);
    // No label update is called in between: changing the mode has to refresh the text by itself.
    EXPECT_EQ (row.inputLevelReadout().getText(), "-1.0");
    EXPECT_EQ (row.inputMeter().mode, 1);
    EXPECT_EQ (row.outputMeter().mode, 1);
    setMeter (p.outputMeter, -80.0f, -80.0f, nan, -6.5f);
    // updateMeters() is left out on purpose of the check: a peak reaches the text without
    // smoothing. The NaN in the left channel must not hide the -6.5 in the right one.
    row.updateNumberLabels();
    EXPECT_EQ (row.outputLevelReadout().getText(), "-6.5");
    row.setMeterMode (false);
    EXPECT_EQ (row.inputMeter().mode, 0);
}

TEST (TrimMeterRow, HelpTargets)
{
    Stage stage (1100, 80);
    auto& row = *stage.panel;
    velkon::HelpTargetMap targets;
    row.registerHelpTargets (targets);
    const auto& table = HelpTexts::get();

    const std::pair<juce::Component*, const char*> expected[] { { &row.inputTrim(), "inputTrim" },
                                                                { &row.outputTrim(), "outputTrim" },
                                                                { &row.unity(), "unityGain" },
                                                                { &row.unityToClip(), "unityToClip" } };
    // The size check catches a target registered beyond those listed, which the loop below would
    // not notice.
    EXPECT_EQ (targets.size(), std::size (expected));
    for (const auto& [component, key] : expected)
    {
        // Ends the test with the key's name before at() is asked for an entry that does not exist.
        ASSERT_NE (table.find (key), table.end()) << key;
        EXPECT_EQ (targets[component], table.at (key)) << key;
    }
}
