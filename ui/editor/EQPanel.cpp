/*
 * Builds, lays out and paints the knobs and buttons of a six-module equaliser and ties them to the
 * processor's parameters. One set of knobs serves two channels: activeChannel selects plain
 * parameter ids or ids with a "B" suffix, and rebuildEqSliderAttachments moves the knobs to the
 * chosen set. Parameter watchers and button clicks lead to the same apply and refresh methods, so
 * a change from either side shows the same state. Arcs, value texts and plates are drawn by the
 * panel into two cached images, while resized picks the full or the compact layout.
 */
#include "EQPanel.h"

#include "ChromeImages.h"
#include "../controls/ParallelPaint.h"
#include "../controls/StaticLayer.h"

#include "../../dsp/CookbookEQ.h"
#include "../../processor/PluginProcessor.h"
#include "../../processor/StepRanges.h"
#include "../controls/PanelHelpers.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

namespace velkon
{

namespace
{
constexpr juce::uint32 silk = 0xfff0f0f0;

juce::Image resourceImage (const char* name)
{
    return sharedResourceImage (name);
}

struct LedImages
{
    juce::Image redOff, redOn, greenOff, greenOn;
};

// The images are loaded on the first call and then shared by all panels for the rest of the run.
const LedImages& ledImages()
{
    static const LedImages images { resourceImage ("red_button_led_off_png"), resourceImage ("red_button_led_on_png"),
                                    resourceImage ("green_led_off_png"), resourceImage ("green_led_on_png") };
    return images;
}

std::vector<double> tableSteps (const float* table, int count)
{
    return { table, table + count };
}

std::vector<double> gainGrid()
{
    std::vector<double> grid;
    // Gives 129 values, -16 to 16 in steps of 0.25. A quarter is exact in binary, so the sum does
    // not drift and 0 is hit exactly.
    for (double v = -16.0; v <= 16.000000001; v += 0.25)
        grid.push_back (v);
    return grid;
}

// The knob's centre as the knob art places it, in the knob's parent: the bounds lose the art's
// margin, and the pivot sits a little above the middle.
juce::Point<float> knobCentre (const juce::Slider& knob)
{
    const auto* top = knob.getTopLevelComponent();
    // The margin follows the window's width: 2 px at 1100, held between 1.5 px and 4 px.
    const float margin = top != nullptr ? 2.0f * juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f) : 2.0f;
    auto c = knob.getBounds().toFloat().reduced (margin);
    c.setSize (std::max (0.0f, c.getWidth()), std::max (0.0f, c.getHeight()));
    const float shrink = margin + (float) knob.getTextBoxHeight();
    if (knob.getTextBoxPosition() == juce::Slider::TextBoxBelow)
        c.setHeight (std::max (0.0f, c.getHeight() - shrink));
    else if (knob.getTextBoxPosition() == juce::Slider::TextBoxAbove)
        c = c.withTrimmedTop (std::min (shrink, c.getHeight()));
    return { c.getCentreX(), c.getCentreY() - 0.097f * std::min (c.getWidth(), c.getHeight()) };
}

// The arc runs clockwise from 220 to 500 degrees counted from 12 o'clock; the ticks use cos and
// sin, counted from 3 o'clock, so the same start is 130 degrees and the sweep 280. With 9 ticks
// they stand 35 degrees apart. An active index outside the ticks lights none.
void drawSilkArc (juce::Graphics& g, juce::Point<float> centre, float radius, float s, int ticks, juce::Colour colour,
                  int active)
{
    const float w = std::max (1.3f * s, 1.0f);
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 3.8397243f, 8.7266464f, true);
    g.setColour (colour.withAlpha (0.86f));
    g.strokePath (arc, juce::PathStrokeType (w));

    for (int i = 0; i < ticks; ++i)
    {
        // A single tick is handled apart, as ticks - 1 would divide by zero.
        const float angle = ticks == 1 ? 2.268928f : 2.268928f + (float) i * 4.886922f / (float) (ticks - 1);
        const juce::Line<float> tick (centre, centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * radius);
        if (i != active)
        {
            g.setColour (colour.withAlpha (0.72f));
            g.drawLine (tick, w);
            continue;
        }
        const juce::Colour lit (0xfffae062);
        // Wide and faint first, narrow and solid last: the strokes build a glow around a bright
        // core.
        g.setColour (lit.withAlpha (0.28f));
        g.drawLine (tick, std::max (4.0f * s, 3.0f));
        g.setColour (lit.withAlpha (0.72f));
        g.drawLine (tick, std::max (2.4f * s, 2.0f));
        g.setColour (lit);
        g.drawLine (tick, std::max (1.45f * s, 1.2f));
    }
}

void drawQWidthGlyph (juce::Graphics& g, juce::Rectangle<float> r, bool narrow, float s)
{
    // K is the height, A half the top and B half the foot, each as a share of the width. The
    // height comes from the width and not from r: a narrow glyph 16 px wide is 0.487 * 16 = 7.8 px
    // high, so r must be at least that tall.
    const float K = narrow ? 0.487f : 0.187f, A = narrow ? 0.106f : 0.158f, B = narrow ? 0.195f : 0.223f;
    const float w = r.getWidth(), b = r.getBottom() - s, cx = r.getCentreX();
    juce::Path p;
    p.startNewSubPath (r.getX(), b);
    p.lineTo (cx - B * w, b);
    p.lineTo (cx - A * w, b - K * w);
    p.lineTo (cx + A * w, b - K * w);
    p.lineTo (cx + B * w, b);
    p.lineTo (r.getRight(), b);
    g.strokePath (p, juce::PathStrokeType (1.5f * s));
}

void drawCutGlyph (juce::Graphics& g, juce::Rectangle<float> r, bool highPass, float s)
{
    const float x = r.getX(), w = r.getWidth();
    const float t = r.getY() + 0.05f * r.getHeight(), u = r.getBottom() - 0.05f * r.getHeight();
    juce::Path p;
    if (highPass)
    {
        p.startNewSubPath (x + 0.1f * w, u);
        p.lineTo (x + 0.25f * w, t);
        p.lineTo (x + 0.9f * w, t);
    }
    else
    {
        p.startNewSubPath (x + 0.1f * w, t);
        p.lineTo (x + 0.75f * w, t);
        p.lineTo (x + 0.9f * w, u);
    }
    g.strokePath (p, juce::PathStrokeType (2.0f * s));
}

void drawShelfGlyph (juce::Graphics& g, juce::Rectangle<float> r, bool high, float s)
{
    const float low = r.getBottom() - 4.0f * s, upper = r.getY() + 4.0f * s;
    // y0 is the level on the left and y1 on the right, so one path serves both shelves. Both
    // control points keep the level of their own end, which makes the curve leave and arrive flat.
    const float y0 = high ? low : upper, y1 = high ? upper : low;
    const float cx = r.getCentreX(), w = r.getWidth();
    juce::Path p;
    p.startNewSubPath (r.getX(), y0);
    p.lineTo (cx - 0.12f * w, y0);
    p.cubicTo (cx - 4.0f * s, y0, cx + 4.0f * s, y1, cx + 0.12f * w, y1);
    p.lineTo (r.getRight(), y1);
    g.strokePath (p, juce::PathStrokeType (2.0f * s));
}

void drawBellGlyph (juce::Graphics& g, juce::Rectangle<float> r, float s)
{
    const float x = r.getX(), w = r.getWidth(), b = r.getBottom() - 4.0f * s, t = r.getY() + 4.0f * s;
    juce::Path p;
    p.startNewSubPath (x, b);
    p.cubicTo (x + 0.3f * w, b, x + 0.32f * w, t, x + 0.5f * w, t);
    p.cubicTo (x + 0.68f * w, t, x + 0.7f * w, b, x + w, b);
    g.strokePath (p, juce::PathStrokeType (2.0f * s));
}

// Reads a typed frequency: "k" means kHz, and a number below the knob's range that fits it as
// kHz is taken as kHz ("4.7" on a 3.3-15 kHz knob). "off" reads as offValue, which is NaN (no
// value) for a knob that has no Off.
double parseFrequency (const juce::Slider& knob, const juce::String& text, double offValue)
{
    // Off is tested first, since the word would otherwise be read as the number 0.
    if (classifyTypedValue (text) == TypedValue::off)
        return offValue;
    const auto trimmed = text.trim();
    const double x = trimmed.getDoubleValue();
    if (trimmed.containsIgnoreCase ("k"))
        return 1000.0 * x;
    const double kilo = 1000.0 * x;
    // A number that fits neither way is returned as typed: 400 on a 3300 to 15000 Hz knob stays
    // 400, because 400000 is above the maximum too.
    if (x < knob.getMinimum() && kilo >= knob.getMinimum() && kilo <= knob.getMaximum())
        return kilo;
    return x;
}

juce::String gainText (double v)
{
    // Values that would round to zero get no sign, so -0.004 reads "0.00 dB" and not "-0.00 dB".
    if (v > -0.005 && v < 0.005)
        return "0.00 dB";
    return (v >= 0.0 ? "+" : "") + juce::String (v, 2) + " dB";
}

// Modules from left to right. The index is shared by mainTicks, the column positions and the
// glyphs in paintValues, so this order cannot change alone.
constexpr EQPanel::Knob mainKnobs[6] { EQPanel::hpf, EQPanel::lfFreq, EQPanel::lmfFreq,
                                      EQPanel::hmfFreq, EQPanel::hfFreq, EQPanel::lpf };
// The counts match the steps given in setupKnobs and applyStepFreq: six for each cut filter, five
// for each shelf, 15 and 19 for the two middle bands, so that a tick can stand for a step.
constexpr int mainTicks[6] { 6, 5, 15, 19, 5, 6 };
} // namespace

// Ids are looked up by enum value, so their order must follow Knob, as must the linear table in
// setupKnobs. They name the first channel; callers append "B" for the second. applyStepGain also
// depends on the "Gain" ending.
const char* EQPanel::knobParameterId (Knob k)
{
    static const char* const ids[numKnobs] { "hpfStep", "lfStep",  "lfQ",     "lfGain", "lmfFreq",
                                             "lmfQ",    "lmfGain", "hmfFreq", "hmfQ",   "hmfGain",
                                             "hfStep",  "hfQ",     "hfGain",  "lpfStep" };
    return ids[k];
}

// The order matters: the button loop makes all seven buttons toggle on click before
// wireMasterButtons takes that away from the two masters, and the knobs are attached before their
// value callbacks are set, so loading the first values does not run those.
EQPanel::EQPanel (LumoraProcessor& p) : processor (p)
{
    setOpaque (true);
    setupKnobs();
    setupEqInButton();

    for (auto* button : { &stepModeButton, &stepFreqButton, &stepGainButton, &digitalModeButton, &digitalFreqButton,
                          &digitalQButton, &digitalGainButton })
    {
        const bool digital = button == &digitalModeButton || button == &digitalFreqButton
                             || button == &digitalQButton || button == &digitalGainButton;
        addAndMakeVisible (*button);
        button->setClickingTogglesState (true);
        button->getProperties().set ("vintageButton", true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (digital ? 0xffda2c35 : 0xfff6d516));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (digital ? 0xfff0f0f0 : 0xff1f1f1f));
    }

    setupStereoCluster();
    wireMasterButtons();
    bindSwitches();

    rebuildEqSliderAttachments();
    applyKnobTextFormatters();
    wireKnobRepaint();
    wireStepSubscriptions();
    wireGainBypass();
}

// Members go in reverse order: every attachment and watcher before the control it drives.
EQPanel::~EQPanel() = default;

// Returns an empty pointer when the parameter does not exist, so a caller that uses the result
// must test it.
std::unique_ptr<PolledParameterAttachment> EQPanel::watch (const char* id, std::function<void (float)> callback)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return {};
    return std::make_unique<PolledParameterAttachment> (*parameter, std::move (callback));
}

// Read through the parameter, not the tree's raw value: a watcher's callback runs before the
// tree's own listener has updated that.
bool EQPanel::paramOn (const char* id) const
{
    return uiParamValue (processor.apvts, id) > 0.5f;
}

// Takes the value in the parameter's own units and converts it to 0 to 1. The gesture pair lets a
// host record the write as one edit; an unknown id is ignored.
void EQPanel::writeParam (const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

// Without a stereoLink parameter the channels count as linked, which keeps the panel on channel 0.
bool EQPanel::isStereoLinked() const
{
    return processor.apvts.getParameter ("stereoLink") == nullptr || paramOn ("stereoLink");
}

//==============================================================================
void EQPanel::setupKnobs()
{
    static const char* const names[6] { "HPF", "LF", "LMF", "HMF", "HF", "LPF" };
    for (size_t i = 0; i < moduleLabels.size(); ++i)
    {
        auto& label = moduleLabels[i];
        addAndMakeVisible (label);
        label.setText (names[i], juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (0xfff6d516));
        label.setJustificationType (juce::Justification::centred);
    }

    struct Linear
    {
        double low, high, value;
    };
    // One row per knob in Knob order: lowest, highest and starting value. The Q and gain knobs
    // keep these linear ranges here, while the six frequency knobs get theirs replaced below.
    const Linear linear[numKnobs] { { 0, 330, 0 },      { 33, 270, 95 },   { 0.4, 0.7071, 0.49 }, { -16, 16, 0 },
                                    { 40, 1200, 330 },  { 0.2, 1.2, 0.5 }, { -16, 16, 0 },         { 600, 18000, 3900 },
                                    { 0.2, 1.2, 0.5 },  { -16, 16, 0 },    { 3300, 15000, 6800 },  { 0.4, 0.7071, 0.49 },
                                    { -16, 16, 0 },     { 3900, 24000, 24000 } };
    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = *knobs[(size_t) i];
        addAndMakeVisible (knob);
        knob.setRange (linear[i].low, linear[i].high);
        knob.setValue (linear[i].value, juce::dontSendNotification);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 70, 14);
        knob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (silk));
        knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }

    const auto useRange = [] (KnobComponent& knob, juce::NormalisableRange<double> range, double value) {
        // The range comes before the value: a value set first would be limited to the old range.
        knob.setNormalisableRange (range);
        knob.setValue (value, juce::dontSendNotification);
    };
    // Off is an end of the range: 0 here, below the 5 Hz step, and 24000 for lpfKnob, above its
    // last step of 20000. The same two numbers are the off values in applyKnobTextFormatters.
    useRange (hpfKnob, makeOffStepFreqRange<double> (0.0, 330.0, { 5, 36, 60, 105, 185, 330 }, 0.0, false, nullptr), 0.0);
    useRange (lfFreqKnob, makeStepFreqRangeD (CookbookEQ::LF_HZ), 95.0);
    useRange (lmfFreqKnob, makeStepFreqRange<double> (CookbookEQ::LMF_HZ, 15, nullptr), 330.0);
    useRange (hmfFreqKnob, makeStepFreqRange<double> (CookbookEQ::HMF_HZ, 19, nullptr), 3900.0);
    useRange (hfFreqKnob, makeStepFreqRangeD (CookbookEQ::HF_HZ), 6800.0);
    useRange (lpfKnob,
              makeOffStepFreqRange<double> (3900.0, 24000.0, { 3900, 5600, 8200, 12000, 16000, 20000 }, 24000.0, true,
                                            nullptr),
              24000.0);
}

void EQPanel::setupEqInButton()
{
    addAndMakeVisible (eqInButton);
    eqInButton.setClickingTogglesState (true);
    eqInButton.setLabelText ("Eq In");
    eqInButton.setImages (ledImages().redOff, ledImages().redOn);
    eqInButton.ledSizeRatio = 0.743f;
}

void EQPanel::setupStereoCluster()
{
    addAndMakeVisible (stereoLinkButton);
    stereoLinkButton.setClickingTogglesState (true);
    stereoLinkButton.setLabelText ("Stereo Link");
    stereoLinkButton.setImages (ledImages().greenOff, ledImages().greenOn);
    stereoLinkButton.ledSizeRatio = 0.761f;
    if (processor.apvts.getParameter ("stereoLink") != nullptr)
        stereoLinkAttachment = std::make_unique<ButtonAttachment> (processor.apvts, "stereoLink", stereoLinkButton);
    // The click and the watcher further down both lead to this refresh. Running it twice for one
    // change gives the same result, because wasLinked already equals the new state the second
    // time.
    stereoLinkButton.onClick = [this] { refreshStereoLinkUI(); };

    addAndMakeVisible (eqModeLabel);
    eqModeLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff6d516));
    eqModeLabel.setJustificationType (juce::Justification::centred);

    for (auto* button : { &leftChannelButton, &rightChannelButton })
    {
        addAndMakeVisible (*button);
        // A click must not flip these by itself: their lit state shows activeChannel, and
        // setActiveEqChannel may turn the click down.
        button->setClickingTogglesState (false);
        button->getProperties().set ("vintageButton", true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfff6d516));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    }
    leftChannelButton.onClick = [this] { setActiveEqChannel (0); };
    rightChannelButton.onClick = [this] { setActiveEqChannel (1); };

    stereoLinkWatcher = watch ("stereoLink", [this] (float) { refreshStereoLinkUI(); });
    msModeWatcher = watch ("msStereoMode", [this] (float) { refreshMsLabels(); });
    for (auto* knob : knobs)
        knob->addListener (this);
    // Runs last because it reads the parameter, sets the labels and attaches the knobs set up
    // above.
    refreshStereoLinkUI();
}

void EQPanel::wireMasterButtons()
{
    // The master shows whether all its switches are on; if a click toggled it too, its light could
    // disagree with them. With two of three on, a click turns all three on, and only from all on
    // does it turn them off.
    digitalModeButton.setClickingTogglesState (false);
    stepModeButton.setClickingTogglesState (false);
    digitalModeButton.onClick = [this] {
        applyDigitalMode (! (paramOn ("digitalF") && paramOn ("digitalQ") && paramOn ("digitalG")));
    };
    stepModeButton.onClick = [this] { applyStepMode (! (paramOn ("stepFreq") && paramOn ("stepGain"))); };
}

void EQPanel::bindSwitches()
{
    const std::pair<std::unique_ptr<ButtonAttachment>*, std::pair<const char*, juce::Button*>> switches[] {
        { &stepFreqAttachment, { "stepFreq", &stepFreqButton } },   { &stepGainAttachment, { "stepGain", &stepGainButton } },
        { &digitalFAttachment, { "digitalF", &digitalFreqButton } }, { &digitalQAttachment, { "digitalQ", &digitalQButton } },
        { &digitalGAttachment, { "digitalG", &digitalGainButton } },
    };
    for (const auto& [attachment, binding] : switches)
        if (processor.apvts.getParameter (binding.first) != nullptr)
            *attachment = std::make_unique<ButtonAttachment> (processor.apvts, binding.first, *binding.second);
}

//==============================================================================
void EQPanel::rebuildEqSliderAttachments()
{
    const juce::String suffix (activeChannel == 1 ? "B" : "");

    // All old attachments go before any new one is made. Otherwise the new channel's value, set on
    // the knob, would travel through the old attachment into the other channel's parameter.
    for (auto& attachment : knobAttachments)
        attachment.reset();
    eqInAttachment.reset();

    const auto eqOnId = "eqOn" + suffix;
    if (processor.apvts.getParameter (eqOnId) != nullptr)
        eqInAttachment = std::make_unique<ButtonAttachment> (processor.apvts, eqOnId, eqInButton);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto id = knobParameterId ((Knob) i) + suffix;
        auto& knob = *knobs[(size_t) i];
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter != nullptr)
            knobAttachments[(size_t) i] = std::make_unique<SliderAttachment> (processor.apvts, id, knob);
        // Set even when it is null, so the knob does not keep the other channel's parameter.
        knob.parameter = parameter;
        applyDoubleClickDefault (knob, processor.apvts, id);
    }

    // Set again after attaching, so the panel's texts win over any that an attachment installs.
    // The mute looks are refreshed too, since the mute flags differ by channel.
    applyKnobTextFormatters();
    applyStepGain (paramOn ("stepGain"));
    applyStepFreq (paramOn ("stepFreq"));
    refreshEqGainBypassUI();
}

void EQPanel::applyKnobTextFormatters()
{
    const auto hz = [] (double v) { return juce::String (juce::roundToInt (v)) + " Hz"; };
    hpfKnob.textFromValueFunction = [] (double v) {
        // 0 or less is Off. Anything between 0 and 5 reads "5 Hz", and the cast cuts decimals, so
        // 59.9 reads "59 Hz".
        return v <= 0.0 ? juce::String ("Off") : juce::String ((int) std::max (v, 5.0)) + " Hz";
    };
    lfFreqKnob.textFromValueFunction = [] (double v) { return juce::String ((int) v) + " Hz"; };
    lmfFreqKnob.textFromValueFunction = hz;
    hmfFreqKnob.textFromValueFunction = hz;
    hfFreqKnob.textFromValueFunction = [this] (double v) {
        const double k = v / 1000.0;
        // Step mode shortens the text: 6800 reads "6.8 kHz" and 8000 reads "8 kHz", against "6.800
        // kHz" when free. The mode is looked up at each call, so applyStepFreq has to refresh this
        // text when it changes.
        if (! paramOn ("stepFreq"))
            return juce::String (k, 3) + " kHz";
        const bool whole = std::abs (k - std::round (k)) <= 0.005;
        return (whole ? juce::String (juce::roundToInt (k)) : juce::String (k, 1)) + " kHz";
    };
    lpfKnob.textFromValueFunction = [this] (double v) { return formatLpfKnob (v, paramOn ("stepFreq")); };
    for (auto* knob : { &lfQKnob, &hfQKnob })
        knob->textFromValueFunction = [] (double v) { return juce::String (v, 2); };
    // The mid bands' Q is blank until digitalQActive is set; applyDigitalQText sets that flag
    // before it updates the texts.
    for (auto* knob : { &lmfQKnob, &hmfQKnob })
        knob->textFromValueFunction = [this] (double v) { return digitalQActive ? juce::String (v, 2) : juce::String(); };
    for (auto* knob : { &lfGainKnob, &lmfGainKnob, &hmfGainKnob, &hfGainKnob })
        knob->textFromValueFunction = gainText;

    for (auto* knob : { &hpfKnob, &lfFreqKnob, &lmfFreqKnob, &hmfFreqKnob, &hfFreqKnob, &lpfKnob })
    {
        const double offValue = knob == &hpfKnob   ? 0.0
                                : knob == &lpfKnob ? 24000.0
                                                   : std::numeric_limits<double>::quiet_NaN();
        knob->valueFromTextFunction = [knob, offValue] (const juce::String& text) {
            return parseFrequency (*knob, text, offValue);
        };
    }

    for (auto* knob : knobs)
        knob->updateText();
}

// Arcs and texts are painted by the panel and reach past the knob, so the knob's own repaint is
// not enough. A 146 px wide knob adds 58 px at the sides and 88 px above and below. Knobs of no
// size, as in the compact layout, add nothing.
void EQPanel::repaintAroundKnobs (std::initializer_list<Knob> around)
{
    juce::Rectangle<int> area;
    for (auto k : around)
    {
        const auto& knob = *knobs[(size_t) k];
        const int w = knob.getWidth();
        const auto expanded = knob.getBounds().expanded (roundHalfEven (0.4 * w), roundHalfEven (0.6 * w));
        if (! expanded.isEmpty())
            area = area.isEmpty() ? expanded : area.getUnion (expanded);
    }
    if (! area.isEmpty())
        repaint (area);
}

void EQPanel::wireKnobRepaint()
{
    for (auto* knob : { &hpfKnob, &lpfKnob, &lfFreqKnob, &hfFreqKnob })
    {
        knob->usePointerArt = true;
        knob->repaint();
    }
    hpfKnob.onValueChange = [this] { repaintAroundKnobs ({ hpf }); };
    lpfKnob.onValueChange = [this] { repaintAroundKnobs ({ lpf }); };

    const Knob modules[4][3] { { lfFreq, lfQ, lfGain }, { lmfFreq, lmfQ, lmfGain }, { hmfFreq, hmfQ, hmfGain },
                               { hfFreq, hfQ, hfGain } };
    for (const auto& module : modules)
        for (int i = 0; i < 3; ++i)
        {
            // The indices wrap: for i = 1 the others are 2 and 0. The arrays are captured by value
            // since they end with this loop pass, before the callback runs.
            const Knob others[2] { module[(i + 1) % 3], module[(i + 2) % 3] };
            const Knob all[3] { module[0], module[1], module[2] };
            knobs[(size_t) module[i]]->onValueChange = [this, others, all] {
                for (auto k : others)
                    knobs[(size_t) k]->updateText();
                repaintAroundKnobs ({ all[0], all[1], all[2] });
            };
        }
}

//==============================================================================
void EQPanel::applyStepFreq (bool on)
{
    const std::pair<KnobComponent*, std::vector<double>> lists[] {
        { &hpfKnob, hpfSnapList() },
        { &lfFreqKnob, tableSteps (CookbookEQ::LF_HZ, 5) },
        { &lmfFreqKnob, tableSteps (CookbookEQ::LMF_HZ, 15) },
        { &hmfFreqKnob, tableSteps (CookbookEQ::HMF_HZ, 19) },
        { &hfFreqKnob, tableSteps (CookbookEQ::HF_HZ, 5) },
        { &lpfKnob, lpfSnapList() },
    };
    for (const auto& [knob, steps] : lists)
        knob->stepValues = on ? steps : std::vector<double>();
    // These two texts have a step-mode form, so they are rebuilt even though the values have not
    // moved.
    hfFreqKnob.updateText();
    lpfKnob.updateText();
    repaint();
}

void EQPanel::applyStepGain (bool on)
{
    static const std::vector<double> grid = gainGrid();
    for (int i = 0; i < numKnobs; ++i)
        if (juce::String (knobParameterId ((Knob) i)).endsWith ("Gain"))
            knobs[(size_t) i]->stepValues = on ? grid : std::vector<double>();
}

void EQPanel::refreshStepModeBtn()
{
    stepModeButton.setToggleState (paramOn ("stepFreq") && paramOn ("stepGain"), juce::dontSendNotification);
}

void EQPanel::applyStepMode (bool on)
{
    // Both parameters are written before anything is applied, because the texts and the button
    // read them back. The direct calls show the result without relying on when the watchers
    // report.
    writeParam ("stepFreq", on ? 1.0f : 0.0f);
    writeParam ("stepGain", on ? 1.0f : 0.0f);
    applyStepFreq (on);
    applyStepGain (on);
    refreshStepModeBtn();
}

void EQPanel::applyDigitalQText (bool on)
{
    // The flag comes first, as the formatters called next read it. The shelf Q knobs are locked
    // while digital Q is off; the mid ones are not locked here but show no number.
    digitalQActive = on;
    lmfQKnob.updateText();
    hmfQKnob.updateText();
    lfQKnob.setEnabled (on);
    hfQKnob.setEnabled (on);
    for (auto* knob : { &lfQKnob, &lmfQKnob, &hmfQKnob, &hfQKnob })
        knob->repaint();
    repaint();
}

void EQPanel::refreshDigitalModeBtn()
{
    digitalModeButton.setToggleState (paramOn ("digitalF") && paramOn ("digitalQ") && paramOn ("digitalG"),
                                      juce::dontSendNotification);
}

void EQPanel::applyDigitalMode (bool on)
{
    for (const char* id : { "digitalF", "digitalQ", "digitalG" })
        writeParam (id, on ? 1.0f : 0.0f);
    // Only now do all three switches agree; read earlier, the master could reflect a mix.
    refreshDigitalModeBtn();
    applyDigitalQText (on);
}

void EQPanel::wireStepSubscriptions()
{
    stepFreqWatcher = watch ("stepFreq", [this] (float v) {
        applyStepFreq (v > 0.5f);
        refreshStepModeBtn();
    });
    stepGainWatcher = watch ("stepGain", [this] (float v) {
        applyStepGain (v > 0.5f);
        refreshStepModeBtn();
    });
    digitalQTextWatcher = watch ("digitalQ", [this] (float v) { applyDigitalQText (v > 0.5f); });
    // The initial update brings the knobs in line with the stored state; a watcher for a missing
    // parameter is null and is passed over. A missing digitalQ then counts as off.
    for (auto* watcher : { stepFreqWatcher.get(), stepGainWatcher.get(), digitalQTextWatcher.get() })
        if (watcher != nullptr)
            watcher->sendInitialUpdate();
    if (digitalQTextWatcher == nullptr)
        applyDigitalQText (false);

    digitalFWatcher = watch ("digitalF", [this] (float) { refreshDigitalModeBtn(); });
    // A second watcher on digitalQ: digitalQTextWatcher looks after the knobs, this one after the
    // master button.
    digitalQWatcher = watch ("digitalQ", [this] (float) { refreshDigitalModeBtn(); });
    digitalGWatcher = watch ("digitalG", [this] (float) { refreshDigitalModeBtn(); });
    // The master buttons show the switches' state from the start, not from their first change.
    refreshDigitalModeBtn();
    refreshStepModeBtn();
}

//==============================================================================
int EQPanel::muteFlagIndex (Knob k) const
{
    // Meant for the four gain knobs and the two cut filters: any other knob falls through to
    // muteLpfA.
    const int a = k == lfGain    ? LumoraProcessor::muteLfGainA
                  : k == lmfGain ? LumoraProcessor::muteLmfGainA
                  : k == hmfGain ? LumoraProcessor::muteHmfGainA
                  : k == hfGain  ? LumoraProcessor::muteHfGainA
                  : k == hpf     ? LumoraProcessor::muteHpfA
                                 : LumoraProcessor::muteLpfA;
    // Each band's B flag follows its A flag.
    return a + (activeChannel == 1 ? 1 : 0);
}

void EQPanel::toggleMute (Knob k)
{
    auto& flag = processor.muteFlags[muteFlagIndex (k)];
    // The flag is flipped first, since refreshEqGainBypassUI reads it back. The id given to the
    // processor carries the suffix of the same channel as the flag index.
    flag.exchange (! flag.load());
    refreshEqGainBypassUI();
    processor.forceParameterUpdate (juce::String (knobParameterId (k)) + (activeChannel == 1 ? "B" : ""));
    if (onBypassChanged != nullptr)
        onBypassChanged();
}

void EQPanel::wireGainBypass()
{
    for (auto k : { lfGain, lmfGain, hmfGain, hfGain, hpf, lpf })
        knobs[(size_t) k]->onRightClick = [this, k] { toggleMute (k); };
}

void EQPanel::refreshEqGainBypassUI()
{
    const bool editWhileBypassed = processor.editWhileBypassed.load();
    for (auto k : { lfGain, lmfGain, hmfGain, hfGain, hpf, lpf })
    {
        auto& knob = *knobs[(size_t) k];
        const bool muted = processor.muteFlags[muteFlagIndex (k)].load();
        // Gives three looks: an unmuted knob is enabled, a muted one is disabled, and a muted one
        // with editWhileBypassed set stays enabled but carries the visuallyDisabled mark.
        knob.setEnabled (! muted || editWhileBypassed);
        knob.getProperties().set ("visuallyDisabled", muted && editWhileBypassed);
        knob.repaint();
    }
}

//==============================================================================
void EQPanel::refreshMsLabels()
{
    const bool ms = paramOn ("msStereoMode");
    leftChannelButton.setButtonText (ms ? "M" : "L");
    rightChannelButton.setButtonText (ms ? "S" : "R");
}

void EQPanel::refreshStereoLinkUI()
{
    // A refresh rebuilds the attachments, which would cut off a knob in the middle of a drag. The
    // request is remembered and carried out by sliderDragEnded.
    for (auto* knob : knobs)
        if (knob->isUserGestureActive())
        {
            pendingStereoLinkRefresh = true;
            return;
        }

    const bool linked = isStereoLinked();
    refreshMsLabels();

    // Saved before activeChannel is set to 0 below. With channel 1 active, linking saves 1 and
    // shows 0, and unlinking brings 1 back. When the link has not changed, neither branch runs.
    if (! wasLinked && linked)
        savedActiveChannel = activeChannel;
    else if (wasLinked && ! linked)
        activeChannel = savedActiveChannel;

    if (linked)
    {
        activeChannel = 0;
        for (auto* button : { &leftChannelButton, &rightChannelButton })
        {
            button->setEnabled (false);
            button->setToggleState (false, juce::dontSendNotification);
        }
    }
    else
    {
        leftChannelButton.setEnabled (! monoMode);
        rightChannelButton.setEnabled (! monoMode);
        leftChannelButton.setToggleState (activeChannel == 0, juce::dontSendNotification);
        rightChannelButton.setToggleState (activeChannel == 1, juce::dontSendNotification);
    }

    rebuildEqSliderAttachments();
    if (onActiveChannelChanged != nullptr)
        onActiveChannelChanged (activeChannel);
    wasLinked = linked;
    resized();
    repaint();
}

void EQPanel::sliderDragEnded (juce::Slider*)
{
    if (! pendingStereoLinkRefresh)
        return;
    // The refresh waits for a later message so that the gesture can end first. The panel may be
    // deleted by then, hence the SafePointer, and two calls may be queued, hence the second test
    // of the flag. It is cleared before the call because the refresh sets it again if another knob
    // is still held.
    juce::Component::SafePointer<EQPanel> panel (this);
    juce::MessageManager::callAsync ([panel] {
        if (panel != nullptr && panel->pendingStereoLinkRefresh)
        {
            panel->pendingStereoLinkRefresh = false;
            panel->refreshStereoLinkUI();
        }
    });
}

void EQPanel::setActiveEqChannel (int channel)
{
    const int next = channel > 0 ? 1 : 0;
    if (processor.apvts.getParameter ("stereoLink") == nullptr || isStereoLinked() || activeChannel == next)
        return;

    activeChannel = next;
    // Kept in step so that a later link and unlink returns to this channel.
    savedActiveChannel = activeChannel;
    leftChannelButton.setToggleState (activeChannel == 0, juce::dontSendNotification);
    rightChannelButton.setToggleState (activeChannel == 1, juce::dontSendNotification);
    rebuildEqSliderAttachments();
    if (onActiveChannelChanged != nullptr)
        onActiveChannelChanged (activeChannel);
    repaint();
}

void EQPanel::setMonoMode (bool mono)
{
    monoMode = mono;
    stereoLinkButton.setEnabled (! mono);
    // Follows the same rule as refreshStereoLinkUI, so either order of calls leaves the channel
    // buttons enabled only when unlinked and not mono.
    const bool unlinked = processor.apvts.getParameter ("stereoLink") != nullptr && ! isStereoLinked();
    leftChannelButton.setEnabled (! mono && unlinked);
    rightChannelButton.setEnabled (! mono && unlinked);
}

void EQPanel::registerHelpTargets (HelpTargetMap& targets)
{
    for (int i = 0; i < numKnobs; ++i)
        registerHelpText (targets, *knobs[(size_t) i], knobParameterId ((Knob) i));
    registerHelpText (targets, eqInButton, "eqOn");
    registerHelpText (targets, stereoLinkButton, "stereoLink");
    registerHelpText (targets, leftChannelButton, "eqChannel");
    registerHelpText (targets, rightChannelButton, "eqChannel");
    registerHelpText (targets, stepModeButton, "stepMode");
    registerHelpText (targets, stepFreqButton, "stepFreq");
    registerHelpText (targets, stepGainButton, "stepGain");
    registerHelpText (targets, digitalModeButton, "digitalF");
    registerHelpText (targets, digitalFreqButton, "digitalF");
    registerHelpText (targets, digitalQButton, "digitalQ");
    registerHelpText (targets, digitalGainButton, "digitalG");
}

//==============================================================================
void EQPanel::setCompactControlsOnly (bool compact)
{
    if (compact == compactControlsOnly)
        return;
    compactControlsOnly = compact;
    // The full panel's layer holds what lies under it: the window need not paint there.
    setOpaque (! compact);
    resized();
    repaint();
}

void EQPanel::resized()
{
    if (compactControlsOnly)
        layoutCompact();
    else
        layoutFull();
}

void EQPanel::layoutFull()
{
    const int H = getHeight();
    // All sizes are drawn for a width of 1100 and scaled by s, and each is rounded by itself.
    // Tiles are 176 wide at a pitch of 180, which leaves a gap of 4 at full size.
    const double s = getWidth() / 1100.0;
    const auto r = [s] (double v) { return roundHalfEven (v * s); };
    const int xs[6] { r (10), r (190), r (370), r (550), r (730), r (910) };
    const int tw = r (176);

    eqModeLabel.setBounds (0, 0, 0, 0);
    // The knobs get no text box, because paintValues draws the values itself.
    for (auto* knob : knobs)
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    for (size_t t = 0; t < moduleLabels.size(); ++t)
        moduleLabels[t].setBounds (xs[t], r (8), tw, r (24));

    const int m = r (15), q = r (44);
    for (int t = 0; t < 6; ++t)
        knobs[(size_t) mainKnobs[t]]->setBounds (xs[t] + m, r (42), tw - 2 * m, r (118));
    const Knob qKnobs[4] { lfQ, lmfQ, hmfQ, hfQ }, gainKnobs[4] { lfGain, lmfGain, hmfGain, hfGain };
    // Only the four inner modules have Q and gain, so module t uses entry t - 1.
    for (int t = 1; t <= 4; ++t)
    {
        knobs[(size_t) qKnobs[t - 1]]->setBounds (xs[t] + q, r (204), tw - 2 * q, r (68));
        knobs[(size_t) gainKnobs[t - 1]]->setBounds (xs[t] + m, r (282), tw - 2 * m, r (118));
    }

    // Height of the button stack from the bottom: 18 + 28 + 4 * 32 = 174 at full size. Row 4 then
    // starts at H - 46 and ends at H - 18, which leaves the 18 as margin.
    const int e = r (18) + r (28) + 4 * r (32);
    const int bw = r (110), bx0 = xs[0] + (tw - bw) / 2, bx5 = xs[5] + (tw - bw) / 2;
    const int row = r (32), bh = r (28);
    eqInButton.setBounds (bx0, H - e - r (10), bw, r (38));
    juce::Button* digital[4] { &digitalModeButton, &digitalFreqButton, &digitalQButton, &digitalGainButton };
    for (int k = 1; k <= 4; ++k)
        digital[k - 1]->setBounds (bx0, H - e + k * row, bw, bh);

    stereoLinkButton.setBounds (bx5, H - e - r (10), bw, r (38));
    // At full size cw is (110 - 4) / 2 = 53. The right button is placed from the right edge, so an
    // odd pixel widens the gap and the pair still fills bw.
    const int cw = (bw - r (4)) / 2;
    leftChannelButton.setBounds (bx5, H - e + row, cw, bh);
    rightChannelButton.setBounds (bx5 + bw - cw, H - e + row, cw, bh);
    juce::Button* step[3] { &stepModeButton, &stepFreqButton, &stepGainButton };
    for (int k = 2; k <= 4; ++k)
        step[k - 2]->setBounds (bx5, H - e + k * row, bw, bh);

    for (auto* button : { &eqInButton, &stereoLinkButton })
        if (button->labelFontSize != 0.0f)
        {
            button->labelFontSize = 0.0f;
            button->repaint();
        }
}

void EQPanel::layoutCompact()
{
    const double s = getWidth() / 1100.0;
    const auto r = [s] (double v) { return roundHalfEven (v * s); };

    // Zero bounds take the knobs and labels out of view; layoutFull brings them back by giving
    // them a size.
    for (auto* knob : knobs)
        knob->setBounds (0, 0, 0, 0);
    for (auto& label : moduleLabels)
        label.setBounds (0, 0, 0, 0);

    const float f = (float) juce::jlimit (9.0, 24.0, 12.0 * s);
    for (auto* button : { &eqInButton, &stereoLinkButton })
        if (button->labelFontSize != f)
        {
            button->labelFontSize = f;
            button->repaint();
        }
    eqModeLabel.setFont (playFontFor (*this, f));

    // The gap is the difference of three rounded numbers, 64 - 32 - 28 = 4 at full size, so it
    // follows their rounding. The rows start at 8 and 40.
    const int bh = r (28), g = r (64) - r (32) - r (28), bw = r (112);
    const int xd = r (416) - bw / 2, xe = r (296) - r (96) / 2;
    const int y1 = r (8), y2 = y1 + bh + g;
    // The button is 38 tall in a row of 28, so centring starts it 5 px above the row's top.
    eqInButton.setBounds (xe, y1 + (bh - r (38)) / 2, r (96), r (38));
    stereoLinkButton.setBounds (xe, y2 + (bh - r (38)) / 2, r (96), r (38));
    eqModeLabel.setBounds (xe, y1 + 2 * (bh + g), r (96), std::max (r (16), 0));

    juce::Button* digital[4] { &digitalModeButton, &digitalFreqButton, &digitalQButton, &digitalGainButton };
    for (int k = 0; k < 4; ++k)
        digital[k]->setBounds (xd + k * (bw + g), y1, bw, bh);
    const int cw = (bw - g) / 2;
    leftChannelButton.setBounds (xd, y2, cw, bh);
    rightChannelButton.setBounds (xd + bw - cw, y2, cw, bh);
    juce::Button* step[3] { &stepModeButton, &stepFreqButton, &stepGainButton };
    // Both channel buttons share the first column, so the step buttons begin at column 1, beneath
    // digitalFreqButton.
    for (int k = 1; k <= 3; ++k)
        step[k - 1]->setBounds (xd + k * (bw + g), y2, bw, bh);
}

//==============================================================================
juce::Point<int> EQPanel::originInTopLevel() const
{
    const auto* top = getTopLevelComponent();
    return top != nullptr && top != this ? top->getLocalPoint (this, juce::Point<int>()) : juce::Point<int>();
}

void EQPanel::paint (juce::Graphics& g)
{
    if (compactControlsOnly)
    {
        KnobComponent::paintPanelShadows (g, *this);
        return;
    }

    const auto origin = originInTopLevel();
    const auto generation = StaticLayer::backgroundGeneration (*this);
    // The layer depends on the size, on the place in the window and on the background's
    // generation, because it holds the window's background beneath the panel. Moving the panel is
    // enough to make it stale.
    if (! staticLayer.isValid() || staticLayerSize[0] != getWidth() || staticLayerSize[1] != getHeight()
        || staticLayerOrigin[0] != origin.x || staticLayerOrigin[1] != origin.y || staticLayerGeneration != generation)
    {
        // Opaque: the window's own background under the panel first, so the layer is copied
        // rather than blended, and nothing is painted twice under it. The panel's part is painted
        // into a transparent image at its origin and blended over that background once, as the
        // window used to blend it on every paint, so its pixels stay as they were.
        staticLayer = StaticLayer::paintOpaque (*this, 1.0f, false, [this] (juce::Graphics& layer) {
            juce::Image panelPart (juce::Image::ARGB, getWidth(), getHeight(), true);
            paintInParallel (panelPart, [this] (juce::Graphics& partGraphics) {
                paintPlates (partGraphics);
                KnobComponent::paintPanelShadows (partGraphics, *this);
            });
            layer.drawImageAt (panelPart, 0, 0);
        });
        // Lets the values layer notice a rebuilt static layer, which its key does not cover.
        ++staticLayerRenders;
        staticLayerSize[0] = getWidth();
        staticLayerSize[1] = getHeight();
        staticLayerOrigin[0] = origin.x;
        staticLayerOrigin[1] = origin.y;
        staticLayerGeneration = generation;
    }
    // The knobs' arcs and value texts change only with the values: drawn over a copy of the
    // static layer when one of them (or the layer) changed, and that copy blitted otherwise. They
    // are drawn where the panel sits in the window, as painting them in place drew them: JUCE
    // rounds a path's edges after their translation into device pixels, so at the image's origin
    // the arcs' and glyphs' antialiased edges came out a level or two off.
    const auto key = valuesKey();
    if (! valuesLayer.isValid() || key != valuesLayerKey || staticLayerRenders != valuesLayerStaticRenders)
    {
        const juce::Rectangle<int> area { origin.x, origin.y, staticLayer.getWidth(), staticLayer.getHeight() };
        if (! valuesCanvas.isValid() || valuesCanvas.getWidth() != area.getRight() || valuesCanvas.getHeight() != area.getBottom())
            // Not cleared: the pages outside the panel's part are never touched.
            valuesCanvas = juce::Image (juce::Image::RGB, area.getRight(), area.getBottom(), false);
        {
            // The scope ends the Graphics, and with it the drawing, before the image is cut below.
            juce::Graphics layer (valuesCanvas);
            layer.reduceClipRegion (area);
            layer.drawImageAt (staticLayer, area.getX(), area.getY());
            layer.setOrigin (area.getPosition());
            paintValues (layer);
        }
        // A clipped image shares the canvas's pixels and copies nothing, so the next drawing on
        // valuesCanvas also changes this layer.
        valuesLayer = valuesCanvas.getClippedImage (area);
        valuesLayerKey = key;
        valuesLayerStaticRenders = staticLayerRenders;
    }
    g.drawImageAt (valuesLayer, 0, 0);
}

juce::String EQPanel::valuesKey() const
{
    juce::String key;
    key.preallocateBytes (256);
    // Each knob adds its text, a | when enabled or a / when not, and its pointer position to six
    // decimals. Anything further that paintValues comes to draw must go in here, or a change of it
    // stays unseen.
    for (auto* knob : knobs)
        key << knob->getTextFromValue (knob->getValue()) << (knob->isEnabled() ? "|" : "/")
            << juce::String (knob->getPointerProportion(), 6) << ";";
    return key;
}

void EQPanel::paintValues (juce::Graphics& g)
{
    const float s = (float) getWidth() / 1100.0f;
    // Unlike the r of the layouts this one only rounds: its arguments are already scaled by s.
    const auto r = [s] (float v) { return roundHalfEven (v); };
    const auto font = playFontFor (*this, 12.0f * s);
    const auto colour = juce::Colour (silk);
    const auto text = [&] (const juce::String& t, int x, int y, int w, int h) {
        g.setColour (colour);
        g.setFont (font);
        g.drawText (t, x, y, w, h, juce::Justification::centred, true);
    };
    const auto valueText = [] (KnobComponent& knob) { return knob.getTextFromValue (knob.getValue()); };

    const Knob qKnobs[4] { lfQ, lmfQ, hmfQ, hfQ }, gainKnobs[4] { lfGain, lmfGain, hmfGain, hfGain };
    for (int t = 0; t < 6; ++t)
    {
        auto& knob = *knobs[(size_t) mainKnobs[t]];
        const auto P = knobCentre (knob);
        drawSilkArc (g, P, 45.0f * s, s, mainTicks[t], colour, activeTickIndex (knob.getPointerProportion(), mainTicks[t]));
        text (valueText (knob), r (P.x - 55.0f * s), r (P.y + 41.0f * s), r (110.0f * s), r (16.0f * s));

        // The outer two modules have no Q or gain, and their entry t - 1 would lie outside the
        // arrays.
        if (t < 1 || t > 4)
            continue;

        auto& qKnob = *knobs[(size_t) qKnobs[t - 1]];
        auto& gainKnob = *knobs[(size_t) gainKnobs[t - 1]];
        const auto Pq = knobCentre (qKnob), Pg = knobCentre (gainKnob);
        drawSilkArc (g, Pq, 28.0f * s, s, 7, colour, activeTickIndex (qKnob.getPointerProportion(), 7));
        g.setColour (colour);
        drawQWidthGlyph (g, { Pq.x - 41.819f * s, Pq.y + 24.876f * s, 23.5f * s, 10.0f * s }, false, s);
        drawQWidthGlyph (g, { Pq.x + 22.069f * s, Pq.y + 24.876f * s, 16.0f * s, 10.0f * s }, true, s);
        drawSilkArc (g, Pg, 45.0f * s, s, 9, colour, activeTickIndex (gainKnob.getPointerProportion(), 9));

        // The shelf Q knobs are disabled without digital Q and so lose their number, while the mid
        // ones supply an empty text in that state.
        if (qKnob.isEnabled())
            text (valueText (qKnob), r (Pq.x - 40.0f * s), r (Pq.y + 26.0f * s), r (80.0f * s), r (15.0f * s));

        const int yg = r (Pg.y + 41.0f * s), h = r (16.0f * s);
        text (valueText (gainKnob), r (Pg.x - 45.0f * s), yg, r (90.0f * s), h);
        text ("-16", r (Pg.x - 60.0f * s), yg, r (34.0f * s), h);
        text ("+16", r (Pg.x + 26.0f * s), yg, r (34.0f * s), h);
    }

    g.setColour (colour.withAlpha (0.76f));
    const int xs[6] { r (10 * s), r (190 * s), r (370 * s), r (550 * s), r (730 * s), r (910 * s) };
    for (int t = 0; t < 6; ++t)
    {
        // At full size the glyph's area runs from 172 to 196, between the main knob, which ends at
        // 160, and the Q knob, which starts at 204.
        const juce::Rectangle<float> area ((float) xs[t] + 60.0f * s, 172.0f * s, 60.0f * s, 24.0f * s);
        if (t == 0 || t == 5)
            drawCutGlyph (g, area, t == 0, s);
        else if (t == 1 || t == 4)
            drawShelfGlyph (g, area, t == 4, s);
        else
            drawBellGlyph (g, area, s);
    }
}

void EQPanel::paintPlates (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), s = W / 1100.0f;
    const auto r = [s] (float v) { return (float) roundHalfEven (v * s); };
    const float xs[6] { r (10), r (190), r (370), r (550), r (730), r (910) };
    const float tw = r (176), corner = 5.0f * s;

    const juce::Colour light (0xffb3b6c1), dark (0xffa4a7b4);
    // The gradient spans 10 to 1090, the whole row, and not each tile, so the light runs on from
    // plate to plate.
    juce::ColourGradient body (light.brighter (0.14f), 10.0f * s, 0.0f, dark.darker (0.04f), 1090.0f * s, H, false);
    body.addColour (0.48, light.withMultipliedBrightness (0.94f));
    juce::ColourGradient sheen (light.withAlpha (0.16f), 10.0f * s, 0.0f, dark.withAlpha (0.1f), 1090.0f * s, H, false);
    sheen.addColour (0.5, light.brighter (0.08f).withAlpha (0.08f));

    for (float x : xs)
    {
        const juce::Rectangle<float> tile (x, 0.0f, tw, H);
        // Saved inside the loop so each tile's clip is dropped before the next; clips add up by
        // intersection, and two separate tiles share no area.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (tile, corner);
        g.reduceClipRegion (rounded);
        g.setGradientFill (body);
        g.fillRect (tile);
        g.setGradientFill (sheen);
        g.fillRect (tile);
        overlayVintageTextureSpanning (g, *this, { 10.0f * s, 0.0f, 1080.0f * s, H }, 0.24f);
    }

    g.setColour (juce::Colour (0xff3b4790).withAlpha (0.84f));
    for (float x : xs)
        g.drawRoundedRectangle ({ x, 0.0f, tw, H }, corner, s);

    g.setColour (juce::Colours::white.withAlpha (0.055f));
    const float speck = 0.001f * W;
    for (int k = 0; k < 34; ++k)
    {
        // The specks only look random: the remainder fixes each place, so a rebuilt layer has them
        // in the same spots. At full size k = 15 gives 1095 - 1080 + 10 = 25.
        const float x = std::fmod (73.0f * (float) k, W - 20.0f * s) + 10.0f * s;
        const float y = std::fmod (41.0f * (float) k, H - 24.0f * s) + 12.0f * s;
        g.fillEllipse (x - 0.5f * speck, y - 0.5f * speck, speck, speck);
    }

    const auto bounds = getLocalBounds().toFloat();
    overlayFaceplateShading (g, bounds, bounds);
}

} // namespace velkon
