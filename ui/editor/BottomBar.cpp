/*
 * Lays out and paints a strip designed 1100 units wide, scaling each length to the real width and
 * rounding it on its own. The analyser controls update their own state first and then report
 * through optional callbacks, while stored settings and meter readings come in through setters.
 * The constructor picks the two bar positions from GPU availability, and layout, painting and
 * partial repaints all start from them. The meter setters redraw only when the shown text or a
 * quantised level changes.
 */
#include "BottomBar.h"

#include "LumoraEditor.h"
#include "../../dsp/WaveNetEngine.h"
#include "../../processor/PluginProcessor.h"
#include "../controls/CustomLookAndFeel.h"
#include "../controls/PanelHelpers.h"

#include <cmath>

namespace velkon
{

namespace
{
const juce::Colour kBarColour (0xff161c38);
const juce::Colour kAccent (0xff4fc3f7);
const juce::Colour kText (0xfff0f0f0);

// Labels, colours and dB values are parallel tables: one index 0..2 selects the entry in each, so
// they must keep the same order and length.
const char* const sizeLabels[3] { "2048", "4096", "8192" };
const juce::Colour kFftSizeColors[3] { juce::Colour (0xff4fc3f7), juce::Colour (0xfffdd835), juce::Colour (0xffe53935) };
const char* const octLabels[3] { "Off", "+3dB", "+4.5dB" };
const juce::Colour kOctCorrColors[3] { juce::Colour (0xff4fc3f7), juce::Colour (0xfffdd835), juce::Colour (0xffe53935) };
constexpr int kDbScaleVals[3] { 3, 6, 12 };

// A design length at bar width `width`, computed in single precision.
int r (float width, float v)
{
    // At width 1650 a design length of 28 becomes 42 pixels.
    return roundHalfEven ((double) (width * (v / 1100.0f)));
}

// The position of a bar's design x, scaled the way the bars are placed.
int rBar (float width, int designX)
{
    // The factors are multiplied in another order than in r, so the last bit can differ and tip a
    // rounding. Whatever lines up with a bar must take its x from here, as resized does.
    return roundHalfEven ((double) ((float) designX * (width * (1.0f / 1100.0f))));
}

// Sets the shared defaults, so a button's own colours have to be set after this call or they are
// overwritten.
void styleAnalyserButton (juce::TextButton& b)
{
    b.getProperties().set ("fontHeightOverride", 14);
    b.getProperties().set ("slideToggleButton", true);
    b.setColour (juce::TextButton::buttonColourId, kBarColour);
    b.setColour (juce::TextButton::buttonOnColourId, kAccent);
    b.setColour (juce::TextButton::textColourOnId, kAccent);
}
} // namespace

// Maps the level linearly to -36..0 dB and blends within one of three spans that meet at -12 and
// -6, that is at levels 2/3 and 5/6. Levels outside 0..1 take the end colours.
juce::Colour arcGradColour (float level)
{
    float d = level < 0.0f ? -36.0f : juce::jmin (level, 1.0f) * 36.0f - 36.0f;
    d = juce::jlimit (-36.0f, 0.0f, d);
    // This is t to the power 2.5, which keeps each span near its first colour until late. Level
    // 0.5 gives d = -18 and t = 0.75, so the blend towards yellow is only about 0.49.
    const auto ramp = [] (float t) { return t * t * std::sqrt (t); };
    if (d < -12.0f)
        return juce::Colour (0xff4fc3f7).interpolatedWith (juce::Colour (0xfffdd835), ramp (d / 24.0f + 1.5f));
    if (d < -6.0f)
        return juce::Colour (0xfffdd835).interpolatedWith (juce::Colour (0xffe53935), ramp (d / 6.0f + 2.0f));
    return juce::Colour (0xffe53935).interpolatedWith (juce::Colour (0xffff4444), ramp (d / 6.0f + 1.0f));
}

BottomBar::BottomBar (LumoraProcessor& p) : homePageAddress (LUMORA_HOMEPAGE_URL), processor (p)
{
    homeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5565ce));
    homeButton.setColour (juce::TextButton::textColourOffId, kText);
    homeButton.onClick = [this] { openHomePage(); };
    addAndMakeVisible (homeButton);

    for (auto* label : { &cpuTitleLabel, &cpuValueLabel, &grTitleLabel, &grValueLabel })
    {
        label->getProperties().set ("fontHeightOverride", 14);
        label->setColour (juce::Label::textColourId, kText);
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    dbScaleToggle.labels = { "3dB", "6dB", "12dB", "" };
    // Three segments are in use; the fourth label stays empty.
    dbScaleToggle.numSegments = 3;
    dbScaleToggle.segmentColours[0] = juce::Colour (0xff4caf50);
    dbScaleToggle.segmentColours[1] = kAccent;
    dbScaleToggle.segmentColours[2] = juce::Colour (0xfffdd835);
    dbScaleToggle.textColour = kText;
    dbScaleToggle.jumpTo (2);
    // The toggle moves before the callback is told. The index is limited because it subscripts a
    // table of three.
    dbScaleToggle.onSelect = [this] (int index) {
        dbScaleToggle.slideTo (index);
        if (onDbScaleChanged != nullptr)
            onDbScaleChanged (kDbScaleVals[juce::jlimit (0, 2, index)]);
    };
    addAndMakeVisible (dbScaleToggle);

    styleAnalyserButton (fftButton);
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::textColourOffId, kText.withAlpha (0.5f));
    // The button has already flipped when onClick runs, so the callback gets the new state.
    fftButton.onClick = [this] {
        if (onFftToggled != nullptr)
            onFftToggled (fftButton.getToggleState());
    };
    fftButton.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (fftButton);

    styleAnalyserButton (gpuButton);
    gpuButton.setClickingTogglesState (true);
    gpuButton.setColour (juce::TextButton::textColourOffId, kText.withAlpha (0.5f));
    gpuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xfff6d516));
    gpuButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff6d516));
    // Read back after the yellow is set, since setGpuUiState restores this colour whenever the
    // state is neither on nor fallen back.
    gpuOnColour = gpuButton.findColour (juce::TextButton::buttonOnColourId);
    gpuAvailable = WaveNetEngine::metalAvailable();
    addChildComponent (gpuButton);
    gpuButton.setVisible (gpuAvailable);
    gpuButton.setEnabled (gpuAvailable);
    // With the GPU button present both bars move 72 units left, which frees the space from 932 to
    // 980 where resized puts the button.
    cpuBarX = gpuAvailable ? 904 : 976;
    grBarX = gpuAvailable ? 786 : 858;
    if (processor.apvts.getParameter ("gpuProcessing") != nullptr)
        gpuAttachment = std::make_unique<PolledButtonAttachment> (processor.apvts,
                                                                                                "gpuProcessing", gpuButton);
    // Dims the lit button at once instead of waiting for the next setGpuUiState call. Recording
    // gpuOn here also makes a following setGpuUiState (gpuOn) return early, with the colours
    // already right. Switching off changes nothing here.
    gpuButton.onClick = [this] {
        if (gpuButton.getToggleState() && gpuUiState != gpuOn)
        {
            gpuUiState = gpuOn;
            gpuButton.setColour (juce::TextButton::buttonOnColourId, kText.withAlpha (0.55f));
            gpuButton.setColour (juce::TextButton::textColourOnId, kText.withAlpha (0.55f));
            gpuButton.repaint();
        }
    };

    for (auto* b : { &fftSizeButton, &octCorrButton })
    {
        styleAnalyserButton (*b);
        addAndMakeVisible (*b);
    }
    // Index 1 matches the initial indices and the button texts "4096" and "+3dB" set in the class.
    fftSizeButton.setColour (juce::TextButton::textColourOffId, kFftSizeColors[1]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, kOctCorrColors[1]);
    fftSizeButton.onCycle = [this] (int delta) { cycleFftSize (delta); };
    octCorrButton.onCycle = [this] (int delta) { cycleOctCorr (delta); };

    // Without a ranged "lecfFreq" parameter the value box is never made, so every later use of
    // lecfValue tests for null.
    if (auto* lecf = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter ("lecfFreq")))
    {
        lecfValue = std::make_unique<DragValue> (*lecf, "LECF", juce::Colour (0xff4caf50), 1);
        addAndMakeVisible (*lecfValue);
        lecfValue->onRightClick = [this] {
            auto& muted = processor.muteFlags[LumoraProcessor::muteLecf];
            muted.exchange (! muted.load());
            refreshLecfMuteUI();
        };
        refreshLecfMuteUI();
    }
}

BottomBar::~BottomBar() = default;

void BottomBar::openHomePage()
{
    if (homePageAddress.isEmpty())
        return;
    const juce::URL url (homePageAddress);
    // An editor that supplies its own openUrl handles the address; otherwise the system browser
    // does.
    if (auto* editor = findParentComponentOfClass<LumoraEditor>(); editor != nullptr && editor->openUrl != nullptr)
        editor->openUrl (url);
    else
        url.launchInDefaultBrowser();
}

//==============================================================================
void BottomBar::cycleFftSize (int delta)
{
    // The second remainder step is needed because % keeps the sign in C++. From index 0, a delta
    // of -1 gives 2, and a delta of -5 gives -2, then 1.
    const int i = ((delta + fftSizeIndex + 3) % 3 + 3) % 3;
    fftSizeIndex = i;
    fftSizeButton.setButtonText (sizeLabels[i]);
    fftSizeButton.setColour (juce::TextButton::textColourOffId, kFftSizeColors[i]);
    if (onFftOrderChanged != nullptr)
        onFftOrderChanged (11 + i);
}

void BottomBar::cycleOctCorr (int delta)
{
    // Slopes in dB, in the order of octLabels, so "Off" reports 0.
    static constexpr float slopes[3] { 0.0f, 3.0f, 4.5f };
    const int i = ((delta + octCorrIndex + 3) % 3 + 3) % 3;
    octCorrIndex = i;
    octCorrButton.setButtonText (octLabels[i]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, kOctCorrColors[i]);
    if (onOctCorrChanged != nullptr)
        onOctCorrChanged (slopes[i]);
}

void BottomBar::applyStoredDisplayState (bool fftOn, int sizeIndex, int octIndex, int dbScale)
{
    fftButton.setToggleState (fftOn, juce::dontSendNotification);

    // Stored indices are limited before they subscript the tables, so an out-of-range setting
    // shows the nearest choice.
    fftSizeIndex = juce::jlimit (0, 2, sizeIndex);
    fftSizeButton.setButtonText (sizeLabels[fftSizeIndex]);
    fftSizeButton.setColour (juce::TextButton::textColourOffId, kFftSizeColors[fftSizeIndex]);

    octCorrIndex = juce::jlimit (0, 2, octIndex);
    octCorrButton.setButtonText (octLabels[octCorrIndex]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, kOctCorrColors[octCorrIndex]);

    // Values between the choices are accepted: 5 selects the 6 dB segment and 8 the 12 dB one.
    int segment = dbScale < 4 ? 0 : (dbScale <= 6 ? 1 : 2);
    segment = juce::jmin (segment, dbScaleToggle.numSegments - 1);
    if (segment != dbScaleToggle.targetPosition)
        dbScaleToggle.jumpTo (segment);
}

int BottomBar::getDbScale() const noexcept
{
    return kDbScaleVals[juce::jlimit (0, 2, dbScaleToggle.targetPosition)];
}

// Also the way back from the dimming done by the click handler. The early return saves a repaint
// when the same state is reported repeatedly.
void BottomBar::setGpuUiState (GpuUi state)
{
    if ((int) state == gpuUiState)
        return;
    gpuUiState = (int) state;
    // Off and active both use the saved yellow; only waiting and fallen back have colours of their
    // own.
    juce::Colour colour = gpuOnColour;
    if (state == gpuOn)
        colour = kText.withAlpha (0.55f);
    else if (state == gpuFellBack)
        colour = juce::Colour (0xffff8800);
    gpuButton.setColour (juce::TextButton::buttonOnColourId, colour);
    gpuButton.setColour (juce::TextButton::textColourOnId, colour);
    gpuButton.repaint();
}

void BottomBar::setCpuUsage (float percent)
{
    const auto text = juce::String (percent, 1) + "%";
    const float a = 0.01f * percent;
    // The key is the level in thousandths: 12.34 percent gives key 123 and the text "12.3%". Above
    // 100 percent the key stays at 1000, but the text still changes and triggers the update.
    const int key = juce::roundToInt (juce::jlimit (0.0f, 1.0f, a) * 1000.0f);
    if (key == lastCpuKey && text == lastCpuText)
        return;
    lastCpuKey = key;
    lastCpuText = text;
    cpuPercent = percent;
    cpuValueLabel.setText (text, juce::dontSendNotification);
    cpuValueLabel.setColour (juce::Label::textColourId, arcGradColour (a));
    repaint (meterBarRect (cpuBarX));
}

void BottomBar::setClipperGR (float normalised, float dB)
{
    // Below 0.05 dB the readout is a dimmed "0.0 dB", so tiny reductions do not make the colour
    // flicker.
    const bool reducing = dB >= 0.05f;
    const auto text = reducing ? juce::String (dB, 1) + " dB" : juce::String ("0.0 dB");
    const int key = juce::roundToInt (juce::jlimit (0.0f, 1.0f, normalised) * 1000.0f);
    // Stored before the early return, so getClipperGrDb gives the latest reading, while grLevel
    // keeps the one last drawn.
    grDb = dB;
    if (key == lastGrKey && text == lastGrText)
        return;
    lastGrKey = key;
    lastGrText = text;
    grLevel = normalised;
    grValueLabel.setText (text, juce::dontSendNotification);
    grValueLabel.setColour (juce::Label::textColourId, reducing ? arcGradColour (normalised) : kText.withAlpha (0.5f));
    repaint (meterBarRect (grBarX));
}

void BottomBar::refreshLecfMuteUI()
{
    if (lecfValue == nullptr)
        return;
    const bool muted = processor.muteFlags[LumoraProcessor::muteLecf].load();
    const bool edit = processor.editWhileBypassed.load();
    // A muted box is disabled unless editing while bypassed is on; then it stays usable and only
    // carries the "visuallyDisabled" mark. Unmuted, it is enabled and the mark is cleared.
    lecfValue->setEnabled (muted ? edit : true);
    lecfValue->getProperties().set ("visuallyDisabled", muted && edit);
    lecfValue->repaint();
}

void BottomBar::registerHelpTargets (HelpTargetMap& targets)
{
    registerHelpText (targets, homeButton, "home");
    if (lecfValue != nullptr)
        registerHelpText (targets, *lecfValue, "lecf");
    registerHelpText (targets, fftButton, "fftToggle");
    registerHelpText (targets, gpuButton, "gpuProcessing");
    registerHelpText (targets, fftSizeButton, "fftSize");
    registerHelpText (targets, octCorrButton, "octCorr");
    registerHelpText (targets, cpuTitleLabel, "cpuMeter");
    registerHelpText (targets, cpuValueLabel, "cpuMeter");
    registerHelpText (targets, grTitleLabel, "grMeter");
    registerHelpText (targets, grValueLabel, "grMeter");
    registerHelpText (targets, dbScaleToggle, "fftScale");
}

//==============================================================================
juce::Rectangle<int> BottomBar::barRect (int designX) const
{
    const float W = (float) getWidth();
    // The inset is taken off at top and bottom. At width 1100, design x 976 gives x 976, y 8,
    // width 6 and height 24.
    const int inset = r (W, 2.0f);
    return { rBar (W, designX), r (W, 6.0f) + inset, r (W, 6.0f), r (W, 28.0f) - 2 * inset };
}

// The bar grown by one pixel on each side, so a repaint also covers its antialiased edges.
juce::Rectangle<int> BottomBar::meterBarRect (int designX) const
{
    const auto bar = barRect (designX);
    return { bar.getX() - 1, bar.getY() - 1, juce::jmax (0, bar.getWidth() + 2), juce::jmax (0, bar.getHeight() + 2) };
}

void BottomBar::resized()
{
    const float W = (float) getWidth();
    const auto R = [W] (float v) { return r (W, v); };
    const int p = R (2.0f), y = R (6.0f), h = R (28.0f);

    // 14 at width 1100, reaching the upper limit of 28 at width 2200.
    const float fontHeight = juce::jlimit (9.0f, 28.0f, 14.0f * W / 1100.0f);
    auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    if (laf != nullptr)
        dbScaleToggle.typeface = laf->playTypeface;
    dbScaleToggle.fontHeight = fontHeight;
    dbScaleToggle.repaint();
    if (lecfValue != nullptr)
    {
        if (laf != nullptr)
            lecfValue->typeface = laf->playTypeface;
        lecfValue->fontSize = fontHeight;
        lecfValue->repaint();
    }

    const auto place = [y, h] (juce::Component& c, int x, int w) { c.setBounds (x, y, w, h); };
    place (homeButton, R (8.0f) + p, R (30.0f) - 2 * p);

    // Controls are placed leftwards from the GR bar, each from its neighbour's rounded position,
    // so a changed width moves all those further left. At width 1100 without a GPU, the bar at 858
    // puts the GR title at 780 and the LECF slot at 686.
    const int grRight = rBar (W, grBarX);
    const int g = grRight - (R (24.0f) + R (50.0f) + R (4.0f));
    place (grTitleLabel, g, R (24.0f));
    place (grValueLabel, g + R (24.0f), R (50.0f));

    const int l = grRight - (R (88.0f) + R (6.0f) + R (24.0f) + R (50.0f) + R (4.0f));
    if (lecfValue != nullptr)
        place (*lecfValue, l + p, R (88.0f) - 2 * p);
    const int o = l - R (4.0f) - R (58.0f);
    place (octCorrButton, o + p, R (58.0f) - 2 * p);
    const int z = o - R (56.0f);
    place (fftSizeButton, z + p, R (56.0f) - 2 * p);
    const int f = z - R (44.0f);
    place (fftButton, f + p, R (44.0f) - 2 * p);
    place (dbScaleToggle, f + p - R (6.0f) - R (130.0f), R (130.0f) - 2 * p);

    // The CPU labels hang on their own bar: at width 1100 a bar at 976 puts the title at 884 and
    // the value at 920.
    const int c = rBar (W, cpuBarX) - (R (4.0f) + R (36.0f) + R (52.0f));
    place (cpuTitleLabel, c, R (36.0f));
    place (cpuValueLabel, c + R (36.0f), R (52.0f));

    if (gpuAvailable)
        place (gpuButton, R (986.0f) - R (6.0f) - R (48.0f) + p, R (48.0f) - 2 * p);
}

void BottomBar::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    g.fillAll (kBarColour);
    g.setColour (kAccent.withAlpha (0.25f));
    g.drawHorizontalLine (0, 0.0f, W);

    const float radius = 2.0f * W / 1100.0f;
    const auto drawBar = [&] (int designX, float level) {
        const auto bar = barRect (designX).toFloat();
        g.setColour (juce::Colour (0x20ffffff));
        g.fillRoundedRectangle (bar, radius);
        // Filled from the bottom up: level 0.5 in a bar 24 high fills 12. Half a pixel or less is
        // not drawn.
        const float filled = juce::jlimit (0.0f, 1.0f, level) * bar.getHeight();
        if (filled > 0.5f)
        {
            g.setColour (arcGradColour (level));
            g.fillRoundedRectangle (bar.withTop (bar.getBottom() - filled), radius);
        }
    };
    drawBar (cpuBarX, 0.01f * cpuPercent);
    drawBar (grBarX, grLevel);
}

// The house icon is drawn here because a child button paints over whatever its parent's paint
// draws.
void BottomBar::paintOverChildren (juce::Graphics& g)
{
    const auto* top = getTopLevelComponent();
    const float k = top != nullptr ? 1.5f * juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f) : 1.5f;
    const auto b = homeButton.getBounds().toFloat();
    // The icon is a square of side c centred on the button, and the path below uses fractions of
    // that side.
    const float c = juce::jlimit (10.0f, 18.0f, 0.52f * b.getHeight());
    const float cx = b.getX() + b.getWidth() / 2.0f;
    const float t = b.getY() + b.getHeight() / 2.0f - c / 2.0f;
    const float left = cx - c / 2.0f;

    juce::Path house;
    house.startNewSubPath (cx, t + 0.1f * c);
    house.lineTo (left + c - 0.2f * c, t + 0.45f * c);
    house.lineTo (left + 0.2f * c, t + 0.45f * c);
    house.closeSubPath();
    house.addRectangle (left + 0.28f * c, t + 0.45f * c, 0.44f * c, 0.45f * c);
    g.setColour (kText);
    g.strokePath (house, juce::PathStrokeType (k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace velkon
