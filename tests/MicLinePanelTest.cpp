/*
 * Checks the mic/line panel through its real controls: synthetic clicks and knob moves go in, and
 * processor parameters, flags, button states, knob texts, bounds and pixels are read back. Each
 * test builds its own fixture, which joins a processor, a look-and-feel and a window around one
 * panel, so no state passes between tests. Control runs both ways: a test sets a parameter and
 * looks at the knob, or moves the knob and looks at the parameter. Work that the panel defers to
 * the message thread has to be drained before the result is read. The measurement and mute
 * displays are refreshed by calling the panel's own update methods.
 */
#include "UiTestSupport.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/CustomLookAndFeel.h"
#include "ui/editor/MicLinePanel.h"

#include <gtest/gtest.h>

using velkon::LumoraProcessor;
using velkon::MicLinePanel;

namespace
{
using R = juce::Rectangle<int>;

// A mic/line panel in a stand-in window of the editor's width.
struct PanelFixture
{
    // The default size is the one at which the layout test finds unscaled design coordinates. A
    // height of 208 also shows the row of cut knobs.
    explicit PanelFixture (int width = 1100, int height = 104)
    {
        window.setLookAndFeel (&lookAndFeel);
        panel = std::make_unique<MicLinePanel> (processor);
        window.addAndMakeVisible (*panel);
        setSize (width, height);
    }

    ~PanelFixture()
    {
        // The panel leaves the window and is destroyed while the processor it was built on still
        // exists. The look-and-feel is detached last, because a component must not keep using one
        // that is being destroyed.
        window.removeAllChildren();
        panel.reset();
        window.setLookAndFeel (nullptr);
    }

    void setSize (int width, int height)
    {
        window.setSize (width, height);
        panel->setBounds (0, 0, width, height);
    }

    // Returns the value in the parameter's own units, not the normalised 0..1 value the host sees.
    // The id must exist, since the pointer is used unchecked.
    float param (const char* id) const
    {
        auto* p = processor.apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // Takes a value in the parameter's own units and notifies the listeners, so the attached knobs
    // follow as they would under host automation.
    void setParam (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    static void click (juce::Component& c, juce::ModifierKeys mods = uitest::leftButton)
    {
        uitest::click (c, c.getLocalBounds().getCentre().toFloat(), mods);
    }

    // Members are destroyed in reverse order, so the processor must stay ahead of the panel, and
    // the look-and-feel ahead of the window.
    LumoraProcessor processor;
    velkon::CustomLookAndFeel lookAndFeel;
    juce::Component window;
    std::unique_ptr<MicLinePanel> panel;
};
} // namespace

TEST (MicLinePanel, X3SwitchScalesTheValueOrOnlyTheRange)
{
    // With x3 off the knob's 0..100 covers a third of the drive, up to 33.3, so a drive of 20
    // reads 60. Switching on normally triples the drive to 60 and the knob stays put; with range
    // only, the drive stays 20 and the knob drops to 20. A drive of 50 already exceeds 33.3, so
    // the knob is pinned at 100 and switching on keeps 50 instead of tripling it; switching off
    // then divides by three, giving 16.7.
    const struct
    {
        const char* name;
        bool rangeOnly;
        float drive;
        float knobBefore, driveOn, knobOn, driveOffAgain;
    } cases[] = {
        { "drive follows the switch", false, 20.0f, 60.0f, 60.0f, 60.0f, 20.0f },
        { "range only", true, 20.0f, 60.0f, 20.0f, 20.0f, 20.0f },
        { "above the x1 range the value is kept", false, 50.0f, 100.0f, 50.0f, 50.0f, 50.0f / 3.0f },
    };
    for (const auto& c : cases)
    {
        PanelFixture f;
        auto& knob = f.panel->driveKnob;
        f.setParam ("driveX3", 0.0f);
        // Both switches are set before the drive, so the starting knob position is reached under
        // the mapping being tested.
        f.setParam ("x3RangeOnly", c.rangeOnly ? 1.0f : 0.0f);
        f.setParam ("driveMic", c.drive);
        EXPECT_NEAR (knob.getValue(), c.knobBefore, 1e-3) << c.name;

        PanelFixture::click (*f.panel->driveX3Button);
        EXPECT_EQ (f.param ("driveX3"), 1.0f) << c.name;
        EXPECT_NEAR (f.param ("driveMic"), c.driveOn, 0.01f) << c.name;
        EXPECT_NEAR (knob.getValue(), c.knobOn, 0.01) << c.name;
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), juce::String (juce::roundToInt (c.knobOn))) << c.name;
        EXPECT_TRUE ((bool) knob.getProperties()["x3ValueActive"]) << c.name;

        // The second click starts from the drive the first one left, so it tests the way back: 60
        // returns to 20, while range only leaves 20 alone.
        PanelFixture::click (*f.panel->driveX3Button);
        EXPECT_NEAR (f.param ("driveMic"), c.driveOffAgain, 0.01f) << c.name;
    }
}

TEST (MicLinePanel, KnobWritesThroughTheX3MappingAndFollowsTheInput)
{
    PanelFixture f;
    f.setParam ("driveX3", 0.0f);
    f.setParam ("coreHystX3", 1.0f);
    auto& drive = f.panel->driveKnob;

    drive.setValue (30.0, juce::sendNotificationSync); // 30 % of 33.3
    EXPECT_NEAR (f.param ("driveMic"), 10.0f, 0.01f);
    // Core hysteresis has its x3 on, so the knob value equals the parameter value. Only its text
    // differs, showing a tenth of it: 40 reads 4.0.
    f.panel->coreHystKnob.setValue (40.0, juce::sendNotificationSync);
    EXPECT_NEAR (f.param ("coreHyst"), 40.0f, 0.01f);
    EXPECT_EQ (f.panel->coreHystKnob.getTextFromValue (40.0), "4.0");

    // Set while the mic input is active, so the shared drive knob takes this value up only when
    // the input changes.
    f.setParam ("driveLine", 90.0f);
    PanelFixture::click (f.panel->micInButton); // a click on the active input switches to the other
    EXPECT_EQ (f.param ("input"), 1.0f);
    EXPECT_TRUE (f.panel->lineInButton.getToggleState());
    EXPECT_FALSE (f.panel->micInButton.getToggleState());
    EXPECT_NEAR (drive.getValue(), 100.0, 1e-6) << "90 is beyond the x1 range of the line drive";

    // With x3 still off, 15 % of 33.3 gives 5. The mic drive must keep the 10 written earlier,
    // which proves that the knob let go of it.
    drive.setValue (15.0, juce::sendNotificationSync);
    EXPECT_NEAR (f.param ("driveLine"), 5.0f, 0.01f) << "the knob now drives the line parameter";
    EXPECT_NEAR (f.param ("driveMic"), 10.0f, 0.01f);
}

TEST (MicLinePanel, ClipGainComesBackOnlyAfterTheUsersOwnUnityToggle)
{
    // Both runs make the same moves; they differ only in whether the state generation advances
    // between turning unity on and turning it off.
    for (const bool replacedInBetween : { false, true })
    {
        PanelFixture f;
        f.setParam ("clipperDrive", 12.0f);
        // The flag marks the coming change as the user's own, so it has to be set before the
        // parameter changes. The handling is deferred, hence the drain before the checks.
        f.processor.unityToClipUserToggle.store (true);
        f.setParam ("unityToClip", 1.0f);
        drainPostedCalls();
        EXPECT_FALSE (f.processor.unityToClipUserToggle.load()) << "turning on consumes the toggle";
        EXPECT_EQ (f.panel->clipGainKnob.getMinimum(), -36.0);

        // Moves the gain away from 12 while unity is on, so a restored value can be told from one
        // that was simply left alone.
        f.setParam ("clipperDrive", -4.0f);
        // Advancing the generation stands for a preset or session load, after which the remembered
        // 12 dB belongs to an older state.
        if (replacedInBetween)
            f.processor.stateGeneration.fetch_add (1);
        f.processor.unityToClipUserToggle.store (true); // the trim row's own button
        f.setParam ("unityToClip", 0.0f);
        drainPostedCalls();
        EXPECT_NEAR (f.param ("clipperDrive"), replacedInBetween ? -4.0f : 12.0f, 1e-3f)
            << (replacedInBetween ? "a replaced state keeps its own clip gain" : "the user's toggle restores it");
        EXPECT_NEAR (f.panel->clipGainKnob.getValue(), f.param ("clipperDrive"), 1e-3);
    }
}

// The knob's usual range starts at 0, and a slider clamps to its range. A negative gain therefore
// needs a wider range first, or it would show as 0 and could be written back as such.
TEST (MicLinePanel, NegativeClipGainWithoutUnityShowsItsRealValue)
{
    PanelFixture f;
    ASSERT_LT (f.param ("unityToClip"), 0.5f);
    f.setParam ("clipperDrive", -6.5f);
    auto& knob = f.panel->clipGainKnob;
    EXPECT_NEAR (knob.getValue(), -6.5, 1e-3);
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "-6.5 dB");
    EXPECT_NEAR (f.param ("clipperDrive"), -6.5f, 1e-3f) << "showing it writes nothing back";

    f.setParam ("clipperDrive", 3.3f);
    EXPECT_EQ (knob.getMinimum(), 0.0) << "a positive value gives the usual 0..36 range";
    EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "+3.3 dB");
}

TEST (MicLinePanel, ClipModeButtonsSelectOrTurnTheClipperOff)
{
    PanelFixture f;
    auto& practical = f.panel->practicalButton;
    auto& accurate = f.panel->accurateButton;
    f.setParam ("clipper", 1.0f);
    ASSERT_TRUE (practical.getToggleState());

    // The steps form one sequence, each starting from the mode the previous one left. The
    // parameter is 0 for off, 1 for practical and 2 for accurate; clicking the lit button gives 0,
    // clicking the other one selects it directly.
    const struct
    {
        juce::Button* button;
        float clipper;
        bool practicalOn, accurateOn;
    } steps[] = {
        { &practical, 0.0f, false, false },
        { &accurate, 2.0f, false, true },
        { &practical, 1.0f, true, false },
        { &accurate, 2.0f, false, true },
        { &accurate, 0.0f, false, false },
    };
    for (const auto& s : steps)
    {
        PanelFixture::click (*s.button);
        EXPECT_EQ (f.param ("clipper"), s.clipper);
        EXPECT_EQ (practical.getToggleState(), s.practicalOn);
        EXPECT_EQ (accurate.getToggleState(), s.accurateOn);
    }
}

TEST (MicLinePanel, MeasurementButtonsShowProgressAndCancel)
{
    PanelFixture f;
    auto& in = f.panel->autoInputButton;
    auto& out = f.panel->autoOutputButton;

    PanelFixture::click (in);
    ASSERT_EQ (f.processor.measState.load(), 1);
    // The test moves the sample count itself, without playing audio. Half of the 3.0 s target is
    // left, so the button must count down from there and read 1.5s.
    f.processor.measCount.store (f.processor.measTarget / 2);
    f.panel->updateMeasurementButtons();
    EXPECT_EQ (in.getButtonText(), "Cal... 1.5s");
    EXPECT_TRUE (in.isEnabled());
    EXPECT_FALSE (out.isEnabled()) << "Auto Output waits while the input is measured";

    PanelFixture::click (in);
    EXPECT_EQ (f.processor.measState.load(), 0) << "a click on the running button cancels";
    f.panel->updateMeasurementButtons();
    EXPECT_EQ (in.getButtonText(), "Auto Input");
    EXPECT_TRUE (out.isEnabled());

    PanelFixture::click (out);
    // A count of zero leaves the whole measurement to go, so the text shows the full 3.0 s.
    f.processor.measCount.store (0);
    f.panel->updateMeasurementButtons();
    EXPECT_EQ (out.getButtonText(), "Output... 3.0s");
    EXPECT_FALSE (in.isEnabled());

    f.processor.measState.store (2); // finished on the audio thread
    f.panel->updateMeasurementButtons();
    EXPECT_EQ (f.processor.measState.load(), 0) << "the panel takes a finished measurement's result";
    EXPECT_EQ (out.getButtonText(), "Auto Output");
    EXPECT_TRUE (in.isEnabled());
}

// At 1100 wide one design unit is one pixel, so the expected numbers are the design coordinates
// themselves. The cut row is hidden at height 104 and appears at 208.
TEST (MicLinePanel, LayoutFollowsTheDesignGrid)
{
    PanelFixture f;
    auto& p = *f.panel;
    EXPECT_EQ (p.micInButton.getBounds(), R (248, 27, 96, 38));
    EXPECT_EQ (p.lineInButton.getBounds(), R (248, 59, 96, 38));
    EXPECT_EQ (p.driveKnob.getBounds(), R (352, 26, 88, 68));
    EXPECT_EQ (p.driveX3Button->getBounds(), R (422, 57, 38, 38));
    EXPECT_EQ (p.coreHystKnob.getBounds(), R (476, 26, 88, 68));
    EXPECT_EQ (p.analogExpansionKnob.getBounds(), R (596, 26, 88, 68));
    EXPECT_EQ (p.clipGainKnob.getBounds(), R (725, 26, 88, 68));
    EXPECT_EQ (p.practicalButton.getX(), 836);
    EXPECT_EQ (p.accurateButton.getBounds().getY(), 64);
    EXPECT_FALSE (p.hpfKnob.isVisible());
    EXPECT_FALSE (p.lpfLabel.isVisible());
    const auto plate = p.getGreyPlateBounds();
    // The plate reaches 20 units beyond the outermost buttons. Its right edge is worked out from
    // the button's actual width, so it follows a change of that width.
    EXPECT_EQ (plate.getRight(), 836 + p.practicalButton.getWidth() + 20);
    EXPECT_EQ (plate.getX(), p.autoInputButton.getX() - 20);

    f.setSize (1100, 208);
    EXPECT_TRUE (p.hpfKnob.isVisible());
    EXPECT_EQ (p.hpfKnob.getY(), 108);
    EXPECT_EQ (p.lpfKnob.getX() - p.hpfKnob.getX(), 66) << "the two cut knobs overlap by 22 units";
    // Two 88-unit knobs overlapping by 22 span 154 units, so their common centre lies 77 to the
    // right of the first knob's left edge.
    EXPECT_EQ (p.hpfKnob.getX() + (2 * 88 - 22) / 2, 836 + p.practicalButton.getWidth() / 2)
        << "centred under the Clip Mode column";
    EXPECT_EQ (p.hpfLabel.getY(), 178);

    // The scale is 825 / 1100 = 0.75. The y of 27 becomes 20.25, hence 20, and the height of 38
    // becomes 28.5, which rounds to the even 28. Rounding the bottom edge instead would give 49 -
    // 20 = 29.
    f.setSize (825, 78);
    EXPECT_EQ (p.micInButton.getBounds(), R (186, 20, 72, 28)) << "each coordinate rounded on its own";
}

TEST (MicLinePanel, ScrewsSitAtTheCornersOutsideThePlate)
{
    PanelFixture f;
    // Drawn at scale 1, so image pixels and panel coordinates are the same.
    const auto image = f.panel->createComponentSnapshot (f.panel->getLocalBounds(), true, 1.0f);
    const int h = f.panel->getHeight();
    // The screws are expected 17 pixels in from both edges of each corner. The unpainted points
    // lie beside or between them and catch a screw that is misplaced or too large.
    const struct
    {
        int x, y;
        bool painted;
    } points[] = {
        { 17, 17, true },    { 1083, 17, true },   { 17, h - 17, true }, { 1083, h - 17, true },
        { 17, h / 2, false }, { 40, 17, false },   { 1060, h - 17, false },
    };
    // The panel is opaque: outside the plate it shows what the window paints under it (here
    // nothing: black).
    for (const auto& pt : points)
        EXPECT_EQ (image.getPixelAt (pt.x, pt.y).getBrightness() > 0.1f, pt.painted) << pt.x << ", " << pt.y;
}

TEST (MicLinePanel, MutesDisableOrDimTheirKnobs)
{
    PanelFixture f;
    auto& p = *f.panel;
    const struct
    {
        velkon::KnobComponent* knob;
        int flag;
    } knobs[] = {
        { &p.driveKnob, LumoraProcessor::muteDrive },
        { &p.coreHystKnob, LumoraProcessor::muteCoreHyst },
        { &p.analogExpansionKnob, LumoraProcessor::muteAnalogExpansion },
        { &p.clipGainKnob, LumoraProcessor::muteClipperDrive },
        { &p.hpfKnob, LumoraProcessor::muteHpfA },
        { &p.lpfKnob, LumoraProcessor::muteLpfA },
    };
    // Counts callbacks over the whole loop. Only the high-pass and low-pass knobs should raise it,
    // once for muting and once for unmuting, which makes 4.
    int cutChanges = 0;
    p.onCutMuteChanged = [&cutChanges] { ++cutChanges; };

    for (const auto& k : knobs)
    {
        PanelFixture::click (*k.knob, uitest::ctrlLeftButton);
        EXPECT_TRUE (f.processor.muteFlags[k.flag].load()) << k.flag;
        EXPECT_FALSE (k.knob->isEnabled()) << k.flag;

        // While bypassed, a muted knob has to stay usable, so it is dimmed through a property
        // instead of being disabled. The flag is stored directly, so both refresh methods are
        // called to apply it.
        f.processor.editWhileBypassed.store (true);
        p.refreshNlMuteUI();
        p.refreshCutMuteUI();
        EXPECT_TRUE (k.knob->isEnabled()) << k.flag << ": editable while bypassed";
        EXPECT_TRUE ((bool) k.knob->getProperties()["visuallyDisabled"]) << k.flag;
        f.processor.editWhileBypassed.store (false);

        PanelFixture::click (*k.knob, uitest::rightButton);
        EXPECT_FALSE (f.processor.muteFlags[k.flag].load()) << k.flag << ": a right-click unmutes";
        EXPECT_TRUE (k.knob->isEnabled()) << k.flag;
    }
    EXPECT_EQ (cutChanges, 4) << "each cut mute toggle tells the editor";

    // Unlinked with channel B edited, the cut mutes are channel B's.
    p.getStereoLinked = [] { return false; };
    p.getActiveEqChannel = [] { return 1; };
    p.refreshCutMuteUI();
    // The right-click toggles: in the loop it unmuted, and here it mutes because channel B's flag
    // is still clear.
    PanelFixture::click (p.hpfKnob, uitest::rightButton);
    EXPECT_TRUE (f.processor.muteFlags[LumoraProcessor::muteHpfB].load());
    EXPECT_FALSE (f.processor.muteFlags[LumoraProcessor::muteHpfA].load());
}

TEST (MicLinePanel, MonoDisablesAnalogExpansionWhateverItsMute)
{
    PanelFixture f;
    auto& p = *f.panel;
    // This flag normally keeps a muted knob enabled. Setting it shows that mono takes precedence
    // even then.
    f.processor.editWhileBypassed.store (true);
    for (const bool muted : { false, true })
    {
        // Stored without a refresh, so the mode change that follows has to pick up the mute by
        // itself.
        f.processor.muteFlags[LumoraProcessor::muteAnalogExpansion].store (muted);
        p.setMonoMode (true);
        EXPECT_FALSE (p.analogExpansionKnob.isEnabled());
        EXPECT_FALSE (p.analogExpansionX3Button->isEnabled());
        EXPECT_FALSE (p.analogExpansionLabel.isEnabled());
        EXPECT_FALSE (p.analogExpansionX3Label.isEnabled());
        // In mono the knob is really disabled, so the dimmed look meant for editable muted knobs
        // must not be set as well.
        EXPECT_FALSE ((bool) p.analogExpansionKnob.getProperties()["visuallyDisabled"]);

        p.setMonoMode (false);
        EXPECT_TRUE (p.analogExpansionKnob.isEnabled());
        EXPECT_TRUE (p.analogExpansionX3Button->isEnabled());
        // Back in stereo the knob is enabled even when muted, because of the bypass editing flag.
        // The mute then shows on the label.
        EXPECT_EQ (p.analogExpansionLabel.isEnabled(), ! muted);
    }
}

TEST (MicLinePanel, CutKnobsRebindToTheEditedChannelOnceTheDragEnds)
{
    PanelFixture f (1100, 208);
    auto& p = *f.panel;
    int channel = 0;
    p.getStereoLinked = [] { return false; };
    p.getActiveEqChannel = [&channel] { return channel; };

    auto& hpf = p.hpfKnob;
    const auto centre = hpf.getLocalBounds().getCentre().toFloat();
    // A press without a release keeps the drag open, so the channel change below arrives in the
    // middle of the gesture. Re-binding at that point would send the rest of the drag to the other
    // channel's parameter.
    hpf.mouseDown (uitest::mouseAt (hpf, centre, uitest::leftButton, centre));
    channel = 1;
    p.refreshCutMuteUI();
    EXPECT_EQ (p.getCutChannel(), 0) << "held on its parameter while dragged";
    EXPECT_EQ (hpf.parameter, f.processor.apvts.getParameter ("hpfStep"));

    hpf.mouseUp (uitest::mouseAt (hpf, centre, uitest::leftButton, centre));
    // The re-binding is posted when the drag ends, so it has not necessarily happened until the
    // queue is drained. Both cut knobs then move to channel B, not only the dragged one.
    drainPostedCalls();
    EXPECT_EQ (p.getCutChannel(), 1);
    EXPECT_EQ (hpf.parameter, f.processor.apvts.getParameter ("hpfStepB"));
    EXPECT_EQ (p.lpfKnob.parameter, f.processor.apvts.getParameter ("lpfStepB"));

    f.setParam ("hpfStepB", 60.0f);
    EXPECT_EQ (hpf.getTextFromValue (hpf.getValue()), "60 Hz") << "the panel's own texts survive the re-binding";
}
