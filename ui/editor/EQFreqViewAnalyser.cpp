// The spectrum analyser of the EQ response view: settings, channel selection, transform and drawing.
#include "EQFreqView.h"

#include "../../processor/PluginProcessor.h"
#include "../controls/PanelHelpers.h"

#include <cmath>

namespace velkon
{

// Resets both spectra to -120 dB, 30 dB under the -90 dB floor of paintSpectrum, so an empty
// spectrum lies on the plot's bottom edge unless the cut response and slope corrections lift it by
// more than that.
void EQFreqView::clearSpectra()
{
    std::fill (std::begin (preSpectrumDb), std::end (preSpectrumDb), -120.0f);
    std::fill (std::begin (postSpectrumDb), std::end (postSpectrumDb), -120.0f);
}

void EQFreqView::setFFTEnabled (bool on)
{
    fftEnabled = on;
    if (! on)
    {
        clearSpectra();
        repaint();
        return;
    }
    binHz = (float) processor.hostSampleRate / (float) (1 << fftOrder);
}

void EQFreqView::setFftOrder (int order)
{
    // The range is tied to updateFFT, which has three transforms (orders 11 to 13) and a stack
    // buffer of 2^13 = 8192 samples; a higher order would overrun that buffer.
    order = juce::jlimit (11, 13, order);
    if (order == fftOrder)
        return;
    fftOrder = order;
    binHz = (float) processor.hostSampleRate / (float) (1 << order);
    // A bin's frequency depends on the order: at 48 kHz bin 100 is 2343.75 Hz with order 11 but
    // 585.94 Hz with order 13. Levels kept from the old order would be drawn at the wrong
    // frequencies.
    clearSpectra();
    repaint();
}

void EQFreqView::setOctCorrSlope (float dBPerOctave)
{
    octCorrSlope = dBPerOctave;
    repaint();
}

void EQFreqView::setFftViewCycle (int cycle)
{
    if (cycle < 0 || cycle > 2)
        cycle = 0;
    if (cycle == fftViewCycle)
        return;
    fftViewCycle = cycle;
    refreshFftChannelView();
}

void EQFreqView::setFftChannelContext (bool mono, bool midSide, bool linked, int activeChannel)
{
    // The same cycle number selects something else once the mode or link changes, so the cycle
    // returns to 0. The first call is exempt through ctxValid, which keeps a cycle set beforehand.
    // The callback runs before the new context is stored, so code called from it still meets the
    // old one.
    if (ctxValid && (midSide != ctxMidSide || linked != ctxLinked) && fftViewCycle != 0)
    {
        fftViewCycle = 0;
        if (onFftViewCycleChanged)
            onFftViewCycleChanged (0, false);
    }
    ctxValid = true;
    ctxMono = mono;
    ctxMidSide = midSide;
    ctxLinked = linked;
    ctxActiveChannel = activeChannel > 0 ? 1 : 0;

    const char* label = mono ? "Mono"
                        : linked ? (midSide ? "M&S" : "L&R")
                                 : (midSide ? (ctxActiveChannel == 1 ? "S" : "M") : (ctxActiveChannel == 1 ? "R" : "L"));
    if (eqChannelLabel != label)
    {
        eqChannelLabel = label;
        repaint();
    }
    refreshFftChannelView();
}

// Source 0 is the first channel (L, M or mono), 1 the second and 2 the sum. When linked, cycles 0,
// 1 and 2 give sum, first and second; when unlinked, cycle 1 gives the sum and both 0 and 2 follow
// the active channel.
void EQFreqView::refreshFftChannelView()
{
    int source = 0;
    const char* name = "Mono";
    if (! ctxMono)
    {
        const char* sum = ctxMidSide ? "M+S" : "L+R";
        const char* a = ctxMidSide ? "M" : "L";
        const char* b = ctxMidSide ? "S" : "R";
        if (ctxLinked)
        {
            source = fftViewCycle == 0 ? 2 : (fftViewCycle == 1 ? 0 : 1);
            name = fftViewCycle == 0 ? sum : (fftViewCycle == 1 ? a : b);
        }
        else if (fftViewCycle == 1)
        {
            source = 2;
            name = sum;
        }
        else
        {
            source = ctxActiveChannel;
            name = ctxActiveChannel == 1 ? b : a;
        }
    }
    processor.fftSource.store (source);
    // The name, not the source, decides on clearing: going from L to M keeps source 0 but makes
    // the old levels stale.
    if (fftChannelName != name)
    {
        fftChannelName = name;
        clearSpectra();
        repaint();
    }
}

void EQFreqView::updateFFT()
{
    // A hidden view leaves the processor's rings alone.
    if (! fftEnabled || ! isVisible())
        return;
    const int n = 1 << fftOrder;
    binHz = (float) processor.hostSampleRate / (float) n;

    float samples[8192];
    auto& fft = fftOrder == 11 ? fft11 : (fftOrder == 12 ? fft12 : fft13);
    // Both passes share samples and fftWork, so the first spectrum must be finished before the
    // post-EQ ring is read.
    processor.getFFTRingSamples (samples, n);
    runFFT (fft, fftWork, preSpectrumDb, samples, n);
    processor.getFFTPostEQRingSamples (samples, n);
    runFFT (fft, fftWork, postSpectrumDb, samples, n);
    ++fftUpdates;
    repaint();
}

//==============================================================================
juce::Range<int> EQFreqView::drawnBinRange() const
{
    const auto l = makeLayout();
    const int half = (1 << fftOrder) / 2;
    int first = -1, last = -1;
    // Bin 0 has no place on a logarithmic axis and is left out. The continue and break pairs rely
    // on l.x rising with frequency; the result is half-open, and empty when no bin falls in the
    // plot.
    for (int k = 1; k <= half; ++k)
    {
        const float f = (float) k * binHz;
        if (f < 20.0f)
            continue;
        if (f > 22000.0f)
            break;
        const float x = l.x (f);
        if (x < l.plot.getX())
            continue;
        if (x > l.plot.getRight())
            break;
        if (first < 0)
            first = k;
        last = k;
    }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

float EQFreqView::drawnLevelDb (const float* spectrumDb, int bin, bool post) const
{
    const float f = (float) bin * binHz;
    float v = spectrumDb[bin];
    if (post && f > 0.0f)
    {
        // The curve points are evenly spaced in log frequency from 20 Hz to 20 kHz, a ratio of
        // 1000, so 632 Hz falls halfway along. Above 20 kHz p stays on the last point; i stops one
        // short of it so that i + 1 is still a valid index.
        const float p = juce::jlimit (0.0f, (float) (numCurvePoints - 1),
                                      std::log (f / 20.0f) * (float) (numCurvePoints - 1) / std::log (1000.0f));
        const int i = juce::jlimit (0, numCurvePoints - 2, (int) p);
        v += cutResponseDb[i] + (cutResponseDb[i + 1] - cutResponseDb[i]) * (p - (float) i);
    }
    // The tilt turns about 1 kHz: a slope of 3 adds 3 dB at 2 kHz and takes 3 dB off at 500 Hz.
    if (f > 0.0f && octCorrSlope != 0.0f)
        v += octCorrSlope * std::log2 (f / 1000.0f);
    return v;
}

void EQFreqView::paintSpectrum (juce::Graphics& g, const Layout& l, const float* spectrumDb, bool post,
                                juce::Colour fill, juce::Colour outline)
{
    const auto bins = drawnBinRange();
    if (bins.isEmpty())
        return;

    const float top = l.plot.getY(), height = l.plot.getHeight(), bottom = top + height;
    fillPath.clear();
    linePath.clear();
    bool started = false;
    float lastX = 0.0f;

    // Where bins crowd, a pixel column gets one point, the highest of its bins: the drawn outline
    // is the same and the paths stay as short as the plot is wide.
    int column = 0;
    float columnX = 0.0f, columnY = 0.0f;
    bool pending = false;
    const auto emit = [&] {
        if (! started)
        {
            fillPath.startNewSubPath (columnX, bottom);
            fillPath.lineTo (columnX, columnY);
            linePath.startNewSubPath (columnX, columnY);
            started = true;
        }
        else
        {
            fillPath.lineTo (columnX, columnY);
            linePath.lineTo (columnX, columnY);
        }
        lastX = columnX;
    };

    for (int k = bins.getStart(); k < bins.getEnd(); ++k)
    {
        const float x = l.x ((float) k * binHz);
        const float v = drawnLevelDb (spectrumDb, k, post);
        // Maps 0 dB to the top and -90 dB to the bottom: -45 dB gives 0.5, half the height. Levels
        // above 0 dB are held at the top edge.
        const float r = v < -90.0f ? 1.0f : std::min (v, 0.0f) / -90.0f;
        const float y = top + juce::jlimit (0.0f, height, r * height);
        const int c = (int) std::floor (x);
        if (pending && c == column)
        {
            columnY = std::min (columnY, y);
            continue;
        }
        if (pending)
            emit();
        column = c;
        columnX = x;
        columnY = y;
        pending = true;
    }
    // The loop emits a column only when the next one begins, so the last one is still waiting
    // here.
    if (pending)
        emit();

    fillPath.lineTo (lastX, bottom);
    fillPath.closeSubPath();
    g.setColour (fill);
    g.fillPath (fillPath);
    g.setColour (outline);
    g.strokePath (linePath, juce::PathStrokeType (l.s));
}

void EQFreqView::paintFftLabel (juce::Graphics& g, const Layout& l)
{
    const auto font = labelFont (l);
    const auto text = "FFT: " + fftChannelName;
    const float w = std::ceil (font.getStringWidthFloat (text)) + 12.0f * l.s;
    const float h = font.getHeight() + 5.0f * l.s;
    fftLabelRect = { l.plot.getRight() - 5.0f * l.s - w, l.plot.getBottom() - 5.0f * l.s - h, w, h };

    g.setColour (juce::Colour (fftLabelHover ? 0xccffffff : 0x88ffffff));
    g.drawRoundedRectangle (fftLabelRect, 4.0f * l.s, 1.0f);
    g.setFont (font);
    g.drawText (text, fftLabelRect.toNearestInt(), juce::Justification::centred, true);
}

} // namespace velkon
