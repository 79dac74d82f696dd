#include "EQFreqView.h"

#include "../../processor/PluginProcessor.h"
#include "../controls/PanelHelpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace velkon
{
namespace
{
constexpr int kBandOrder[] = { 1, 2, 3, 4, 5, 6 };

const char* const kEQParams[] = {
    "hpfStep",  "lpfStep",  "lfStep",  "lfGain",   "lfQ",     "lmfFreq",  "lmfQ",     "lmfGain",  "hmfFreq",
    "hmfQ",     "hmfGain",  "hfStep",  "hfGain",   "hfQ",     "eqOn",     "digitalF", "digitalQ", "digitalG",
    "analogExpansion",      "stereoLink",          "hpfStepB", "lpfStepB", "lfStepB",  "lfGainB",  "lfQB",
    "lmfFreqB", "lmfQB",    "lmfGainB", "hmfFreqB", "hmfQB",   "hmfGainB", "hfStepB",  "hfGainB",  "hfQB",
    "eqOnB",
};

// Channel A's band IDs and their channel B twins.
const char* const kChannelTwins[][2] = {
    { "hpfStep", "hpfStepB" }, { "lpfStep", "lpfStepB" }, { "lfStep", "lfStepB" },   { "lfGain", "lfGainB" },
    { "lfQ", "lfQB" },         { "lmfFreq", "lmfFreqB" }, { "lmfQ", "lmfQB" },       { "lmfGain", "lmfGainB" },
    { "hmfFreq", "hmfFreqB" }, { "hmfQ", "hmfQB" },       { "hmfGain", "hmfGainB" }, { "hfStep", "hfStepB" },
    { "hfGain", "hfGainB" },   { "hfQ", "hfQB" },
};

struct BandIds
{
    const char* freq;
    const char* q;
    const char* gain;
};

// Indexed by DragTarget.
constexpr BandIds kBandIds[7] = {
    { nullptr, nullptr, nullptr },   { "hpfStep", nullptr, nullptr }, { "lfStep", "lfQ", "lfGain" },
    { "lmfFreq", "lmfQ", "lmfGain" }, { "hmfFreq", "hmfQ", "hmfGain" }, { "hfStep", "hfQ", "hfGain" },
    { "lpfStep", nullptr, nullptr },
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
bool validTarget (int t) noexcept { return t >= 1 && t <= 6; }
bool gainTarget (int t) noexcept { return t >= 2 && t <= 5; }

juce::String dbLabel (float v)
{
    const float a = std::abs (v);
    const bool whole = a - std::floor (a) < 0.001f;
    return juce::String (v > 0.0f ? "+" : "-") + (whole ? juce::String ((int) std::floor (a)) : juce::String (a, 1))
           + "dB";
}
} // namespace

//==============================================================================
void runFFT (juce::dsp::FFT& fft, float* work, float* spectrumDb, const float* samples, int n)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
        work[i] = samples[i] * (float) (0.5 - 0.5 * std::cos (twoPi * i / (n - 1)));
    std::fill (work + n, work + 2 * n, 0.0f);

    fft.performFrequencyOnlyForwardTransform (work, true);

    const float norm = 1.0f / (float) (n / 2);
    for (int k = 0; k <= n / 2; ++k)
    {
        const float m = std::max (1.0e-7f, work[k] * norm);
        float d = 20.0f * std::log10 (m);
        if (! std::isfinite (d))
            d = -120.0f;
        d = juce::jlimit (-120.0f, 0.0f, d);
        float p = spectrumDb[k];
        if (! std::isfinite (p))
            p = -120.0f;
        spectrumDb[k] = p + 0.2f * (d - p);
    }
}

void drawEQNode (juce::Graphics& g, float x, float y, float radius, juce::Colour fill, juce::Colour ring,
                 bool highlighted, float scale)
{
    if (highlighted)
    {
        const float r = 1.5f * radius;
        g.setColour (ring.withMultipliedAlpha (0.28f));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
    g.setColour (fill);
    g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    g.setColour (ring);
    g.drawEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius, 1.5f * scale);
}

//==============================================================================
float EQFreqView::Layout::x (float hz) const noexcept
{
    return plot.getX() + plot.getWidth() * std::log (hz / 20.0f) / std::log (1000.0f);
}

float EQFreqView::Layout::y (float dB) const noexcept
{
    return plot.getY() + plot.getHeight() * (dbRange - dB) / (2.0f * dbRange);
}

float EQFreqView::Layout::hzAt (float px) const noexcept
{
    return 20.0f * std::pow (1000.0f, (px - plot.getX()) / plot.getWidth());
}

//==============================================================================
EQFreqView::EQFreqView (LumoraProcessor& p)
    : processor (p), messageThread (juce::Thread::getCurrentThreadId())
{
    // Its paint fills every pixel: the window need not paint what lies under it.
    setOpaque (true);
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    pointerPosition = [this] { return getMouseXYRelative().toFloat(); };

    for (int i = 0; i < numCurvePoints; ++i)
        freqs[i] = 20.0f * std::pow (1000.0f, (float) i / (float) (numCurvePoints - 1));
    clearSpectra();

    for (const char* id : kEQParams)
        tree().addParameterListener (id, this);

    setMouseCursor (juce::MouseCursor::NormalCursor);
    binHz = (float) processor.hostSampleRate / (float) (1 << fftOrder);
    recomputeCurves();
    curvePoller.startTimerHz (50);
}

EQFreqView::~EQFreqView()
{
    curvePoller.stopTimer();
    stopTimer();
    cancelPendingUpdate();
    for (const char* id : kEQParams)
        tree().removeParameterListener (id, this);
    valueEditorDismisser.reset();
    valueEditor.reset();
}

double EQFreqView::now() const { return clock(); }

juce::AudioProcessorValueTreeState& EQFreqView::tree() const { return processor.apvts; }

juce::RangedAudioParameter* EQFreqView::parameter (const char* id) const
{
    return id != nullptr ? tree().getParameter (id) : nullptr;
}

//==============================================================================
void EQFreqView::setEqDisplay (int channel, bool linked)
{
    const int next = channel > 0 ? 1 : 0;
    if (next == displayedChannel && linked == stereoLinked)
        return;
    displayedChannel = next;
    stereoLinked = linked;
    recomputeCurves();
    repaint();
}

void EQFreqView::setDbScale (int dB)
{
    dbScale = dB;
    repaint();
}

void EQFreqView::parameterChanged (const juce::String&, float)
{
    if (juce::Thread::getCurrentThreadId() == messageThread)
        triggerAsyncUpdate();
    else
        curvesPending.store (true, std::memory_order_release);
}

void EQFreqView::CurvePoller::timerCallback()
{
    // While the window is hidden the flag stays set, and the curves are computed once it shows.
    if (view.getPeer() != nullptr && ! view.isShowing())
        return;
    if (view.curvesPending.exchange (false, std::memory_order_acquire))
        view.triggerAsyncUpdate();
}

void EQFreqView::handleAsyncUpdate()
{
    recomputeCurves();
    repaint();
}

void EQFreqView::recomputeCurves()
{
    processor.eq.computeFreqResponse (responseDb, freqs, numCurvePoints, displayedChannel);
    processor.eq.computeCutResponse (cutResponseDb, freqs, numCurvePoints, displayedChannel);
    if (! stereoLinked)
        processor.eq.computeFreqResponse (otherResponseDb, freqs, numCurvePoints, 1 - displayedChannel);
    ++curveUpdates;
}

//==============================================================================
EQFreqView::Layout EQFreqView::makeLayout() const
{
    Layout l;
    const float w = (float) getWidth(), h = (float) getHeight();
    l.s = juce::jlimit (0.72f, 2.0f, w / 1100.0f);
    l.plot = { 50.0f * l.s, 8.0f * l.s, w - 60.0f * l.s, h - 28.0f * l.s };
    l.dbRange = dbScale == 3 ? 4.5f : (dbScale == 6 ? 9.0f : 18.0f);
    return l;
}

std::array<EQFreqView::GridLine, 5> EQFreqView::dbGridLines() const
{
    const float span = (float) dbScale;
    return { { { -span, dbLabel (-span) },
               { -span / 2.0f, dbLabel (-span / 2.0f) },
               { span / 2.0f, dbLabel (span / 2.0f) },
               { span, dbLabel (span) },
               { 0.0f, "0dB" } } };
}

juce::Font EQFreqView::labelFont (const Layout& l) const
{
    return playFontFor (*this, juce::jlimit (9.0f, 24.0f, 12.0f * l.s));
}

float EQFreqView::hitRadius() const
{
    const auto* top = getTopLevelComponent();
    if (top == nullptr)
        return 14.4f;
    return 14.4f * juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f);
}

EQFreqView::Hit EQFreqView::nodeAt (juce::Point<float> point) const
{
    const auto l = makeLayout();
    const float radius = hitRadius();
    for (int t = 6; t >= 1; --t)
    {
        const float hz = bandFreqHz (t);
        if (std::isnan (hz))
            continue;
        const float d = point.getDistanceFrom ({ l.x (hz), l.y (bandNodeDb (t)) });
        if (d <= radius)
            return { (DragTarget) t, d };
    }
    return {};
}

//==============================================================================
const char* EQFreqView::activeParamId (const char* id) const
{
    if (id == nullptr || stereoLinked || displayedChannel == 0)
        return id;
    for (const auto& twin : kChannelTwins)
        if (std::strcmp (twin[0], id) == 0)
            return twin[1];
    return id;
}

const char* EQFreqView::bandFreqId (int t) const { return validTarget (t) ? activeParamId (kBandIds[t].freq) : nullptr; }
const char* EQFreqView::bandQId (int t) const { return gainTarget (t) ? activeParamId (kBandIds[t].q) : nullptr; }
const char* EQFreqView::bandGainId (int t) const { return gainTarget (t) ? activeParamId (kBandIds[t].gain) : nullptr; }

float EQFreqView::bandFreqHz (int t) const
{
    if (dragPreviewValid && t == dragTarget)
        return dragPreviewFreq;
    if (! validTarget (t))
        return kNaN;
    const float hz = uiParamValue (tree(), bandFreqId (t));
    if (t == highPass && hz < 5.0f)
        return kNaN;
    if (t == lowPass && (hz > 20000.0f || hz < 3900.0f))
        return kNaN;
    return hz;
}

float EQFreqView::bandNodeDb (int t) const
{
    if (dragPreviewValid && t == dragTarget)
        return dragPreviewDb;
    return gainTarget (t) ? uiParamValue (tree(), bandGainId (t)) : 0.0f;
}

juce::Colour EQFreqView::bandColour (int t)
{
    static const juce::uint32 colours[] = { 0xff39d98a, 0xff8866ff, 0xff44aaff, 0xffff8844, 0xffffd24a, 0xffff5d7a };
    return validTarget (t) ? juce::Colour (colours[t - 1]) : juce::Colours::white;
}

bool EQFreqView::digitalQOn() const { return uiParamValue (tree(), "digitalQ") > 0.5f; }

std::atomic<bool>* EQFreqView::muteFlag (int t) const
{
    const int ch = (! stereoLinked && displayedChannel == 1) ? 1 : 0;
    if (gainTarget (t))
        return &processor.muteFlags[LumoraProcessor::muteLfGainA + 2 * (t - 2) + ch];
    if (t == highPass)
        return &processor.muteFlags[LumoraProcessor::muteHpfA + ch];
    if (t == lowPass)
        return &processor.muteFlags[LumoraProcessor::muteLpfA + ch];
    return nullptr;
}

bool EQFreqView::isBandMuted (int t) const
{
    const auto* flag = muteFlag (t);
    return flag != nullptr && flag->load();
}

juce::Range<float> EQFreqView::bandFreqDisplayRange (int t) const
{
    const char* id = bandFreqId (t);
    if (parameter (id) == nullptr)
        return {};
    const auto range = tree().getParameterRange (id);
    return { range.start, range.end };
}

void EQFreqView::setBandFreq (int t, float hz)
{
    if (! validTarget (t))
        return;
    auto* param = parameter (bandFreqId (t));
    if (param == nullptr)
        return;

    float value = hz;
    switch (t)
    {
        case highPass:
            value = snapStepMode (tree(), juce::jlimit (5.0f, 330.0f, hz), CookbookEQ::HPF_HZ, 5);
            break;
        case lowShelf: value = snapStepMode (tree(), hz, CookbookEQ::LF_HZ, 5); break;
        case lowMid: value = snapStepMode (tree(), hz, CookbookEQ::LMF_HZ, 15); break;
        case highMid: value = snapStepMode (tree(), hz, CookbookEQ::HMF_HZ, 19); break;
        case highShelf: value = snapStepMode (tree(), hz, CookbookEQ::HF_HZ, 5); break;
        default:
            // The low-pass never reaches its Off end by a drag or a typed value.
            value = uiParamValue (tree(), "stepFreq") > 0.5f ? snapStepMode (tree(), hz, CookbookEQ::LPF_HZ, 5)
                                                             : juce::jlimit (3900.0f, 20000.0f, hz);
            break;
    }
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void EQFreqView::resetBand (int t)
{
    const char* ids[3] = { bandFreqId (t), bandQId (t), bandGainId (t) };
    for (const char* id : ids)
        if (auto* param = parameter (id))
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getDefaultValue());
            param->endChangeGesture();
        }
    recomputeCurves();
    repaint();
}

//==============================================================================
void EQFreqView::paint (juce::Graphics& g)
{
    const auto l = makeLayout();
    g.fillAll (juce::Colour (0xff3b4790));
    g.setColour (juce::Colour (0xff5c5f6d));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());

    paintGrid (g, l);
    if (fftEnabled)
    {
        paintSpectrum (g, l, preSpectrumDb, false, juce::Colour (0x1800aaff), juce::Colour (0x6600ccff));
        paintSpectrum (g, l, postSpectrumDb, true, juce::Colour (0x18ff8800), juce::Colour (0x60ff9900));
        paintFftLabel (g, l);
    }
    paintCurves (g, l);
    // The label goes under the nodes: a node placed where the label sits stays visible and reachable.
    paintEditLabel (g, l);
    paintNodes (g, l);
    if (popupAlpha > 0.01f && popupTarget != none && ! std::isnan (bandFreqHz (popupTarget)))
        paintPopup (g, l);
}

void EQFreqView::paintGrid (juce::Graphics& g, const Layout& l)
{
    const auto font = labelFont (l);
    const float fh = font.getHeight();
    g.setFont (font);

    const auto label = [&] (const juce::String& text, float y) {
        g.drawText (text, juce::Rectangle<float> (2.0f, (float) (int) (y - 0.65f * fh), (float) (int) l.plot.getX() - 4.0f,
                                                  (float) (int) (1.35f * fh)),
                    juce::Justification::centredRight, true);
    };

    const auto lines = dbGridLines();
    for (const auto& line : lines)
    {
        const float y = l.y (line.dB);
        g.setColour (juce::Colour (line.dB == 0.0f ? 0x44ffffff : 0x22ffffff));
        g.drawLine (l.plot.getX(), y, l.plot.getRight(), y, 1.0f);
        g.setColour (juce::Colour (0x66ffffff));
        label (line.label, y);
    }

    for (int f : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = l.x ((float) f);
        if (x < l.plot.getX() - 1.0f || x > l.plot.getRight() + 1.0f)
            continue;
        g.setColour (juce::Colour (0x22ffffff));
        g.drawLine (x, l.plot.getY(), x, l.plot.getBottom(), 1.0f);
        g.setColour (juce::Colour (0x88ffffff));
        const auto text = f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k";
        g.drawText (text,
                    juce::Rectangle<float> ((float) (int) (x - 18.0f * l.s), (float) (int) (l.plot.getBottom() + 3.0f * l.s),
                                            (float) (int) (36.0f * l.s), (float) (int) (1.35f * fh)),
                    juce::Justification::centred, true);
    }
}

void EQFreqView::paintCurves (juce::Graphics& g, const Layout& l)
{
    const auto stroke = [&] (const float* db, juce::Colour colour, float thickness) {
        linePath.clear();
        bool started = false;
        for (int i = 0; i < numCurvePoints; ++i)
        {
            const float x = l.x (freqs[i]);
            if (x < l.plot.getX() || x > l.plot.getRight())
                continue;
            const float y = l.y (db[i]);
            if (started)
                linePath.lineTo (x, y);
            else
                linePath.startNewSubPath (x, y);
            started = true;
        }
        g.setColour (colour);
        g.strokePath (linePath, juce::PathStrokeType (thickness, juce::PathStrokeType::curved));
    };

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (l.plot.toNearestInt());
    if (! stereoLinked)
        stroke (otherResponseDb, juce::Colour (0xfff6d516).withMultipliedAlpha (0.28f), 1.4f * l.s);
    stroke (responseDb, juce::Colour (0xfff6d516), 1.8f * l.s);
}

void EQFreqView::paintNodes (juce::Graphics& g, const Layout& l)
{
    for (int t : kBandOrder)
    {
        const float hz = bandFreqHz (t);
        if (std::isnan (hz))
            continue;
        const float x = l.x (hz);
        if (x < l.plot.getX() || x > l.plot.getRight())
            continue;
        const auto colour = bandColour (t);
        const bool muted = isBandMuted (t);
        drawEQNode (g, x, l.y (bandNodeDb (t)), 9.0f * l.s,
                    colour.withMultipliedAlpha (muted ? 0.2f : 0.85f), muted ? colour.withMultipliedAlpha (0.35f) : colour,
                    t == hoverTarget || t == dragTarget, l.s);
    }
}

void EQFreqView::paintEditLabel (juce::Graphics& g, const Layout& l)
{
    const auto font = labelFont (l);
    const float fh = font.getHeight();
    const auto text = "EDIT: " + eqChannelLabel;
    const float w = std::ceil (font.getStringWidthFloat (text)) + 12.0f * l.s;
    const float h = fh + 5.0f * l.s;
    editLabelRect = { l.plot.getRight() - 5.0f * l.s - w, l.plot.getY() + 5.0f * l.s, w, h };

    g.setColour (juce::Colour (0xfff6d516).withMultipliedAlpha (editLabelHover ? 1.0f : 0.85f));
    g.drawRoundedRectangle (editLabelRect, 4.0f * l.s, editLabelHover ? 1.5f : 1.0f);
    g.setFont (font);
    g.drawText (text, editLabelRect.toNearestInt(), juce::Justification::centred, true);
}

//==============================================================================
void EQFreqView::mouseEnter (const juce::MouseEvent&) { startTimerHz (60); }

void EQFreqView::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    // A node wins over the label it overlaps.
    const bool onNode = nodeAt (pos).target != none;
    const bool editHover = ! onNode && ! ctxMono && ! ctxLinked && editLabelRect.contains (pos);
    const bool fftHover = ! onNode && fftEnabled && ! ctxMono && fftLabelRect.contains (pos);
    const bool changed = editHover != editLabelHover || fftHover != fftLabelHover;
    editLabelHover = editHover;
    fftLabelHover = fftHover;
    if (changed)
        repaint();
    setMouseCursor (onNode || editHover || fftHover ? juce::MouseCursor::PointingHandCursor
                                                    : juce::MouseCursor::NormalCursor);
    startTimerHz (60);
}

void EQFreqView::mouseExit (const juce::MouseEvent&)
{
    if (std::exchange (editLabelHover, false))
        repaint();
    if (std::exchange (fftLabelHover, false))
        repaint();
    if (dragTarget != none)
        return;
    hoverTarget = none;
    hideValuePopup();
    startTimerHz (60);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void EQFreqView::endDrag()
{
    dragPreviewValid = false;
    dragTarget = none;
}

void EQFreqView::mouseDown (const juce::MouseEvent& e)
{
    dragMoved = false;
    const auto pos = e.position;
    // A press elsewhere settles the typed value first, so it lands on the row it was typed into.
    if (valueEditor != nullptr && ! valueEditor->getBounds().toFloat().contains (pos))
        commitValueEditor (true);

    const auto hit = nodeAt (pos);
    if (! ctxMono && hit.target == none)
    {
        if (! ctxLinked && editLabelRect.contains (pos))
        {
            endDrag();
            if (onEditTargetClicked)
                onEditTargetClicked();
            return;
        }
        if (fftEnabled && fftLabelRect.contains (pos))
        {
            const bool secondary = e.mods.isRightButtonDown() || e.mods.isCtrlDown();
            if (ctxLinked)
                fftViewCycle = (fftViewCycle + (secondary ? 2 : 1)) % 3;
            else
                fftViewCycle = fftViewCycle == 1 ? 0 : 1;
            endDrag();
            refreshFftChannelView();
            if (onFftViewCycleChanged)
                onFftViewCycleChanged (fftViewCycle, true);
            return;
        }
    }

    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        auto* flag = muteFlag (hit.target);
        if (flag == nullptr)
            return;
        flag->exchange (! flag->load());
        processor.forceParameterUpdate (gainTarget (hit.target) ? bandGainId (hit.target) : bandFreqId (hit.target));
        recomputeCurves();
        repaint();
        if (onBypassToggled)
            onBypassToggled();
        return;
    }

    if (popupTarget != none && popupAlpha > 0.01f && popupRect.contains (pos))
        return;

    const auto t = hit.target;
    dragTarget = t;
    if (t == none)
    {
        hideValuePopup();
        repaint();
        return;
    }
    if (! processor.editWhileBypassed.load() && isBandMuted (t))
    {
        endDrag();
        hideValuePopup();
        repaint();
        return;
    }

    if (e.getNumberOfClicks() < 2 || lastDragMoved)
    {
        dragStartPos = pos;
        dragStartFreq = bandFreqHz (t);
        dragStartDb = bandNodeDb (t);
        showValuePopup (t, true);
        startTimerHz (60);
        gestureGainId = {};
        gestureFreqId = {};
        if (auto* gain = parameter (bandGainId (t)))
        {
            gain->beginChangeGesture();
            gestureGainId = bandGainId (t);
        }
        if (auto* freq = parameter (bandFreqId (t)))
        {
            freq->beginChangeGesture();
            gestureFreqId = bandFreqId (t);
        }
        // The four-way arrow the X server draws: the framework builds its dragging hand from an
        // embedded GIF whose decoder reads before its buffer.
        setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    }
    else
    {
        resetBand (t);
        endDrag();
        hideValuePopup();
        repaint();
    }
}

void EQFreqView::mouseDrag (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    if (pos.getDistanceFrom (dragStartPos) > 3.0f)
        dragMoved = true;
    const auto t = dragTarget;
    if (t == none)
        return;

    hoverTarget = t;
    showPopupNow (t);

    const auto l = makeLayout();
    const float x = juce::jlimit (l.plot.getX(), l.plot.getRight(), pos.x - dragStartPos.x + l.x (dragStartFreq));
    setBandFreq (t, l.hzAt (x));

    if (gainTarget (t))
        if (auto* gain = parameter (bandGainId (t)))
        {
            float dB = juce::jlimit (-16.0f, 16.0f, dragStartDb + (dragStartPos.y - pos.y) * l.dbSpan() / l.plot.getHeight());
            if (parameter ("stepGain") != nullptr && uiParamValue (tree(), "stepGain") > 0.5f)
                dB = std::round (dB * 4.0f) / 4.0f;
            gain->setValueNotifyingHost (gain->convertTo0to1 (dB));
        }

    dragPreviewValid = false;
    dragPreviewFreq = bandFreqHz (t);
    dragPreviewDb = bandNodeDb (t);
    dragPreviewValid = true;
    repaint();
}

void EQFreqView::mouseUp (const juce::MouseEvent& e)
{
    lastDragMoved = dragMoved;
    if (dragTarget == none)
        return;

    for (auto* id : { &gestureGainId, &gestureFreqId })
    {
        if (id->isNotEmpty())
            if (auto* param = tree().getParameter (*id))
                param->endChangeGesture();
        id->clear();
    }
    endDrag();

    const auto hit = nodeAt (e.position);
    if (hit.target != none)
    {
        showPopupNow (hit.target);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        hideValuePopup();
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    repaint();
}

void EQFreqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (popupTarget == none || popupAlpha <= 0.01f)
        return;
    for (int row = 0; row < rowCount; ++row)
        if (rowRects[row].contains (e.position) && rowParamIds[row] != nullptr)
        {
            openValueEditor (row);
            return;
        }
}

void EQFreqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto t = nodeAt (e.position).target;
    const bool reacts = digitalQOn() ? gainTarget (t) : (t == lowMid || t == highMid);
    if (! reacts)
        return;
    // A muted node is out of reach of the wheel exactly as of a drag.
    if (! processor.editWhileBypassed.load() && isBandMuted (t))
        return;
    const char* id = bandQId (t);
    auto* q = parameter (id);
    if (q == nullptr)
        return;
    const auto range = tree().getParameterRange (id);
    const float value = juce::jlimit (range.start, range.end, uiParamValue (tree(), id) + 0.5f * wheel.deltaY);
    q->beginChangeGesture();
    q->setValueNotifyingHost (q->convertTo0to1 (value));
    q->endChangeGesture();
}

} // namespace velkon
