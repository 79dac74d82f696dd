/*
 * Binds the trim knobs and the Unity pair to the processor's parameters and turns its meter values
 * into LED levels and text. Control goes out through writeParam and comes back through attachment
 * callbacks, which set the buttons' lit state without sending a click. Levels go from the
 * processor's atomics through updateMeters, which also advances the smoothed values, to
 * updateNumberLabels, which prints them; call the two in that order or the text lags one step. The
 * calibration offset is polled by the row's own timer, since no attachment reports it.
 */
#include "TrimMeterRow.h"

#include "../../processor/PluginProcessor.h"
#include "../controls/PanelHelpers.h"

#include <cmath>

namespace velkon
{

namespace
{
constexpr juce::uint32 unityOnColour = 0xfff6d516, refCalOnColour = 0xffda2c35;

// A meter value the readout can smooth towards: anything not finite counts as silence, so one
// bad value cannot poison the running average.
float finiteOrFloor (float dB)
{
    return std::isfinite (dB) ? dB : -80.0f;
}

// Replaces a non-finite channel before comparing, so NaN on the left and -12 on the right give
// -12. Relaxed loads are enough because no other data depends on the two values.
float louder (const std::atomic<float> (&pair)[2])
{
    return std::max (finiteOrFloor (pair[0].load (std::memory_order_relaxed)),
                     finiteOrFloor (pair[1].load (std::memory_order_relaxed)));
}

// Repaints the parent around a knob, where its tick arc and value text lie.
void repaintAround (juce::Component& parent, const juce::Component& knob)
{
    // The margins scale with the knob: one 68 pixels wide dirties 27 more on the left and right
    // and 41 more above and below.
    const int w = knob.getWidth();
    parent.repaint (knob.getBounds().expanded (roundHalfEven (0.4 * w), roundHalfEven (0.6 * w)));
}
} // namespace

TrimMeterRow::TrimMeterRow (LumoraProcessor& p) : processor (p)
{
    // Its static layer holds the window's background under it: nothing is painted under the panel.
    setOpaque (true);
    auto& tree = processor.apvts;
    const std::pair<KnobComponent*, const char*> knobs[] { { &inputTrimKnob, "inputTrim" },
                                                            { &outputTrimKnob, "outputTrim" } };
    for (auto [knob, id] : knobs)
    {
        if (auto* parameter = tree.getParameter (id))
        {
            // The knob's address picks the owning member, so the attachment lives as long as the
            // row. A parameter the tree lacks leaves its knob unattached.
            auto& attachment = knob == &inputTrimKnob ? inputTrimAttachment : outputTrimAttachment;
            attachment = std::make_unique<PolledSliderAttachment> (tree, id, *knob);
            knob->parameter = parameter;
        }
        applyDoubleClickDefault (*knob, tree, id);
    }

    for (auto* label : { &inLabel, &outLabel, &inputReadout, &outputReadout })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xff8a8a8a));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    inLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
    outLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
    inputReadout.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0).withAlpha (0.88f));
    outputReadout.setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0).withAlpha (0.88f));

    addAndMakeVisible (inputTrimKnob);
    addAndMakeVisible (outputTrimKnob);
    addAndMakeVisible (inputLedMeter);
    addAndMakeVisible (outputLedMeter);

    for (auto* knob : { &inputTrimKnob, &outputTrimKnob })
    {
        knob->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff0f0f0));
        knob->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        knob->textFromValueFunction = [] (double v) { return trimText (v); };
        // The text made so far used the slider's default format; this makes it again with
        // trimText.
        knob->updateText();
        knob->usePointerArt = true;
        knob->repaint();
        // The arc is painted by the row outside the knob's bounds, so the knob's own repaint would
        // not cover it.
        knob->onValueChange = [this, knob] { repaintAround (*this, *knob); };
    }

    // The cast gives both list entries one pointer type; without it the loop's list would not
    // compile.
    for (auto* button : { static_cast<juce::TextButton*> (&unityButton), &unityToClipButton })
    {
        button->getProperties().set ("vintageButton", true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (unityOnColour));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
        // The lit state follows the parameters, so a click must not flip it by itself.
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    if (auto* parameter = tree.getParameter ("unityToClip"))
    {
        unityToClipAttachment = std::make_unique<PolledParameterAttachment> (*parameter, [this] (float value) {
            // Sending a notification here would run onClick and toggle the parameter again.
            unityToClipButton.setToggleState (value > 0.5f, juce::dontSendNotification);
        });
        unityToClipAttachment->sendInitialUpdate();
    }

    unityToClipButton.onClick = [this] { toggleUnityToClip(); };
    unityButton.onCycle = [this] (int delta) { cycleUnityState (delta); };

    // Both parameters share one caption, so the callback ignores its value and reads the two
    // afresh. The refreshUnityButton call below stands in for an initial update.
    for (const char* id : { "unityGain", "refCal" })
        if (auto* parameter = tree.getParameter (id))
            unityStateAttachments.push_back (
                std::make_unique<PolledParameterAttachment> (*parameter, [this] (float) { refreshUnityButton(); }));

    refreshUnityButton();
    startTimerHz (30);
}

TrimMeterRow::~TrimMeterRow()
{
    // Every binding goes before the control it drives.
    while (! unityStateAttachments.empty())
        unityStateAttachments.pop_back();
    unityToClipAttachment.reset();
    outputTrimAttachment.reset();
    inputTrimAttachment.reset();
}

juce::String TrimMeterRow::trimText (double dB)
{
    // Values that round to zero lose their sign: -0.04 reads "0.0 dB", not "-0.0 dB", while 3
    // reads "+3.0 dB".
    if (std::abs (dB) < 0.05)
        return "0.0 dB";
    return (dB > 0.0 ? "+" : "") + juce::String (dB, 1) + " dB";
}

juce::String TrimMeterRow::readoutText (float dB)
{
    // Catches NaN and both infinities before the clamp, and the values that would round to -80.0
    // anyway. Above the range, 30 dB reads "+24.0".
    if (! std::isfinite (dB) || dB <= -79.95f)
        return "-80.0";
    const float v = juce::jlimit (-80.0f, 24.0f, dB);
    return (v > 0.0f ? "+" : "") + juce::String (v, 1);
}

// Read through the parameter, not the tree's raw value: an attachment's callback runs before
// the tree's own listener has updated that.
bool TrimMeterRow::paramOn (const char* id) const
{
    return uiParamValue (processor.apvts, id) > 0.5f;
}

// Takes the value in the parameter's own range and normalises it for the host. The gesture pair
// marks the write as one complete edit; an unknown ID does nothing.
void TrimMeterRow::writeParam (const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

// Derives caption, lit state and colours from the parameters alone, so it can be called at any
// time on the message thread. refCal wins if both are on.
void TrimMeterRow::refreshUnityButton()
{
    const bool refCal = paramOn ("refCal");
    const bool unity = paramOn ("unityGain");

    juce::String text ("Unity");
    if (refCal)
    {
        text = "Ref Cal";
        const float offset = processor.refCalInDb.load();
        // An offset that would round to zero is left out: 2.34 gives "Ref Cal (+2.3)", 0.02 just
        // "Ref Cal". A negative number brings its own minus.
        if (std::abs (offset) >= 0.05f)
            text << " (" << (offset >= 0.0f ? "+" : "") << juce::String (offset, 1) << ")";
    }

    unityButton.setButtonText (text);
    unityButton.setToggleState (unity || refCal, juce::dontSendNotification);
    unityButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (refCal ? refCalOnColour : unityOnColour));
    unityButton.setColour (juce::TextButton::textColourOnId, juce::Colour (refCal ? 0xfff0f0f0 : 0xff0f0f0f));
    unityButton.repaint();
}

void TrimMeterRow::cycleUnityState (int delta)
{
    // The states are 0 off, 1 Unity, 2 Ref Cal.
    const int current = paramOn ("refCal") ? 2 : (paramOn ("unityGain") ? 1 : 0);
    // C++'s remainder keeps the sign, so 3 is added before the second one: stepping back from 0
    // gives -1, then 2, which is Ref Cal.
    const int next = ((current + delta) % 3 + 3) % 3;

    // The old state is cleared before the new one is set, so this method never turns one on while
    // the other still is.
    if (next == 1)
    {
        writeParam ("refCal", 0.0f);
        writeParam ("unityGain", 1.0f);
    }
    else if (next == 2)
    {
        writeParam ("unityGain", 0.0f);
        writeParam ("refCal", 1.0f);
    }
    else
    {
        // Switching off also ends unityToClip; the other two states leave it alone.
        writeParam ("refCal", 0.0f);
        writeParam ("unityGain", 0.0f);
        writeParam ("unityToClip", 0.0f);
    }
    refreshUnityButton();
}

void TrimMeterRow::toggleUnityToClip()
{
    if (processor.apvts.getParameter ("unityToClip") == nullptr)
        return;

    // Read before the write below, and kept because the unityGain step depends on it as well.
    const bool switchOn = ! paramOn ("unityToClip");
    // Stored before the parameter changes, so code reacting to the new value finds the flag
    // already set.
    processor.unityToClipUserToggle.store (true);
    writeParam ("unityToClip", switchOn ? 1.0f : 0.0f);
    // Clipping on brings unityGain with it; clipping off leaves unityGain as it is.
    if (switchOn && processor.apvts.getParameter ("unityGain") != nullptr && ! paramOn ("unityGain"))
        writeParam ("unityGain", 1.0f);
}

void TrimMeterRow::setMeterMode (bool peak)
{
    peakMode = peak;
    for (auto* meter : { &inputLedMeter, &outputLedMeter })
    {
        meter->mode = peak ? 1 : 0;
        meter->repaint();
    }
    // Shows the new mode at once instead of at the editor's next tick. It also advances the
    // smoothing by one step.
    updateMeters();
    updateNumberLabels();
}

void TrimMeterRow::updateMeters()
{
    const std::pair<LEDMeter*, const LumoraProcessor::MeterPair*> meters[] {
        { &inputLedMeter, &processor.inputMeter }, { &outputLedMeter, &processor.outputMeter }
    };
    for (auto [meter, pair] : meters)
    {
        meter->setLevels (pair->rmsDb[0].load (std::memory_order_relaxed), pair->rmsDb[1].load (std::memory_order_relaxed));
        meter->setPeakLevels (pair->peakDb[0].load (std::memory_order_relaxed),
                              pair->peakDb[1].load (std::memory_order_relaxed));
    }

    // Covers 91.7% of the remaining distance per call: from -80 towards -20 it reaches about
    // -25.0, then -20.4. The speed therefore depends on how often the editor calls.
    displayInputDb += (louder (processor.inputMeter.rmsDb) - displayInputDb) * 0.917f;
    displayOutputDb += (louder (processor.outputMeter.rmsDb) - displayOutputDb) * 0.917f;
}

// RMS mode prints the smoothed level, peak mode the louder channel as it stands.
void TrimMeterRow::updateNumberLabels()
{
    const auto shown = [this] (const LumoraProcessor::MeterPair& pair, float smoothed) {
        if (! peakMode)
            return smoothed;
        const float left = pair.peakDb[0].load (std::memory_order_relaxed);
        const float right = pair.peakDb[1].load (std::memory_order_relaxed);
        // With one channel not finite the other is shown; with neither finite the bad value goes
        // on to readoutText, which prints "-80.0".
        return std::isfinite (left) && std::isfinite (right) ? std::max (left, right)
                                                             : (std::isfinite (left) ? left : right);
    };
    inputReadout.setText (readoutText (shown (processor.inputMeter, displayInputDb)), juce::dontSendNotification);
    outputReadout.setText (readoutText (shown (processor.outputMeter, displayOutputDb)), juce::dontSendNotification);
}

void TrimMeterRow::timerCallback()
{
    // Skips work while the window is hidden. lastRefCalInDb stays unchanged meanwhile, so a new
    // offset is picked up once the row shows again.
    if (getPeer() != nullptr && ! isShowing())
        return;
    const float offset = processor.refCalInDb.load();
    // Compared with the last offset acted on, not the last one read, so slow drift adds up: two
    // steps of 0.03 trigger a refresh.
    if (std::abs (offset - lastRefCalInDb) >= 0.05f)
    {
        lastRefCalInDb = offset;
        refreshUnityButton();
    }
}

void TrimMeterRow::registerHelpTargets (HelpTargetMap& targets)
{
    registerHelpText (targets, inputTrimKnob, "inputTrim");
    registerHelpText (targets, outputTrimKnob, "outputTrim");
    registerHelpText (targets, unityButton, "unityGain");
    registerHelpText (targets, unityToClipButton, "unityToClip");
}

void TrimMeterRow::paint (juce::Graphics& g)
{
    const float s = (float) getWidth() / 1100.0f;
    // The knobs' shadows change only with the size.
    shadowLayer.draw (g, *this, 0, [this] (juce::Graphics& layer) { KnobComponent::paintPanelShadows (layer, *this); });
    drawTickArcForKnob (g, inputTrimKnob, 9, s);
    drawTickArcForKnob (g, outputTrimKnob, 9, s);
}

// Sizes are given for a row 1100 wide and scaled by the width; the height only centres the buttons
// and stretches the meters.
void TrimMeterRow::resized()
{
    const int W = getWidth(), H = getHeight();
    const double s = W / 1100.0;
    const auto r = [s] (double v) { return roundHalfEven (v * s); };

    // The limits stop the label font shrinking below 825 wide and growing above 2200; the readout
    // font stops at 880 and 1540.
    const auto labelFont = playFontFor (*this, (float) juce::jlimit (9.0, 24.0, 12.0 * s));
    const auto readoutFont = playFontFor (*this, (float) juce::jlimit (8.0, 14.0, 10.0 * s));
    inLabel.setFont (labelFont);
    outLabel.setFont (labelFont);
    inputReadout.setFont (readoutFont);
    outputReadout.setFont (readoutFont);
    inputTrimKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    outputTrimKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // t is the input knob's right edge, 88 at width 1100. The output side mirrors it from W, so
    // its knob starts at 1012.
    const int k = r (68), m = r (20), t = k + m;
    inputTrimKnob.setBounds (m, r (5), k, k);
    outputTrimKnob.setBounds (W - t, r (5), k, k);

    const int labelW = r (36), labelH = r (18);
    const int ox = W - (t + r (8) + labelW);
    inLabel.setBounds (t + r (8), m, labelW, labelH);
    outLabel.setBounds (ox, m, labelW, labelH);
    // Starts r (8) before the label and is r (16) wider, which keeps the number centred under it.
    inputReadout.setBounds (t, r (40), labelW + r (16), r (16));
    outputReadout.setBounds (ox - r (8), r (40), labelW + r (16), r (16));

    const int bh = r (28);
    const auto font = getLookAndFeel().getTextButtonFont (unityButton, bh);
    const auto width = [&font] (const char* text) { return (int) std::ceil (font.getStringWidthFloat (text)); };
    // Measured from the widest caption rather than the current one, so the buttons and meters stay
    // put when "Unity" becomes "Ref Cal (-36.0)".
    const int bw = std::max ({ width ("Unity"), width ("Unity > Clip"), width ("Ref Cal (-36.0)") }) + r (70)
                   - (width ("Mic In") + width ("Line In")) / 2;
    const int bx = (W - bw) / 2;
    // Centres the two buttons and their gap as one block: 84 high at width 1100 puts them at 11
    // and 45, with 11 left below.
    const int by = (H - 2 * bh - r (6)) / 2;
    unityButton.setBounds (bx, by, bw, bh);
    unityToClipButton.setBounds (bx, by + bh + r (6), bw, bh);

    // The meters take what is left between labels and buttons; at width 1100 the input one starts
    // at 136 and the output one ends at 964.
    const int ix = t + r (8) + labelW + r (4);
    inputLedMeter.setBounds (ix, r (8), bx - r (18) - ix, H - r (16));
    const int qx = bx + bw + r (18);
    outputLedMeter.setBounds (qx, r (8), ox - r (4) - qx, H - r (16));
}

} // namespace velkon
