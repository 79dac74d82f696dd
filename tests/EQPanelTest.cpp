// The EQ knob panel's channel logic and controls: re-binding to the "B" twins, link save and
// restore, a link change during a drag, texts and typed values, the step and digital switches,
// mutes, mono, and the editor's knobs driving the sound.
#include "EditorTestSupport.h"
#include "PanelTestSupport.h"
#include "ToneMeasure.h"

#include "ui/controls/HelpTexts.h"
#include "ui/editor/EQPanel.h"
#include "ui/editor/MicLinePanel.h"

#include <gtest/gtest.h>

using namespace paneltest;
using lumora_test::param;
using lumora_test::setParam;
using velkon::EQPanel;

namespace
{
using Stage = PanelStage<EQPanel>;

// The cast gives null for a knob without a parameter as well as for a parameter without an ID.
// Both end up as an empty string, so a comparison fails with a readable message instead of
// crashing.
juce::String boundId (const velkon::KnobComponent& knob)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (knob.parameter);
    return withId != nullptr ? withId->paramID : juce::String();
}

juce::Point<float> centreOf (const juce::Component& c)
{
    // Local bounds are used because the mouse events are expressed in the component's own
    // coordinates, not its parent's.
    return c.getLocalBounds().getCentre().toFloat();
}

// Evaluates the filters the processor has designed for one channel at a single frequency. No audio
// is run, so a test can see at once whether a band was designed anew.
float responseDb (const LumoraProcessor& p, int channel, float hz)
{
    return velkon::CookbookEQ::evalResponseDb (p.eq.snapshotResponse (channel), hz);
}
} // namespace

// Walks one panel through the whole cycle: linked, unlinked on channel B, linked again, and
// unlinked once more. Later steps depend on earlier ones, above all on channel B being the edited
// channel when the link is switched on.
TEST (EQPanelChannels, LinkSavesTheEditedChannelAndUnlinkRestoresIt)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    std::vector<int> reported;
    // Records each reported channel in order, so the end of the test can check both the trip to
    // channel A and the return to B.
    panel.onActiveChannelChanged = [&] (int channel) { reported.push_back (channel); };

    ASSERT_TRUE (panel.isStereoLinked());
    panel.setActiveEqChannel (1);
    EXPECT_EQ (panel.activeChannel, 0) << "a linked panel edits channel A only";
    EXPECT_FALSE (panel.rightChannel().isEnabled());

    setParam (p, "stereoLink", 0.0f);
    EXPECT_TRUE (panel.rightChannel().isEnabled());
    uitest::click (panel.rightChannel(), centreOf (panel.rightChannel()));
    EXPECT_EQ (panel.activeChannel, 1);
    EXPECT_TRUE (panel.rightChannel().getToggleState());
    EXPECT_FALSE (panel.leftChannel().getToggleState());
    // Each knob must move to its twin, whose ID is the channel A name with a "B" added, as in
    // "lmfGain" and "lmfGainB".
    for (int k = 0; k < EQPanel::numKnobs; ++k)
        EXPECT_EQ (boundId (panel.knob ((EQPanel::Knob) k)), juce::String (EQPanel::knobParameterId ((EQPanel::Knob) k)) + "B");

    // The B knobs show and write the B parameters.
    setParam (p, "lmfGainB", 4.5f);
    EXPECT_DOUBLE_EQ (panel.knob (EQPanel::lmfGain).getValue(), 4.5);
    // Twelve notches down at a quarter decibel each make -3 dB. Channel A's gain has to stay at 0,
    // which shows that the knob let go of its former parameter.
    wheelNotches (panel.knob (EQPanel::lfGain), -12);
    EXPECT_FLOAT_EQ (param (p, "lfGainB"), -3.0f);
    EXPECT_FLOAT_EQ (param (p, "lfGain"), 0.0f);
    // "Eq In" follows the channel too.
    uitest::click (panel.eqIn(), centreOf (panel.eqIn()));
    EXPECT_LT (param (p, "eqOnB"), 0.5f);
    EXPECT_GT (param (p, "eqOn"), 0.5f);

    // Linking while channel B is edited brings the panel back to channel A, but the panel must
    // remember B for the next unlinking.
    uitest::click (panel.stereoLink(), centreOf (panel.stereoLink()));
    ASSERT_TRUE (panel.isStereoLinked());
    EXPECT_EQ (panel.activeChannel, 0);
    EXPECT_EQ (boundId (panel.knob (EQPanel::lmfGain)), "lmfGain");
    EXPECT_FALSE (panel.leftChannel().isEnabled());
    EXPECT_FALSE (panel.rightChannel().getToggleState());

    setParam (p, "stereoLink", 0.0f);
    EXPECT_EQ (panel.activeChannel, 1) << "unlinking returns to channel B";
    EXPECT_EQ (boundId (panel.knob (EQPanel::lmfGain)), "lmfGainB");
    EXPECT_TRUE (panel.rightChannel().getToggleState());
    // The last report has to be channel B, from the second unlinking. A 0 somewhere in the list
    // shows that linking reported the move to channel A too.
    ASSERT_FALSE (reported.empty());
    EXPECT_EQ (reported.back(), 1);
    EXPECT_NE (std::find (reported.begin(), reported.end(), 0), reported.end());

    // In M/S mode the channel buttons name mid and side.
    setParam (p, "msStereoMode", 1.0f);
    EXPECT_EQ (panel.leftChannel().getButtonText(), "M");
    EXPECT_EQ (panel.rightChannel().getButtonText(), "S");
}

// A knob that changed parameter in mid-drag would leave one gesture open on channel B and start
// writing to channel A. The switch therefore has to wait for the release.
TEST (EQPanelChannels, ALinkChangeDuringADragLandsAfterTheDragInOneGesture)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    setParam (p, "stereoLink", 0.0f);
    panel.setActiveEqChannel (1);
    auto& knob = panel.knob (EQPanel::lmfGain);
    ASSERT_EQ (boundId (knob), "lmfGainB");

    // One recorder sits on each channel's gain: B must see a single complete gesture, and A must
    // see nothing at all.
    GestureRecorder onB (*p.apvts.getParameter ("lmfGainB")), onA (*p.apvts.getParameter ("lmfGain"));
    const auto at = centreOf (knob);
    knob.mouseDown (knobEvent (knob, at, at));
    // The second point is where the button went down, and it stays the same during the drag.
    // Moving up by 20 px raises the value.
    knob.mouseDrag (knobEvent (knob, at.translated (0, -20), at));

    setParam (p, "stereoLink", 1.0f);   // from the host, in the middle of the drag
    EXPECT_EQ (boundId (knob), "lmfGainB") << "the knob was re-bound under the user's hand";
    EXPECT_EQ (panel.activeChannel, 1);

    // The drag goes on after the link change, to 40 px above the press, and must still reach
    // channel B.
    knob.mouseDrag (knobEvent (knob, at.translated (0, -40), at));
    knob.mouseUp (knobEvent (knob, at.translated (0, -40), at, juce::ModifierKeys()));
    const float dragged = param (p, "lmfGainB");
    EXPECT_GT (dragged, 0.0f);
    EXPECT_EQ (onB.begins, 1);
    EXPECT_EQ (onB.ends, 1);

    // The switch to channel A is looked for only once the posted calls have run, after the mouse
    // has been released.
    drainPostedCalls();
    EXPECT_EQ (panel.activeChannel, 0);
    EXPECT_EQ (boundId (knob), "lmfGain");
    // Neither a value change nor the start of a gesture may reach channel A. Either would show up
    // in the host as an edit that the user never made.
    EXPECT_EQ (onA.changes + onA.begins, 0) << "re-binding wrote to channel A";
    EXPECT_FLOAT_EQ (param (p, "lmfGainB"), dragged);
}

TEST (EQPanelChannels, MonoDisablesTheStereoCluster)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;

    struct Case
    {
        bool linked, mono;
        bool linkEnabled, channelsEnabled;
    };
    // The link button depends on mono alone, while the channel buttons need both stereo and an
    // unlinked pair. The cases share one panel and go from mono back to stereo, so the controls
    // must also come back to life.
    for (const auto& c : { Case { false, true, false, false }, Case { true, true, false, false },
                           Case { true, false, true, false }, Case { false, false, true, true } })
    {
        setParam (p, "stereoLink", c.linked ? 1.0f : 0.0f);
        panel.setMonoMode (c.mono);
        EXPECT_EQ (panel.stereoLink().isEnabled(), c.linkEnabled) << c.linked << c.mono;
        EXPECT_EQ (panel.leftChannel().isEnabled(), c.channelsEnabled) << c.linked << c.mono;
        EXPECT_EQ (panel.rightChannel().isEnabled(), c.channelsEnabled) << c.linked << c.mono;
        EXPECT_EQ (panel.isStereoLinked(), c.linked) << "mono never changes the link";
    }
}

TEST (EQPanelKnobs, ValueTextsFollowTheStepSwitch)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;

    struct Case
    {
        EQPanel::Knob knob;
        bool stepped;
        double value;
        const char* text;
    };
    // Stepped high-shelf frequencies are shown briefly and free ones with three decimals. Gains
    // that round to zero lose their sign, so 0.004 and -0.004 read the same. A high-pass at 0 and
    // a low-pass at 24000 read "Off", while a free high-pass value of 2 is shown as 5 Hz.
    const Case cases[] {
        { EQPanel::hfFreq, true, 6800, "6.8 kHz" },     { EQPanel::hfFreq, false, 6800, "6.800 kHz" },
        { EQPanel::hfFreq, true, 10000, "10 kHz" },      { EQPanel::hfFreq, true, 4700, "4.7 kHz" },
        { EQPanel::lfGain, true, 0.004, "0.00 dB" },     { EQPanel::lfGain, true, -0.004, "0.00 dB" },
        { EQPanel::hmfGain, true, 1.25, "+1.25 dB" },    { EQPanel::hfGain, true, -3.5, "-3.50 dB" },
        { EQPanel::hpf, true, 0, "Off" },                { EQPanel::hpf, true, 36, "36 Hz" },
        { EQPanel::hpf, false, 2, "5 Hz" },              { EQPanel::lfFreq, true, 95.7, "95 Hz" },
        { EQPanel::hmfFreq, true, 18000, "18000 Hz" },   { EQPanel::lmfFreq, false, 1000.4, "1000 Hz" },
        { EQPanel::lfQ, true, 0.49, "0.49" },            { EQPanel::lpf, true, 24000, "Off" },
    };
    for (const auto& c : cases)
    {
        // The switch is set for every case, since the same value can have two texts: 6800 reads
        // "6.8 kHz" stepped and "6.800 kHz" free.
        setParam (p, "stepFreq", c.stepped ? 1.0f : 0.0f);
        EXPECT_EQ (panel.knob (c.knob).getTextFromValue (c.value), c.text)
            << EQPanel::knobParameterId (c.knob) << " " << c.value << (c.stepped ? " stepped" : "");
    }

    // The mid-band Q knobs show their number only with "Digital Q"; the shelf Q knobs are
    // disabled without it.
    setParam (p, "digitalQ", 0.0f);
    EXPECT_EQ (panel.knob (EQPanel::lmfQ).getTextFromValue (0.5), "");
    EXPECT_FALSE (panel.knob (EQPanel::lfQ).isEnabled());
    EXPECT_FALSE (panel.knob (EQPanel::hfQ).isEnabled());
    setParam (p, "digitalQ", 1.0f);
    EXPECT_EQ (panel.knob (EQPanel::hmfQ).getTextFromValue (0.5), "0.50");
    EXPECT_TRUE (panel.knob (EQPanel::lfQ).isEnabled());

    // Texts survive a re-binding, which replaces the slider's own text functions.
    setParam (p, "stereoLink", 0.0f);
    panel.setActiveEqChannel (1);
    // The switch is changed after the knobs have moved to channel B, so the text must follow the
    // current setting and not one captured when the knob was bound.
    setParam (p, "stepFreq", 1.0f);
    EXPECT_EQ (panel.knob (EQPanel::hfFreq).getTextFromValue (6800), "6.8 kHz");
    EXPECT_EQ (panel.knob (EQPanel::lmfGain).getTextFromValue (0.004), "0.00 dB");
}

// Typed frequencies read kilohertz; "off" turns a cut filter off; text that is no number leaves
// the knob where it was (it used to read as 0 and land on the range's end).
TEST (EQPanelKnobs, TypedValuesReadKiloHertzAndOff)
{
    Stage stage (1100, 410);
    // The mic/line panel has a processor of its own. Its cut filter knobs have to accept the same
    // typed words as those of the EQ panel.
    PanelStage<velkon::MicLinePanel> micStage (1100, 230);
    auto& panel = *stage.panel;
    auto& p = stage.processor;

    struct Case
    {
        velkon::KnobComponent& knob;
        LumoraProcessor& processor;
        const char* id;
        float start;
        const char* typed;
        float expected;
    };
    // A bare number is read in the knob's own unit: "4.7" on the high shelf means 4700 Hz, while
    // "95" on the low-mid band means 95 Hz. "off" has a meaning only for the cut filters, 0 for
    // the high-pass and 24000 for the low-pass, so the low shelf keeps its 160 Hz.
    const Case cases[] {
        { panel.knob (EQPanel::lmfFreq), p, "lmfFreq", 330.0f, "1.2k", 1200.0f },
        { panel.knob (EQPanel::hfFreq), p, "hfStep", 6800.0f, "4.7", 4700.0f },
        { panel.knob (EQPanel::hmfFreq), p, "hmfFreq", 3900.0f, "2.2 KHz", 2200.0f },
        { panel.knob (EQPanel::lmfFreq), p, "lmfFreq", 330.0f, "95", 95.0f },
        { panel.knob (EQPanel::hpf), p, "hpfStep", 60.0f, "off", 0.0f },
        { panel.knob (EQPanel::lpf), p, "lpfStep", 8200.0f, "Off", 24000.0f },
        { panel.knob (EQPanel::lfFreq), p, "lfStep", 160.0f, "off", 160.0f },
        { panel.knob (EQPanel::hmfFreq), p, "hmfFreq", 3900.0f, "abc", 3900.0f },
        { panel.knob (EQPanel::lmfGain), p, "lmfGain", 4.0f, "abc", 4.0f },
        { micStage.panel->hpfKnob, micStage.processor, "hpfStep", 60.0f, "OFF", 0.0f },
        { micStage.panel->lpfKnob, micStage.processor, "lpfStep", 8200.0f, "off", 24000.0f },
        { micStage.panel->hpfKnob, micStage.processor, "hpfStep", 60.0f, "abc", 60.0f },
        { micStage.panel->lpfKnob, micStage.processor, "lpfStep", 8200.0f, "x", 8200.0f },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a value inside the range, so a rejected text can be told apart
        // from one that was read as zero and clamped to an end.
        setParam (c.processor, c.id, c.start);
        typeValue (c.knob, c.typed);
        EXPECT_FLOAT_EQ (param (c.processor, c.id), c.expected) << c.id << " '" << c.typed << "'";
    }
}

TEST (EQPanelSwitches, StepModeSwitchesBothAndShowsBothOn)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    auto& master = panel.stepMode();

    // Begins with a mixed state, gain steps off and frequency steps on, because that is where the
    // master switch has to choose a direction.
    setParam (p, "stepGain", 0.0f);
    ASSERT_GT (param (p, "stepFreq"), 0.5f);
    EXPECT_FALSE (master.getToggleState()) << "only one of the two is on";
    // An empty table of step values is how a knob is told to move freely.
    EXPECT_TRUE (panel.knob (EQPanel::lmfGain).stepValues.empty());

    // From a mixed state the first click switches both on, and only a click with both on switches
    // them off.
    uitest::click (master, centreOf (master));
    EXPECT_GT (param (p, "stepFreq"), 0.5f);
    EXPECT_GT (param (p, "stepGain"), 0.5f);
    EXPECT_TRUE (master.getToggleState());
    EXPECT_TRUE (panel.stepGain().getToggleState());
    // From -16 to +16 dB in quarter steps there are 32 / 0.25 + 1 = 129 entries.
    EXPECT_EQ (panel.knob (EQPanel::lmfGain).stepValues.size(), 129u);
    EXPECT_EQ (panel.knob (EQPanel::hmfFreq).stepValues.size(), 19u);

    uitest::click (master, centreOf (master));
    EXPECT_LT (param (p, "stepFreq"), 0.5f);
    EXPECT_LT (param (p, "stepGain"), 0.5f);
    EXPECT_FALSE (master.getToggleState());
    EXPECT_TRUE (panel.knob (EQPanel::hmfFreq).stepValues.empty());

    // With "stepGain" on, one wheel notch moves a gain knob by a quarter dB.
    setParam (p, "stepGain", 1.0f);
    wheelNotches (panel.knob (EQPanel::hfGain), 1);
    EXPECT_FLOAT_EQ (param (p, "hfGain"), 0.25f);
}

// Every wheel event moves a stepped knob one entry, whatever its size: a common Linux notch, a
// slightly larger one and a trackpad's small delta, on the real panels' knobs bound to the real
// parameters, whose snapping ranges would otherwise turn a small move back into the same entry.
TEST (EQPanelKnobs, EveryWheelEventMovesASteppedKnobOneEntry)
{
    Stage eqStage (1100, 410);
    PanelStage<velkon::MicLinePanel> micStage (1100, 230);
    // Each panel is bound to its own processor, so the step switches have to be turned on in both.
    for (auto* p : { &eqStage.processor, &micStage.processor })
    {
        setParam (*p, "stepFreq", 1.0f);
        setParam (*p, "stepGain", 1.0f);
    }
    auto& eq = *eqStage.panel;
    auto& mic = *micStage.panel;

    struct Case
    {
        const char* name;
        velkon::KnobComponent& knob;
        LumoraProcessor& processor;
        const char* id;
        float start, below, above;
    };
    // Each row gives a table entry with its direct neighbours. They are unevenly spaced, as in 56,
    // 95 and 160 Hz, and below the high-pass filter's 36 Hz comes 0, its Off position.
    const Case cases[] {
        { "EQ HPF", eq.knob (EQPanel::hpf), eqStage.processor, "hpfStep", 36.0f, 0.0f, 60.0f },
        { "EQ LF", eq.knob (EQPanel::lfFreq), eqStage.processor, "lfStep", 95.0f, 56.0f, 160.0f },
        { "EQ LMF", eq.knob (EQPanel::lmfFreq), eqStage.processor, "lmfFreq", 330.0f, 270.0f, 390.0f },
        { "EQ HMF", eq.knob (EQPanel::hmfFreq), eqStage.processor, "hmfFreq", 3900.0f, 3300.0f, 4700.0f },
        { "EQ HF", eq.knob (EQPanel::hfFreq), eqStage.processor, "hfStep", 6800.0f, 4700.0f, 10000.0f },
        { "EQ LPF", eq.knob (EQPanel::lpf), eqStage.processor, "lpfStep", 8200.0f, 5600.0f, 12000.0f },
        { "EQ LMF gain", eq.knob (EQPanel::lmfGain), eqStage.processor, "lmfGain", 0.0f, -0.25f, 0.25f },
        { "EQ HF gain", eq.knob (EQPanel::hfGain), eqStage.processor, "hfGain", 3.0f, 2.75f, 3.25f },
        { "mic/line HPF", mic.hpfKnob, micStage.processor, "hpfStep", 36.0f, 0.0f, 60.0f },
        { "mic/line LPF", mic.lpfKnob, micStage.processor, "lpfStep", 8200.0f, 5600.0f, 12000.0f },
    };
    for (const auto& c : cases)
        for (const float delta : { 50.0f / 256.0f, 60.0f / 256.0f, 0.02f })
            for (const float sign : { -1.0f, 1.0f })
            {
                // Going back to the start each time keeps the six moves of a case independent, so
                // an error in one cannot carry over to the next.
                setParam (c.processor, c.id, c.start);
                // The slider itself must show the start value first. Otherwise the wheel would
                // step from a different entry and the result would say nothing.
                ASSERT_FLOAT_EQ ((float) c.knob.getValue(), c.start) << c.name;
                const auto centre = centreOf (c.knob);
                // The sign gives the direction and the size must not matter: 0.02 has to move the
                // knob exactly as far as 60 / 256, about 0.23.
                c.knob.mouseWheelMove (knobEvent (c.knob, centre, centre, juce::ModifierKeys()),
                                       uitest::wheelStep (sign * delta));
                EXPECT_FLOAT_EQ (param (c.processor, c.id), sign > 0.0f ? c.above : c.below)
                    << c.name << " by " << sign * delta;
                // The slider and the parameter have to agree afterwards. A knob that moved on its
                // own and was then snapped back by the parameter's range would be caught here.
                EXPECT_DOUBLE_EQ (c.knob.getValue(), (double) param (c.processor, c.id)) << c.name;
            }
}

TEST (EQPanelSwitches, DigitalModeSwitchesAllThree)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    auto& master = panel.digitalMode();

    // Two of the three are on, so the master shows off, and its click must complete the set and
    // not invert each switch.
    setParam (p, "digitalF", 1.0f);
    setParam (p, "digitalQ", 0.0f);
    setParam (p, "digitalG", 1.0f);
    EXPECT_FALSE (master.getToggleState());
    uitest::click (master, centreOf (master));
    for (const char* id : { "digitalF", "digitalQ", "digitalG" })
        EXPECT_GT (param (p, id), 0.5f) << id;
    EXPECT_TRUE (master.getToggleState());
    // The shelf Q knobs depend on "digitalQ", so the master switch has to reach them as well.
    EXPECT_TRUE (panel.knob (EQPanel::lfQ).isEnabled());

    uitest::click (master, centreOf (master));
    for (const char* id : { "digitalF", "digitalQ", "digitalG" })
        EXPECT_LT (param (p, id), 0.5f) << id;
    EXPECT_FALSE (master.getToggleState());
    EXPECT_FALSE (panel.knob (EQPanel::lfQ).isEnabled());
}

TEST (EQPanelMutes, RightClickMutesTheEditedChannelsBandOnly)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    setParam (p, "stereoLink", 0.0f);
    // Both channels get the same boost at the frequency that is measured, so muting the wrong
    // channel, or both, would show in channel A's response.
    for (const char* id : { "lmfFreq", "lmfFreqB" })
        setParam (p, id, 1000.0f);
    for (const char* id : { "lmfGain", "lmfGainB" })
        setParam (p, id, 8.0f);
    p.prepareToPlay (48000.0, 512);
    // Whatever the preparation left to the processor's work poller is done before the bands are read.
    ASSERT_TRUE (pumpUntil ([&p] { return ! p.engineLoadOutstanding() && p.pendingWork.load() == 0; }));
    // Kept as a reference from before the clicks. Channel A has to match it after every mute.
    const float boostA = responseDb (p, 0, 1000.0f);
    ASSERT_GT (responseDb (p, 1, 1000.0f), 6.0f);
    panel.setActiveEqChannel (1);
    int bypassCalls = 0;
    panel.onBypassChanged = [&] { ++bypassCalls; };

    struct Click
    {
        juce::ModifierKeys mods;
        bool editWhileBypassed;
    };
    // The two cases pair the two ways of making a popup click with the two settings of
    // editWhileBypassed.
    for (const auto& c : { Click { uitest::rightButton, false }, Click { uitest::ctrlLeftButton, true } })
    {
        p.editWhileBypassed = c.editWhileBypassed;
        // The flag is written straight to the processor, so the panel has to be told to update its
        // knobs.
        panel.refreshEqGainBypassUI();
        auto& knob = panel.knob (EQPanel::lmfGain);
        uitest::click (knob, centreOf (knob), c.mods);

        EXPECT_TRUE (p.muteFlags[LumoraProcessor::muteLmfGainB].load());
        EXPECT_FALSE (p.muteFlags[LumoraProcessor::muteLmfGainA].load());
        EXPECT_NEAR (responseDb (p, 1, 1000.0f), 0.0f, 0.05f) << "channel B's band was not re-designed";
        EXPECT_FLOAT_EQ (responseDb (p, 0, 1000.0f), boostA);
        // Without editWhileBypassed a muted knob is disabled outright. With it the knob stays
        // usable and only carries the "visuallyDisabled" property, so exactly one of the two signs
        // marks it as muted.
        EXPECT_EQ (knob.isEnabled(), c.editWhileBypassed);
        EXPECT_EQ ((bool) knob.getProperties()["visuallyDisabled"], c.editWhileBypassed);
        EXPECT_FLOAT_EQ (param (p, "lmfGainB"), 8.0f) << "the click reached the slider";

        // Unmute for the next case, through the same click.
        uitest::click (knob, centreOf (knob), uitest::rightButton);
        EXPECT_FALSE (p.muteFlags[LumoraProcessor::muteLmfGainB].load());
        EXPECT_TRUE (knob.isEnabled());
    }
    // Two cases with one mute and one unmute each make four calls.
    EXPECT_EQ (bypassCalls, 4);
}

// Follows the whole way from a mouse event on the editor's knob to the level of the audio output,
// measured against the same signal before the boost.
TEST (EQPanelSound, TurningTheLmfGainKnobRaisesAOneKilohertzSineBySixDecibels)
{
    editortest::EditorFixture f;
    auto& p = f.processor;
    auto& panel = *f.editor->eqPanel;
    // At 48 kHz a block of 480 samples lasts 10 ms, so every 0.01 s run in the loop below is
    // exactly one block.
    p.prepareToPlay (48000.0, 480);
    // The position is carried on from call to call, so the sine keeps its phase and no jump
    // disturbs the filters between measurements.
    long long pos = 0;
    // Switches go through the road's crossfade, which the message thread completes: here it does
    // its work after every block, as its work poller would between a host's blocks.
    const auto level = [&p, &pos] {
        // Thirty blocks give 300 ms for crossfades and filters to settle before anything is
        // measured.
        for (int k = 0; k < 30; ++k)
        {
            lumora_test::runSine (p, 0.01, 1000.0, 0.1f, 480, pos);
            p.handleAsyncUpdate();
        }
        const auto out = lumora_test::runSine (p, 0.2, 1000.0, 0.1f, 480, pos);
        // Only the second half of the final 0.2 s is used. 4800 samples hold exactly 100 periods
        // of 48 samples, so the tone measurement has no partial period to distort it.
        const int n = 4800;   // the last 100 periods
        return velkon::test::toneAmplitude (out.data() + out.size() - n, n, 1000.0, 48000.0);
    };
    const auto dB = [] (double ratio) { return 20.0 * std::log10 (ratio); };

    // Digital EQ mode: the knobs set the band's exact frequency and gain.
    uitest::click (panel.digitalMode(), centreOf (panel.digitalMode()));
    // One click on the master switch is enough. The assertion makes sure that the mode really is
    // digital, as the exact 6 dB expected below depends on it.
    ASSERT_GT (param (p, "digitalG"), 0.5f);
    typeValue (panel.knob (EQPanel::lmfFreq), "1k");
    ASSERT_FLOAT_EQ (param (p, "lmfFreq"), 1000.0f);
    // The reference is taken with the gain still at 0 dB. Dividing by it removes the rest of the
    // signal path from the result.
    const double flat = level();

    // 24 notches of a quarter dB each.
    ASSERT_GT (param (p, "stepGain"), 0.5f);
    auto& gain = panel.knob (EQPanel::lmfGain);
    // 24 x 0.25 dB = 6 dB, which comes close to doubling the amplitude.
    wheelNotches (gain, 24);
    EXPECT_FLOAT_EQ (param (p, "lmfGain"), 6.0f);
    EXPECT_EQ (gain.getTextFromValue (gain.getValue()), "+6.00 dB");
    EXPECT_NEAR (dB (level() / flat), 6.0, 0.05);

    // The analogue mode follows the measured hardware; the sound still agrees with the response
    // the processor designed for the knob's setting, which the EQ view draws.
    uitest::click (panel.digitalMode(), centreOf (panel.digitalMode()));
    ASSERT_LT (param (p, "digitalG"), 0.5f);
    // The digital reference is used again here, so the figure is the band's full effect in
    // analogue mode, not its change from the digital setting.
    const double analogue = dB (level() / flat);
    // The lower bound rules out a pass in which both the sound and the computed response have lost
    // the boost and agree near 0 dB.
    EXPECT_GT (analogue, 3.0);
    EXPECT_NEAR (analogue, responseDb (p, 0, 1000.0f), 0.05);
}

TEST (EQPanelHelp, EveryControlHasItsHelpTextOnBothChannels)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    setParam (stage.processor, "stereoLink", 0.0f);
    panel.setActiveEqChannel (1);   // help keys stay those of channel A

    velkon::HelpTargetMap targets;
    panel.registerHelpTargets (targets);
    const auto& table = HelpTexts::get();

    // Some controls share a text: the two channel buttons use "eqChannel", and the digital master
    // uses the entry of its frequency switch. The keys of the knobs are added in the loop below.
    std::vector<std::pair<juce::Component*, const char*>> expected {
        { &panel.eqIn(), "eqOn" },          { &panel.stereoLink(), "stereoLink" },   { &panel.leftChannel(), "eqChannel" },
        { &panel.rightChannel(), "eqChannel" }, { &panel.stepMode(), "stepMode" },   { &panel.stepFreq(), "stepFreq" },
        { &panel.stepGain(), "stepGain" },  { &panel.digitalMode(), "digitalF" },    { &panel.digitalFreq(), "digitalF" },
        { &panel.digitalQ(), "digitalQ" },  { &panel.digitalGain(), "digitalG" },
    };
    for (int k = 0; k < EQPanel::numKnobs; ++k)
        expected.emplace_back (&panel.knob ((EQPanel::Knob) k), EQPanel::knobParameterId ((EQPanel::Knob) k));

    // Equal sizes rule out surplus registrations, which the loop would not notice, as it looks
    // only at the controls it expects.
    EXPECT_EQ (targets.size(), expected.size());
    for (const auto& [component, key] : expected)
    {
        // The key is checked first, so that at() is not called for an entry the table does not
        // have.
        ASSERT_NE (table.find (key), table.end()) << key;
        EXPECT_EQ (targets[component], table.at (key)) << key;
    }
}
