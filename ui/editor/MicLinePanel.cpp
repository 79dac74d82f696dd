/*
 * Builds and runs the panel with the input choice, drive, hysteresis, expansion, clip gain, clip
 * mode, cut knobs and measurement buttons. Parameters reach the controls through attachment
 * callbacks that set them without notification, and user actions go back through the attachments
 * or setParameterValue. The three knobs with an x3 switch show 0 to 100 while the real value
 * behind them ends at 100 or at a third of it, so values are converted both ways. Mute flags live
 * in the processor and the refresh methods copy them to the knobs. Plate, shadows and screws go
 * into a cached layer, with the tick arcs painted over it.
 */
#include "MicLinePanel.h"

#include "ChromeImages.h"
#include "../../processor/PluginProcessor.h"
#include "../controls/GraphicsUtils.h"
#include "../controls/PanelHelpers.h"

#include <BinaryData.h>

#include <cmath>

namespace velkon
{

namespace
{
// A third of 100: the real value at the end of a knob's travel while its x3 switch is off.
constexpr double x3OffMaximum = 33.333333333333336;

const juce::Colour kYellow (0xfff6d516);
const juce::Colour kText (0xfff0f0f0);

juce::Image decodeResource (const char* name)
{
    return sharedResourceImage (name);
}

bool isOn (float value)
{
    return value > 0.5f;
}

// Real value of a normalised one through the parameter's range in the tree.
double realFromNormalised (const juce::AudioProcessorValueTreeState& tree, const juce::String& id, float normalised)
{
    return tree.getParameterRange (id).convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

// Only values below 0.005 read OFF; 0.3 is still active and shows as 0, and 49.6 shows as 50.
juce::String percentText (double x)
{
    return x < 0.005 ? juce::String ("OFF") : juce::String ((int) std::lround (juce::jmin (x, 100.0)));
}

// The knob's 0 to 100 is shown as 0.0 to 10.0, so 57 reads 5.7.
juce::String hysteresisText (double x)
{
    return x < 0.005 ? juce::String ("OFF") : juce::String (juce::jlimit (0.0, 10.0, x * 0.1), 1);
}

juce::String clipGainText (double x)
{
    // Values that would round to zero get a fixed text, so a tiny negative gain does not read as
    // -0.0 dB.
    if (std::abs (x) < 0.05)
        return "0.0 dB";
    return (x > 0.0 ? "+" : "") + juce::String (x, 1) + " dB";
}

// Zero or less is Off and the lowest frequency shown is 5 Hz. Below 1000 the fraction is cut, not
// rounded, so 82.7 shows 82 Hz; from there on 1250 shows 1.250 kHz.
juce::String hpfText (double x)
{
    if (x <= 0.0)
        return "Off";
    const float f = (float) juce::jmax (x, 5.0);
    if (f >= 1000.0f)
        return juce::String (f * 0.001f, 3) + " kHz";
    return juce::String ((int) f) + " Hz";
}

void styleKnobText (KnobComponent& knob)
{
    knob.setColour (juce::Slider::textBoxTextColourId, kText);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

void setVintageColours (juce::TextButton& b)
{
    b.getProperties().set ("vintageButton", true);
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
    b.setColour (juce::TextButton::buttonOnColourId, kYellow);
    b.setColour (juce::TextButton::textColourOffId, kText);
    b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
}

// The four corner screws, decoded once per process.
const juce::Image& cornerScrew (int index)
{
    static const juce::Image screws[4] { decodeResource ("screw_corner_tl_png"), decodeResource ("screw_corner_tr_png"),
                                         decodeResource ("screw_corner_bl_png"), decodeResource ("screw_corner_br_png") };
    return screws[juce::jlimit (0, 3, index)];
}

// d is half the drawn width of the screw: the image is scaled to 2d each way, 22 pixels for d =
// 11. The shadow is a little larger and moved right and down by a tenth of d. It is drawn even
// when the image is missing.
void drawCornerScrew (juce::Graphics& g, float cx, float cy, float d, const juce::Image& image)
{
    const float o = 0.1f * d;
    const auto black = juce::Colours::black;
    juce::ColourGradient shadow (black.withAlpha (0.42f), cx + o, cy + o, black.withAlpha (0.0f), cx + o + 1.06f * d,
                                 cy + o, true);
    shadow.addColour (0.7, black.withAlpha (0.30f));
    shadow.addColour (0.9, black.withAlpha (0.08f));
    g.setGradientFill (shadow);
    g.fillEllipse (cx + o - 1.06f * d, cy + o - 1.06f * d, 2.12f * d, 2.12f * d);

    if (! image.isValid())
        return;
    g.setColour (juce::Colours::white);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The image's centre is moved to the origin before scaling, so that the last translation puts
    // that centre on cx, cy whatever the image's size.
    g.drawImageTransformed (image, juce::AffineTransform::translation (-0.5f * (float) image.getWidth(),
                                                                       -0.5f * (float) image.getHeight())
                                       .scaled (2.0f * d / (float) image.getWidth(), 2.0f * d / (float) image.getHeight())
                                       .translated (cx, cy));
}

// The text widths and column sizes the layout and the plate share.
struct Metrics
{
    int pad = 0, modeW = 0, autoW = 0;
};

// Lengths in this panel are given for a width of 1100 and scale with the real width only: 110
// becomes 165 in a panel 1650 wide. The height takes no part in it.
float designLength (float width, float v)
{
    return width * (v / 1100.0f);
}

int r (float width, float v)
{
    return roundHalfEven ((double) designLength (width, v));
}

// Measures the captions in the panel's font, so the button widths follow the text and not a fixed
// length. The font is 12 at a width of 1100 and stops at 9 and 24, which are reached at widths of
// 825 and 2200. resized() and getGreyPlateBounds() must both use these numbers, or the plate would
// no longer fit the buttons.
Metrics metricsFor (const juce::Component& panel)
{
    const float W = (float) panel.getWidth();
    const auto f2 = playFontFor (panel, juce::jlimit (9.0f, 24.0f, 12.0f * W / 1100.0f));
    const auto width = [&f2] (const char* text) { return (int) std::ceil (f2.getStringWidthFloat (text)); };
    Metrics m;
    // The padding is what remains of 70 design pixels after the mean width of the two input
    // captions: with widths of 36 and 44 at 1100 it is 70 - 40 = 30.
    m.pad = r (W, 70.0f) - (width ("Mic In") + width ("Line In")) / 2;
    m.modeW = juce::jmax (0, width ("Practical (0dBFS)"), width ("Accurate (+30dBu)")) + m.pad;
    m.autoW = juce::jmax (0, width ("Auto Input"), width ("Auto Output")) + m.pad;
    return m;
}
} // namespace

//==============================================================================
MicLinePanel::YellowX3Button::YellowX3Button()
    : juce::Button ("x3"), offImage (decodeResource ("yellow_button_off_png")), onImage (decodeResource ("yellow_button_on_png"))
{
    // The button flips its own state before onClick runs, so the handler set in bindX3Switch reads
    // the new state from it.
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

MicLinePanel::YellowX3Button::~YellowX3Button() = default;

juce::Rectangle<float> MicLinePanel::YellowX3Button::artBounds (bool down) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float m = juce::jmin (w, h);
    float z = 0.78f * m;
    float x = 0.5f * w - 0.39f * m, y = 0.46f * h - 0.39f * m;
    if (down)
    {
        z = juce::jmax (0.0f, 0.7176f * m);
        x += 0.0312f * m;
        y += 0.0312f * m + 0.03f * h;
    }
    return { x, y, z, z };
}

void MicLinePanel::YellowX3Button::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto art = artBounds (down);
    const float z = art.getWidth();

    // The shadow reaches 0.12 of the width past the art on both sides and starts a little below
    // its top. It is filled before the image, which covers its middle.
    const juce::Rectangle<float> shadowArea (art.getX() - 0.12f * w, art.getY() + 0.06f * h,
                                             juce::jmax (0.0f, z + 0.24f * w), juce::jmax (0.0f, z + 0.12f * h));
    const auto black = juce::Colours::black;
    const auto centre = shadowArea.getCentre();
    juce::ColourGradient shadow (black.withAlpha (0.32f), centre.x, centre.y, black.withAlpha (0.0f), centre.x,
                                 centre.y + 0.5f * shadowArea.getHeight(), true);
    shadow.addColour (0.64, black.withAlpha (0.15f));
    g.setGradientFill (shadow);
    g.fillEllipse (shadowArea);

    const bool on = getToggleState();
    const auto& image = on ? onImage : offImage;
    if (image.isValid())
    {
        const auto square = juce::Rectangle<float> (std::round (art.getX()), std::round (art.getY()), std::round (z),
                                                    std::round (z));
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                      | juce::RectanglePlacement::onlyReduceInSize)
                                .appliedTo (image.getBounds().toFloat(), square);
        // The cached copy is sized in physical pixels, so a scaled window gets a sharp image. On
        // and off keep separate copies, and each is made again only when its size changes, which a
        // press can cause because the pressed art is smaller.
        const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int pw = juce::jmax (1, juce::roundToInt (placed.getWidth() * physical));
        const int ph = juce::jmax (1, juce::roundToInt (placed.getHeight() * physical));
        auto& scaled = on ? scaledOn : scaledOff;
        if (scaled.getWidth() != pw || scaled.getHeight() != ph)
            scaled = downscaleImageShared (image, pw, ph);

        // Disabled art is drawn at 0.28 and art without the mouse over it at 0.96; the two
        // multiply, so a disabled button at rest is at about 0.27.
        g.setOpacity ((isEnabled() ? 1.0f : 0.28f) * (highlighted ? 1.0f : 0.96f));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (scaled, placed);
        g.setOpacity (1.0f);
        return;
    }

    // Without an image the button is a flat disc with a ring drawn just inside its edge. The
    // ring's thickness follows the width of the top-level window, between 0.75 and 2.
    g.setColour (on ? kYellow : kYellow.darker (0.18f));
    g.fillEllipse (art);
    const auto* top = getTopLevelComponent();
    const float t = top != nullptr ? juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f) : 1.0f;
    g.setColour (juce::Colour (0xff0f0f0f).withAlpha (0.55f));
    g.drawEllipse (art.getX() + t, art.getY() + t, juce::jmax (0.0f, z - 2.0f * t), juce::jmax (0.0f, z - 2.0f * t), t);
}

//==============================================================================
MicLinePanel::MicLinePanel (LumoraProcessor& p) : processor (p)
{
    // Its static layer holds the window's background under it: nothing is painted under the panel.
    setOpaque (true);
    // The controls are made and styled first and bound afterwards: bindX3Switch takes the x3
    // buttons by reference, and the attachment callbacks set ranges, values and layout on controls
    // all over the panel.
    auto& tree = processor.apvts;

    for (auto* label : { &inputLabel, &driveLabel, &clipGainLabel, &analogExpansionLabel, &autoGainLabel,
                         &clipModeLabel, &coreHystLabel, &hpfLabel, &lpfLabel })
    {
        label->setColour (juce::Label::textColourId, kYellow);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    for (auto* b : { &micInButton, &lineInButton })
    {
        // A click must not flip these by itself. Their lit state comes from the input parameter,
        // and a click on either one goes through switchInput.
        b->setClickingTogglesState (false);
        addAndMakeVisible (*b);
    }
    micInButton.setImages (decodeResource ("red_button_led_off_png"), decodeResource ("red_button_led_on_png"));
    lineInButton.setImages (decodeResource ("green_led_off_png"), decodeResource ("green_led_on_png"));
    micInButton.ledSizeRatio = 0.743f;
    lineInButton.ledSizeRatio = 0.761f;
    micInButton.setToggleState (true, juce::dontSendNotification);

    for (auto* b : { &practicalButton, &accurateButton })
    {
        // In a radio group a click on the button that is already on leaves it on but still calls
        // onClick. The clip mode handler below relies on that to switch the mode off.
        b->setClickingTogglesState (true);
        b->setRadioGroupId (201);
        setVintageColours (*b);
        addAndMakeVisible (*b);
    }
    practicalButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffda2c35));
    practicalButton.setColour (juce::TextButton::textColourOnId, kText);

    for (auto* b : { &autoInputButton, &autoOutputButton })
    {
        setVintageColours (*b);
        addAndMakeVisible (*b);
    }
    // The same button starts and stops: any state other than 0 means that a measurement is
    // pending, and the click cancels it.
    autoInputButton.onClick = [this] {
        if (processor.measState.load() != 0)
            processor.cancelMeasurement();
        else
            processor.startRMSCal();
    };
    autoOutputButton.onClick = [this] {
        if (processor.measState.load() != 0)
            processor.cancelMeasurement();
        else
            processor.startLoudnessMatch();
    };

    driveKnob.setRange (0.0, 100.0);
    driveKnob.setValue (50.0, juce::dontSendNotification);
    // A first range only; the clipperDrive callback below sets it again through applyClipGainRange
    // with the current value.
    const bool unityAtStart = isOn (uiParamValue (tree, "unityToClip"));
    clipGainKnob.setRange (unityAtStart ? -36.0 : 0.0, 36.0, 0.01);
    clipGainKnob.setValue (0.0, juce::dontSendNotification);
    for (auto* knob : { &coreHystKnob, &analogExpansionKnob })
    {
        knob->setRange (0.0, 100.0);
        knob->setValue (0.0, juce::dontSendNotification);
    }
    for (auto* knob : { &driveKnob, &clipGainKnob, &coreHystKnob, &analogExpansionKnob })
    {
        styleKnobText (*knob);
        addAndMakeVisible (*knob);
    }

    driveX3Button = std::make_unique<YellowX3Button>();
    coreHystX3Button = std::make_unique<YellowX3Button>();
    analogExpansionX3Button = std::make_unique<YellowX3Button>();
    for (auto* b : { driveX3Button.get(), coreHystX3Button.get(), analogExpansionX3Button.get() })
        addAndMakeVisible (*b);
    for (auto* label : { &driveX3Label, &coreHystX3Label, &analogExpansionX3Label })
    {
        label->setColour (juce::Label::textColourId, kText);
        label->setJustificationType (juce::Justification::centredLeft);
        // The x3 captions reach over the lower right corner of their buttons, so they let mouse
        // clicks through to them.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    // Only the two cut knobs keep this handler. setupMappedKnob replaces it for drive, hysteresis
    // and expansion, and clip gain gets its own further down.
    for (auto* knob : { &driveKnob, &clipGainKnob, &coreHystKnob, &analogExpansionKnob, &hpfKnob, &lpfKnob })
        // Only the knob's tick arc (around it) shows its value in the panel's own paint.
        knob->onValueChange = [this, knob] { repaint (knob->getBounds().expanded (knob->getWidth() / 4)); };
    for (auto* knob : { &driveKnob, &clipGainKnob, &hpfKnob, &lpfKnob })
    {
        knob->usePointerArt = true;
        knob->repaint();
    }

    // The drive knob serves two parameters, so its id is looked up at each use. The other knobs
    // get a function that returns a fixed id, which lets setupMappedKnob and bindX3Switch treat
    // all three alike.
    const auto idOfDrive = [this] { return currentDriveParamId(); };
    const auto fixedId = [] (const char* id) { return [id] { return juce::String (id); }; };

    // Makes the link from a parameter to a mapped knob. The callback receives the real value and
    // leaves the conversion to syncMappedKnobFromParameter. A missing parameter gives a null
    // attachment, and the knob then simply follows nothing.
    const auto mappedAttachment = [this] (KnobComponent& knob, const juce::String& id) {
        std::unique_ptr<PolledParameterAttachment> attachment;
        if (auto* param = processor.apvts.getParameter (id))
        {
            attachment = std::make_unique<PolledParameterAttachment> (
                *param, [this, &knob, id] (float v) { syncMappedKnobFromParameter (knob, id, v); }, nullptr);
            attachment->sendInitialUpdate();
        }
        return attachment;
    };
    analogExpansionAttachment = mappedAttachment (analogExpansionKnob, "analogExpansion");
    coreHystAttachment = mappedAttachment (coreHystKnob, "coreHyst");
    // Bound to the drive parameter of the present input; refreshDriveInputUI replaces this
    // attachment when the input changes.
    driveAttachment = mappedAttachment (driveKnob, currentDriveParamId());

    driveKnob.onRightClick = [this] {
        toggleMute (LumoraProcessor::muteDrive);
        refreshNlMuteUI();
    };
    clipGainKnob.onRightClick = [this] {
        toggleMute (LumoraProcessor::muteClipperDrive);
        processor.forceParameterUpdate ("clipperDrive");
        refreshNlMuteUI();
    };
    coreHystKnob.onRightClick = [this] {
        toggleMute (LumoraProcessor::muteCoreHyst);
        refreshNlMuteUI();
    };
    analogExpansionKnob.onRightClick = [this] {
        toggleMute (LumoraProcessor::muteAnalogExpansion);
        processor.forceParameterUpdate ("analogExpansion");
        refreshNlMuteUI();
    };
    coreHystKnob.textFromValueFunction = hysteresisText;
    analogExpansionKnob.textFromValueFunction = percentText;
    driveKnob.textFromValueFunction = percentText;
    setupMappedKnob (driveKnob, idOfDrive);
    setupMappedKnob (coreHystKnob, fixedId ("coreHyst"));
    setupMappedKnob (analogExpansionKnob, fixedId ("analogExpansion"));

    for (auto* knob : { &hpfKnob, &lpfKnob })
    {
        styleKnobText (*knob);
        addAndMakeVisible (*knob);
    }
    // A missing parameter leaves the knob unbound. Otherwise the attachment, the knob's parameter
    // pointer and its double-click default all refer to the same id; rebindCutKnobs has to change
    // all three together.
    const auto bindCut = [this] (KnobComponent& knob, std::unique_ptr<PolledSliderAttachment>& attachment,
                                 const char* id) {
        if (processor.apvts.getParameter (id) == nullptr)
            return;
        attachment = std::make_unique<PolledSliderAttachment> (processor.apvts, id, knob);
        knob.parameter = processor.apvts.getParameter (id);
        applyDoubleClickDefault (knob, processor.apvts, id);
    };
    bindCut (hpfKnob, hpfAttachment, "hpfStep");
    hpfKnob.textFromValueFunction = hpfText;
    hpfKnob.updateText();
    bindCut (lpfKnob, lpfAttachment, "lpfStep");
    // The step setting is read each time a text is made, so updateText() in the stepFreq callback
    // is enough to change the format.
    lpfKnob.textFromValueFunction = [this] (double x) {
        return formatLpfKnob (x, isOn (uiParamValue (processor.apvts, "stepFreq")));
    };
    lpfKnob.updateText();
    hpfKnob.onRightClick = [this] { toggleCutMute (0, "hpfStep"); };
    lpfKnob.onRightClick = [this] { toggleCutMute (1, "lpfStep"); };
    refreshCutMuteUI();

    if (auto* param = tree.getParameter ("stepFreq"))
    {
        stepFreqAttachment = std::make_unique<PolledParameterAttachment> (
            *param,
            [this] (float v) {
                // An empty list removes the steps, so the knobs move freely again when stepping is
                // turned off.
                hpfKnob.stepValues = isOn (v) ? hpfSnapList() : std::vector<double>();
                lpfKnob.stepValues = isOn (v) ? lpfSnapList() : std::vector<double>();
                hpfKnob.updateText();
                lpfKnob.updateText();
                repaint();
            },
            nullptr);
        stepFreqAttachment->sendInitialUpdate();
    }

    bindX3Switch (*driveX3Button, driveX3Attachment, "driveX3", idOfDrive);
    bindX3Switch (*coreHystX3Button, coreHystX3Attachment, "coreHystX3", fixedId ("coreHyst"));
    bindX3Switch (*analogExpansionX3Button, analogExpansionX3Attachment, "analogExpansionX3",
                  fixedId ("analogExpansion"));

    if (auto* param = tree.getParameter ("clipperDrive"))
    {
        clipGainAttachment = std::make_unique<PolledParameterAttachment> (
            *param,
            [this] (float dB) {
                // While the user holds the knob its own position counts; an update coming back
                // from the parameter would pull it from under the mouse.
                if (clipGainKnob.isUserGestureActive())
                    return;
                // The range comes before the value: with a minimum of 0 the slider would clamp a
                // gain of -12 dB to 0.
                applyClipGainRange (isOn (uiParamValue (processor.apvts, "unityToClip")), dB);
                clipGainKnob.setValue (dB, juce::dontSendNotification);
                repaint();
            },
            nullptr);
        clipGainAttachment->sendInitialUpdate();
    }
    clipGainKnob.textFromValueFunction = clipGainText;
    clipGainKnob.onValueChange = [this] {
        if (clipGainAttachment != nullptr)
        {
            // Changes during a drag belong to the gesture opened in onDragStart, so the host sees
            // a single one. A change without a drag, such as a typed value, is wrapped in a
            // gesture of its own.
            if (clipGestureActive)
                clipGainAttachment->setValueAsPartOfGesture ((float) clipGainKnob.getValue());
            else
                clipGainAttachment->setValueAsCompleteGesture ((float) clipGainKnob.getValue());
        }
        repaint();
    };
    clipGainKnob.onDragStart = [this] {
        // clipGestureActive pairs each begin with one end: a second drag start opens nothing, and
        // onDragEnd closes only what was opened here.
        if (clipGainAttachment != nullptr && ! clipGestureActive)
        {
            clipGainAttachment->beginGesture();
            clipGestureActive = true;
        }
    };
    clipGainKnob.onDragEnd = [this] {
        if (clipGestureActive)
        {
            clipGainAttachment->endGesture();
            clipGestureActive = false;
        }
    };
    clipGainKnob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    if (auto* param = tree.getParameter ("input"))
    {
        inputAttachment = std::make_unique<PolledParameterAttachment> (
            *param,
            [this] (float v) {
                const int n = (int) std::lround (v);
                micInButton.setToggleState (n == 0, juce::dontSendNotification);
                lineInButton.setToggleState (n == 1, juce::dontSendNotification);
                refreshDriveInputUI();
            },
            nullptr);
        inputAttachment->sendInitialUpdate();
    }
    // Both input buttons share this handler, so a click on the lit one also switches over. The
    // parameter is written before refreshDriveInputUI, which reads it to choose the drive
    // parameter.
    const auto switchInput = [this] {
        const int n = (int) std::lround (uiParamValue (processor.apvts, "input"));
        const int next = n == 0 ? 1 : 0;
        if (inputAttachment != nullptr)
            inputAttachment->setValueAsCompleteGesture ((float) next);
        micInButton.setToggleState (next == 0, juce::dontSendNotification);
        lineInButton.setToggleState (next == 1, juce::dontSendNotification);
        refreshDriveInputUI();
    };
    micInButton.onClick = switchInput;
    lineInButton.onClick = switchInput;

    if (auto* param = tree.getParameter ("clipper"))
    {
        clipperAttachment = std::make_unique<PolledParameterAttachment> (
            *param,
            [this] (float v) {
                // 1 lights Practical and 2 lights Accurate; 0 leaves both dark.
                const int n = (int) std::lround (v);
                practicalButton.setToggleState (n == 1, juce::dontSendNotification);
                accurateButton.setToggleState (n == 2, juce::dontSendNotification);
            },
            nullptr);
        clipperAttachment->sendInitialUpdate();
    }
    const auto clipModeClick = [this] (juce::Button& button, int mode) {
        // Turning one button on makes JUCE turn the other off with a click of its own. That click
        // finds its button off and stops here, otherwise it would write the wrong mode.
        if (! button.getToggleState() || clipperAttachment == nullptr)
            return;
        const int current = (int) std::lround (uiParamValue (processor.apvts, "clipper"));
        // A click on the active mode goes back to 0: with the parameter at 1, Practical writes 0
        // and Accurate writes 2.
        clipperAttachment->setValueAsCompleteGesture (current == mode ? 0.0f : (float) mode);
    };
    practicalButton.onClick = [this, clipModeClick] { clipModeClick (practicalButton, 1); };
    accurateButton.onClick = [this, clipModeClick] { clipModeClick (accurateButton, 2); };

    if (auto* param = tree.getParameter ("unityToClip"))
    {
        unityToClipAttachment = std::make_unique<PolledParameterAttachment> (
            *param, [this] (float v) { onUnityToClipChanged (v); }, nullptr);
        unityToClipAttachment->sendInitialUpdate();
    }

    refreshNlMuteUI();
}

MicLinePanel::~MicLinePanel()
{
    // Gestures still open when the panel closes are ended here, so the host is not left waiting
    // for the end of a touch.
    endKnobGesture();
    if (clipGestureActive && clipGainAttachment != nullptr)
        clipGainAttachment->endGesture();
}

//==============================================================================
juce::String MicLinePanel::currentDriveParamId() const
{
    // Mic and Line each have a drive parameter of their own, so the answer changes with the input
    // switch and must not be kept across a change of it.
    return isOn (uiParamValue (processor.apvts, "input")) ? "driveLine" : "driveMic";
}

double MicLinePanel::x3ActualMaxFor (const juce::String& id) const
{
    // Gives the real value that stands for the end of the knob's travel. It reads the switch's
    // parameter and not the button, so it stays valid while a click is still being handled. An id
    // without a switch always gets 100; a missing switch parameter counts as off.
    const char* switchId = nullptr;
    if (id == "driveMic" || id == "driveLine")
        switchId = "driveX3";
    else if (id == "coreHyst")
        switchId = "coreHystX3";
    else if (id == "analogExpansion")
        switchId = "analogExpansionX3";
    else
        return 100.0;

    const auto* param = processor.apvts.getParameter (switchId);
    return param != nullptr && isOn (uiParamValue (processor.apvts, switchId)) ? 100.0 : x3OffMaximum;
}

// Turns a real value into a knob position. With x3 off a real 20 shows at 60, with x3 on at 20. A
// real 50 with x3 off lies past the end and shows at 100, while the parameter itself keeps its 50.
double MicLinePanel::displayValueFor (const juce::String& id, double realValue) const
{
    const double m = x3ActualMaxFor (id);
    if (m <= 0.0 || realValue * 100.0 / m < 0.0)
        return 0.0;
    return juce::jmin (100.0, realValue * 100.0 / m);
}

void MicLinePanel::syncMappedKnobFromParameter (KnobComponent& knob, const juce::String& id, double realValue)
{
    // A knob in the user's hand is left alone, so updates from the host do not move it during a
    // drag.
    if (knob.isUserGestureActive())
        return;
    // Setting the range can move the value and call onValueChange. The flag makes that handler
    // return, so a display update is never written back to the parameter. The setter restores the
    // former value, so nested use is fine.
    const juce::ScopedValueSetter<bool> syncing (syncingKnobs, true);
    knob.setRange (0.0, 100.0);
    knob.setValue (displayValueFor (id, realValue), juce::dontSendNotification);
    knob.updateText();
    repaint();
}

void MicLinePanel::syncMappedKnobFromParameter (KnobComponent& knob, const juce::String& id)
{
    syncMappedKnobFromParameter (knob, id, uiParamValue (processor.apvts, id));
}

void MicLinePanel::setParameterValue (const juce::String& id, double realValue)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        return;
    // The tree's range turns the real value into 0 to 1, and the limit keeps a value outside the
    // range from leaving it.
    const float normalised = juce::jlimit (0.0f, 1.0f, processor.apvts.getParameterRange (id).convertTo0to1 ((float) realValue));
    // If a drag already holds a gesture on this parameter, the value joins it. Otherwise, also
    // during a drag on another parameter, it gets a complete gesture of its own, since the host
    // expects begin and end in pairs.
    if (activeGestureParamId == id)
    {
        param->setValueNotifyingHost (normalised);
        return;
    }
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

void MicLinePanel::beginKnobGesture (const juce::String& id)
{
    // Only one knob gesture is tracked, so an earlier one is closed before the new one opens.
    endKnobGesture();
    if (auto* param = processor.apvts.getParameter (id))
    {
        param->beginChangeGesture();
        activeGestureParamId = id;
    }
}

void MicLinePanel::endKnobGesture()
{
    // Ends the gesture on the id stored at its start and does not ask for the current one: if the
    // input switches in the middle of a drag, the drive knob already stands for another parameter.
    // Calling this with no gesture open does nothing.
    if (activeGestureParamId.isEmpty())
        return;
    if (auto* param = processor.apvts.getParameter (activeGestureParamId))
        param->endChangeGesture();
    activeGestureParamId.clear();
}

void MicLinePanel::setupMappedKnob (KnobComponent& knob, std::function<juce::String()> idOf)
{
    // The inverse of displayValueFor: a knob at 60 writes 33.33 * 0.6 = 20 with x3 off, and 60
    // with x3 on.
    knob.onValueChange = [this, &knob, idOf] {
        if (syncingKnobs)
            return;
        const auto id = idOf();
        setParameterValue (id, x3ActualMaxFor (id) * juce::jlimit (0.0, 100.0, knob.getValue()) * 0.01);
        repaint();
    };
    knob.onDragStart = [this, idOf] { beginKnobGesture (idOf()); };
    knob.onDragEnd = [this] { endKnobGesture(); };
}

// Ties an x3 button to its switch parameter and makes a click adjust the knob's parameter too. The
// lambdas keep references to the button and the attachment, so both must be members that live as
// long as the panel.
void MicLinePanel::bindX3Switch (YellowX3Button& button,
                                 std::unique_ptr<PolledParameterAttachment>& attachment, const char* switchId,
                                 std::function<juce::String()> idOf)
{
    auto* param = processor.apvts.getParameter (switchId);
    if (param == nullptr)
        return;

    attachment = std::make_unique<PolledParameterAttachment> (
        *param,
        [this, &button] (float v) {
            // Set without notification, so a change from the host updates the ranges but does not
            // run the click handler, which would rescale the parameter as well.
            button.setToggleState (isOn (v), juce::dontSendNotification);
            applyX3Ranges();
            resized();
            repaint();
        },
        nullptr);

    button.onClick = [this, &button, &attachment, idOf] {
        const bool on = button.getToggleState();
        const auto id = idOf();
        // The value and the old maximum are read before the switch is written; afterwards the old
        // position could no longer be worked out. A real 20 with x3 off gives a fraction of 0.6.
        const double a = uiParamValue (processor.apvts, id);
        const double oldMax = x3ActualMaxFor (id);
        const double fraction = oldMax <= 0.0 ? 0.0 : juce::jlimit (0.0, 100.0, a * 100.0 / oldMax) * 0.01;
        const double newMax = on ? 100.0 : x3OffMaximum;

        attachment->setValueAsCompleteGesture (on ? 1.0f : 0.0f);

        // In this mode the real value stays and the knob moves: switching x3 on at a real 20 takes
        // the knob from 60 to 20.
        if (isOn (uiParamValue (processor.apvts, "x3RangeOnly")))
        {
            applyX3Ranges();
            return;
        }

        const double b = uiParamValue (processor.apvts, id);
        const double previousMax = on ? x3OffMaximum : 100.0;
        // Normally the knob stays and the real value moves: a fraction of 0.6 becomes a real 60
        // when x3 goes on and 20 when it goes off. A value already past the old end is kept,
        // limited to the new maximum: a real 50 found with x3 off stays 50, where the full
        // fraction would have made it 100.
        const double next = b > previousMax + 1e-9 ? (b < 0.0 ? 0.0 : juce::jmin (newMax, b)) : newMax * fraction;
        setParameterValue (id, next);
        applyX3Ranges();
    };
    attachment->sendInitialUpdate();
}

// Brings the three mapped knobs in line with the current switches: positions, text colour and
// double-click target. Called after a switch or the input changes, since each of these alters what
// a knob position means.
void MicLinePanel::applyX3Ranges()
{
    {
        const juce::ScopedValueSetter<bool> syncing (syncingKnobs, true);
        for (auto* knob : { &driveKnob, &coreHystKnob, &analogExpansionKnob })
            knob->setRange (0.0, 100.0);
    }

    const juce::String ids[3] { currentDriveParamId(), "coreHyst", "analogExpansion" };
    KnobComponent* knobs[3] { &driveKnob, &coreHystKnob, &analogExpansionKnob };
    const YellowX3Button* buttons[3] { driveX3Button.get(), coreHystX3Button.get(), analogExpansionX3Button.get() };

    for (int i = 0; i < 3; ++i)
        syncMappedKnobFromParameter (*knobs[i], ids[i]);

    for (int i = 0; i < 3; ++i)
    {
        const bool active = buttons[i] != nullptr && buttons[i]->getToggleState();
        knobs[i]->getProperties().set ("x3ValueActive", active);
        knobs[i]->setColour (juce::Slider::textBoxTextColourId, active ? kYellow : kText);
        knobs[i]->repaint();
    }

    for (int i = 0; i < 3; ++i)
    {
        const auto* param = processor.apvts.getParameter (ids[i]);
        // The parameter's default is a real value, but the knob needs a position. A default of 10
        // lies at 30 with x3 off and at 10 with x3 on, so the target is set again after each range
        // change.
        const double def = param != nullptr ? realFromNormalised (processor.apvts, ids[i], param->getDefaultValue()) : 0.0;
        knobs[i]->setDoubleClickReturnValue (true, displayValueFor (ids[i], def), juce::ModifierKeys::altModifier);
    }

    repaint();
}

void MicLinePanel::refreshDriveInputUI()
{
    // The old attachment goes first, so the knob never follows two drive parameters. As this
    // destroys driveAttachment, it must not be called from that attachment's own callback.
    driveAttachment.reset();
    const auto id = currentDriveParamId();
    if (auto* param = processor.apvts.getParameter (id))
    {
        driveAttachment = std::make_unique<PolledParameterAttachment> (
            *param, [this, id] (float v) { syncMappedKnobFromParameter (driveKnob, id, v); }, nullptr);
        driveAttachment->sendInitialUpdate();
    }
    if (driveX3Button != nullptr)
    {
        driveX3Button->setEnabled (true);
        // The button overlaps the right side of the drive knob and has to lie above it to get the
        // clicks there.
        driveX3Button->toFront (false);
    }
    driveX3Label.setEnabled (true);
    applyX3Ranges();
}

//==============================================================================
void MicLinePanel::applyClipGainRange (bool unity, double currentValue)
{
    // A negative clip gain can arrive while unity-to-clip is off (automation, a preset): the range
    // reaches down to it so the knob shows the real value instead of clamping it to 0.
    const double minimum = unity ? -36.0 : juce::jmin (0.0, juce::jmax (-36.0, currentValue));
    // With unity off, a gain of -12 dB gives a minimum of -12, +6 dB gives 0, and nothing goes
    // below -36. An unchanged range is not set again.
    if (clipGainKnob.getMinimum() != minimum || clipGainKnob.getMaximum() != 36.0)
        clipGainKnob.setRange (minimum, 36.0, 0.01);
}

// Turning unity on stores the clip gain; turning it off can bring that gain back. The return
// happens only if the user made the switch and the processor's state was not replaced in between,
// so automation and a loaded state keep their own clip gain.
void MicLinePanel::onUnityToClipChanged (float value)
{
    const double clipGain = uiParamValue (processor.apvts, "clipperDrive");
    juce::Component::SafePointer<MicLinePanel> safe (this);

    if (isOn (value))
    {
        savedClipGain = clipGain;
        // The user flag is cleared once this callback is done, so that switching on is not later
        // taken for the user switching off.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->processor.unityToClipUserToggle.store (false);
        });
        savedClipGainValid = true;
        // The generation marks which state the stored gain belongs to; it is compared when unity
        // goes off.
        savedStateGeneration = processor.stateGeneration.load();
        applyClipGainRange (true, clipGain);
        return;
    }

    applyClipGainRange (false, clipGain);
    clipGainKnob.setValue (clipGain, juce::dontSendNotification);
    if (! savedClipGainValid)
        return;
    // A stored gain is used at most once. It is copied into the lambda because a new switch could
    // overwrite the members before the message runs.
    savedClipGainValid = false;
    const double saved = savedClipGain;
    const int generation = savedStateGeneration;
    juce::MessageManager::callAsync ([safe, saved, generation] {
        if (safe == nullptr)
            return;
        auto& panel = *safe;
        // The flag is consumed even when nothing is restored, so it cannot count for a later
        // switch.
        const bool userToggled = panel.processor.unityToClipUserToggle.exchange (false);
        // With unity off the knob normally starts at 0, so a stored -4 dB comes back as 0, while
        // +6 dB comes back unchanged.
        if (userToggled && panel.clipGainAttachment != nullptr && panel.processor.stateGeneration.load() == generation)
            panel.clipGainAttachment->setValueAsCompleteGesture ((float) juce::jlimit (0.0, 36.0, saved));
    });
}

//==============================================================================
float MicLinePanel::getMeasurementProgress() const noexcept
{
    // Without a target there is nothing to divide by, and the progress is 0.
    const int target = processor.measTarget;
    return target <= 0 ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) processor.measCount.load() / (float) target);
}

void MicLinePanel::updateMeasurementButtons()
{
    const float progress = getMeasurementProgress();
    // The countdown runs over 3 seconds: a progress of 0.5 shows 1.5s.
    const juce::String remaining = juce::String (3.0f - 3.0f * progress, 1) + "s";
    const int state = processor.measState.load();

    if (state == 1)
    {
        if (processor.measKind == 1)
        {
            autoInputButton.setButtonText ("Cal... " + remaining);
            // The running button stays enabled because a click on it cancels; the other one is
            // locked until the measurement ends.
            autoInputButton.setEnabled (true);
            autoOutputButton.setEnabled (false);
        }
        else
        {
            autoOutputButton.setButtonText ("Output... " + remaining);
            autoOutputButton.setEnabled (true);
            autoInputButton.setEnabled (false);
        }
        return;
    }

    // State 2 means that the samples are gathered. The result is applied here, so this method has
    // to be called repeatedly while a measurement runs; the captions are then reset, as they also
    // are when idle.
    if (state == 2)
        processor.finalizeMeasurement();
    autoInputButton.setButtonText ("Auto Input");
    autoOutputButton.setButtonText ("Auto Output");
    autoInputButton.setEnabled (true);
    autoOutputButton.setEnabled (true);
}

//==============================================================================
void MicLinePanel::toggleMute (int flag)
{
    // Only the flag changes here. The caller has to refresh the knobs, and for some parameters
    // force an update in the processor.
    auto& muted = processor.muteFlags[flag];
    muted.exchange (! muted.load());
}

// An unmuted control is enabled and drawn normally. A muted one is disabled, unless editing while
// bypassed is on: then it stays enabled for the mouse and the visuallyDisabled property alone
// marks it as muted.
void MicLinePanel::showMute (juce::Component& c, bool muted)
{
    const bool edit = processor.editWhileBypassed.load();
    c.setEnabled (muted ? edit : true);
    c.getProperties().set ("visuallyDisabled", muted ? edit : false);
    c.repaint();
}

// Gives 1 only when the channels are unlinked and a channel other than 0 is active. A link
// callback that is not set counts as linked, so the panel works on channel 0 until its owner
// connects the callbacks.
int MicLinePanel::muteChIdx() const
{
    const bool linked = getStereoLinked == nullptr || getStereoLinked();
    const int channel = getActiveEqChannel != nullptr ? getActiveEqChannel() : 0;
    return ! linked && channel != 0 ? 1 : 0;
}

// Moves the cut knobs to the parameters of the active channel, hpfStep and lpfStep or the same
// names with B. It returns at once when they are bound to that channel already, so it can be
// called freely.
void MicLinePanel::rebindCutKnobs()
{
    const int c = muteChIdx();
    if (c == boundCutChannel)
        return;

    // Changing the attachment during a drag would cut the gesture in two, so the change is tried
    // again from the message loop until both knobs are released.
    if (hpfKnob.isUserGestureActive() || lpfKnob.isUserGestureActive())
    {
        juce::Component::SafePointer<MicLinePanel> safe (this);
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->rebindCutKnobs();
        });
        return;
    }

    boundCutChannel = c;
    const juce::String suffix = c == 1 ? "B" : "";
    // Both old links are removed before the new ones are made, so that setting up a knob for one
    // channel cannot write to the other's parameter.
    hpfAttachment.reset();
    lpfAttachment.reset();
    const auto bind = [this] (KnobComponent& knob, std::unique_ptr<PolledSliderAttachment>& attachment,
                              const juce::String& id) {
        knob.parameter = processor.apvts.getParameter (id);
        if (knob.parameter == nullptr)
            return;
        attachment = std::make_unique<PolledSliderAttachment> (processor.apvts, id, knob);
        applyDoubleClickDefault (knob, processor.apvts, id);
    };
    bind (hpfKnob, hpfAttachment, "hpfStep" + suffix);
    bind (lpfKnob, lpfAttachment, "lpfStep" + suffix);
    // The attachment installs the parameter's own texts; the panel shows its own.
    hpfKnob.textFromValueFunction = hpfText;
    lpfKnob.textFromValueFunction = [this] (double x) {
        return formatLpfKnob (x, isOn (uiParamValue (processor.apvts, "stepFreq")));
    };
    hpfKnob.updateText();
    lpfKnob.updateText();
    repaint();
}

void MicLinePanel::toggleCutMute (int index, const juce::String& id)
{
    const int channel = muteChIdx();
    // Index 0 is the HPF and any other the LPF. Adding the channel works only while the flag for
    // the second channel directly follows the A flag in the processor's numbering.
    const int flag = index == 0 ? LumoraProcessor::muteHpfA + channel : LumoraProcessor::muteLpfA + channel;
    toggleMute (flag);
    refreshCutMuteUI();
    processor.forceParameterUpdate (id);
    if (onCutMuteChanged != nullptr)
        onCutMuteChanged();
}

void MicLinePanel::refreshCutMuteUI()
{
    // Comes first so that the knobs change channel before the mute look of that channel is put on
    // them. This makes the method the one to call after a channel or link change.
    rebindCutKnobs();
    const int channel = muteChIdx();
    showMute (hpfKnob, processor.muteFlags[LumoraProcessor::muteHpfA + channel].load());
    showMute (lpfKnob, processor.muteFlags[LumoraProcessor::muteLpfA + channel].load());
}

void MicLinePanel::refreshNlMuteUI()
{
    showMute (driveKnob, processor.muteFlags[LumoraProcessor::muteDrive].load());
    showMute (coreHystKnob, processor.muteFlags[LumoraProcessor::muteCoreHyst].load());
    showMute (clipGainKnob, processor.muteFlags[LumoraProcessor::muteClipperDrive].load());

    // Expansion does not use showMute because mono mode disables it whatever the mute flag says.
    // In stereo it follows the same rule as the others; its label is dimmed in mono and when
    // muted, even while editing is allowed.
    const bool a = processor.muteFlags[LumoraProcessor::muteAnalogExpansion].load();
    const bool edit = processor.editWhileBypassed.load();
    analogExpansionKnob.getProperties().set ("visuallyDisabled", a && ! monoMode && edit);
    analogExpansionKnob.setEnabled (monoMode ? false : (! a || edit));
    analogExpansionKnob.repaint();
    analogExpansionLabel.setEnabled (! (monoMode || a));
    repaint();
}

void MicLinePanel::setMonoMode (bool mono)
{
    // Stored first because refreshNlMuteUI reads it for the expansion knob.
    monoMode = mono;
    if (analogExpansionX3Button != nullptr)
        analogExpansionX3Button->setEnabled (! mono);
    analogExpansionX3Label.setEnabled (! mono);
    refreshNlMuteUI();
}

void MicLinePanel::registerHelpTargets (HelpTargetMap& targets)
{
    // Controls that serve one function share a help key: both input buttons show the text for
    // input, and an x3 button shows that of its knob.
    registerHelpText (targets, micInButton, "input");
    registerHelpText (targets, lineInButton, "input");
    registerHelpText (targets, driveKnob, "drive");
    if (driveX3Button != nullptr)
        registerHelpText (targets, *driveX3Button, "drive");
    registerHelpText (targets, clipGainKnob, "clipperDrive");
    registerHelpText (targets, practicalButton, "clipper");
    registerHelpText (targets, accurateButton, "clipper");
    registerHelpText (targets, coreHystKnob, "coreHyst");
    if (coreHystX3Button != nullptr)
        registerHelpText (targets, *coreHystX3Button, "coreHyst");
    registerHelpText (targets, analogExpansionKnob, "analogExpansion");
    if (analogExpansionX3Button != nullptr)
        registerHelpText (targets, *analogExpansionX3Button, "analogExpansion");
    registerHelpText (targets, autoInputButton, "autoInput");
    registerHelpText (targets, autoOutputButton, "autoOutput");
}

//==============================================================================
void MicLinePanel::resized()
{
    const float W = (float) getWidth();
    const auto R = [W] (float v) { return r (W, v); };
    const auto m = metricsFor (*this);
    const auto f1 = playFontFor (*this, (float) R (12.0f));

    // The cut row starts at 104 design pixels, so it is shown only in a panel taller than 140. The
    // visibility set here also decides which version of the static layer is painted.
    const bool showCuts = getHeight() > R (140.0f);
    for (juce::Component* c : { (juce::Component*) &hpfLabel, (juce::Component*) &hpfKnob, (juce::Component*) &lpfLabel,
                                (juce::Component*) &lpfKnob })
        c->setVisible (showCuts);

    for (auto* knob : { &driveKnob, &clipGainKnob, &coreHystKnob, &analogExpansionKnob, &hpfKnob, &lpfKnob })
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // Centres the buttons under the 110 wide heading at 130: a width of 90 starts at 140.
    // getGreyPlateBounds() repeats this sum, so both must change together.
    const int ax = R (130.0f) + (R (110.0f) - m.autoW) / 2;
    autoGainLabel.setBounds (R (130.0f), R (8.0f), R (110.0f), R (16.0f));
    autoInputButton.setBounds (ax, R (32.0f), m.autoW, R (28.0f));
    autoOutputButton.setBounds (ax, R (64.0f), m.autoW, R (28.0f));
    inputLabel.setBounds (R (254.0f), R (8.0f), R (80.0f), R (16.0f));
    micInButton.setBounds (R (248.0f), R (27.0f), R (96.0f), R (38.0f));
    lineInButton.setBounds (R (248.0f), R (59.0f), R (96.0f), R (38.0f));

    // x is the knob's left edge. The heading starts 11 before it and is 110 wide, which centres it
    // over the 88 wide knob; the x3 button starts at 70 and so covers the knob's last 18 pixels.
    const auto column = [&] (float x, juce::Label& label, KnobComponent& knob, YellowX3Button* button, juce::Label* x3Label) {
        label.setBounds (R (x - 11.0f), R (8.0f), R (110.0f), R (16.0f));
        knob.setBounds (R (x), R (26.0f), R (88.0f), R (68.0f));
        if (button != nullptr)
            button->setBounds (R (x + 70.0f), R (57.0f), R (38.0f), R (38.0f));
        if (x3Label != nullptr)
        {
            x3Label->setFont (f1);
            x3Label->setBounds (R (x + 98.0f), R (81.0f), R (46.0f), R (14.0f));
        }
    };
    column (352.0f, driveLabel, driveKnob, driveX3Button.get(), &driveX3Label);
    column (476.0f, coreHystLabel, coreHystKnob, coreHystX3Button.get(), &coreHystX3Label);
    column (596.0f, analogExpansionLabel, analogExpansionKnob, analogExpansionX3Button.get(), &analogExpansionX3Label);
    column (725.0f, clipGainLabel, clipGainKnob, nullptr, nullptr);

    clipModeLabel.setBounds (R (836.0f), R (8.0f), m.modeW, R (16.0f));
    practicalButton.setBounds (R (836.0f), R (32.0f), m.modeW, R (28.0f));
    accurateButton.setBounds (R (836.0f), R (64.0f), m.modeW, R (28.0f));

    if (showCuts)
    {
        // The two cut knobs overlap by 22, so the pair is 88 + 88 - 22 = 154 wide and is centred
        // on the clip mode column. At a width of 1100 with modeW 150, hx is 836 + 75 - 77 = 834
        // and lx is 900.
        const int hx = R (836.0f) + m.modeW / 2 - (R (-22.0f) + 2 * R (88.0f)) / 2;
        const int lx = hx + R (88.0f) + R (-22.0f);
        const int knobY = R (104.0f) + R (4.0f);
        const int labelY = R (104.0f) + R (74.0f);
        hpfKnob.setBounds (hx, knobY, R (88.0f), R (68.0f));
        lpfKnob.setBounds (lx, knobY, R (88.0f), R (68.0f));
        hpfLabel.setBounds (hx, labelY, R (88.0f), R (16.0f));
        lpfLabel.setBounds (lx, labelY, R (88.0f), R (16.0f));
    }
}

// The plate runs from 20 design pixels left of the measurement buttons to 20 right of the clip
// mode buttons, over the full height. With autoW 90 and modeW 150 at a width of 1100 that is 120
// to 1006.
juce::Rectangle<int> MicLinePanel::getGreyPlateBounds() const
{
    const float W = (float) getWidth();
    const auto m = metricsFor (*this);
    const int ax = r (W, 130.0f) + (r (W, 110.0f) - m.autoW) / 2;
    const int left = ax - r (W, 20.0f);
    const int right = r (W, 836.0f) + m.modeW + r (W, 20.0f);
    return { left, 0, right - left, getHeight() };
}

juce::Image MicLinePanel::cornerScrewAt (int index, int size)
{
    // One size is kept for all four screws, and a new size scales them again together. A screw
    // that failed to decode stays an empty image, for which only the shadow is drawn. The index
    // must be 0 to 3.
    if (size != scaledScrewSize)
    {
        for (int i = 0; i < 4; ++i)
            scaledScrews[i] = cornerScrew (i).isValid() ? downscaleImageShared (cornerScrew (i), size, size) : juce::Image();
        scaledScrewSize = size;
    }
    return scaledScrews[index];
}

void MicLinePanel::paint (juce::Graphics& g)
{
    // The plate, its texture, the knobs' shadows and the screws change only with the size and
    // with which cut knobs are shown.
    const juce::int64 state = (hpfKnob.isVisible() ? 1 : 0) | (lpfKnob.isVisible() ? 2 : 0);
    staticLayer.draw (g, *this, state, [this] (juce::Graphics& layer) { paintStaticLayer (layer); });

    // The arcs follow the knob values, so they are painted each time and not kept in the layer.
    const float s = (float) getWidth() / 1100.0f;
    for (auto* knob : { &driveKnob, &coreHystKnob, &analogExpansionKnob, &clipGainKnob })
        drawTickArcForKnob (g, *knob, 9, s);
    for (auto* knob : { &hpfKnob, &lpfKnob })
        if (knob->isVisible())
            drawTickArcForKnob (g, *knob, 6, s);
}

void MicLinePanel::paintStaticLayer (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const auto plate = getGreyPlateBounds().toFloat();
    // The corner radius, 5 pixels at a width of 1100; fill, sheen, texture clip and outline share
    // it so that their edges coincide.
    const float k = 0.0045454544f * W;
    const juce::Colour light (0xffb3b6c1), dark (0xffa4a7b4);

    juce::ColourGradient base (light.brighter (0.1f), plate.getX(), plate.getY(), dark.darker (0.08f), plate.getRight(),
                               plate.getBottom(), false);
    base.addColour (0.48, light.withMultipliedBrightness (0.9f));
    g.setGradientFill (base);
    g.fillRoundedRectangle (plate, k);

    juce::ColourGradient sheen (light.withAlpha (0.14f), plate.getX(), plate.getY(), dark.withAlpha (0.18f),
                                plate.getRight(), plate.getBottom(), false);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (plate, k);

    {
        // The rounded clip is for the texture alone; without the restore at the end of this block
        // it would also cut the outline, the knob shadows and the screws.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (plate, k);
        g.reduceClipRegion (rounded);
        overlayVintageTextureSpanning (g, *this, plate, 0.24f);
    }

    g.setColour (juce::Colour (0xff3b4790).withAlpha (0.84f));
    g.drawRoundedRectangle (plate, k, W / 1100.0f);

    KnobComponent::paintPanelShadows (g, *this);

    // The screws sit in the corners, clear of the knobs' tick arcs drawn over this layer.
    const float d = 0.01f * W, e = 0.015454546f * W;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The screws are scaled for physical pixels: at a width of 1100 in a window scaled by 2, d is
    // 11 and the images are 44 pixels wide.
    const int size = juce::jmax (1, juce::roundToInt (2.0f * d * physical));
    const juce::Point<float> centres[4] { { e, e }, { w - e, e }, { e, h - e }, { w - e, h - e } };
    for (int i = 0; i < 4; ++i)
        drawCornerScrew (g, centres[i].x, centres[i].y, d, cornerScrewAt (i, size));
}

} // namespace velkon
