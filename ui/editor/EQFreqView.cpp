#include "EQFreqView.h"

#include "../../processor/PluginProcessor.h"

namespace velkon
{

EQFreqView::EQFreqView (LumoraProcessor& p) : processor (p)
{
}

EQFreqView::~EQFreqView()
{
    cancelPendingUpdate();
}

void EQFreqView::setEqDisplay (int channel, bool linked)
{
    const int next = channel > 0 ? 1 : 0;
    if (next == displayedChannel && linked == stereoLinked)
        return;
    displayedChannel = next;
    stereoLinked = linked;
    repaint();
}

void EQFreqView::setFFTEnabled (bool on)
{
    fftEnabled = on;
    if (! on)
        repaint();
}

void EQFreqView::setFftOrder (int order)
{
    order = juce::jlimit (11, 13, order);
    if (order == fftOrder)
        return;
    fftOrder = order;
    repaint();
}

void EQFreqView::setOctCorrSlope (float dBPerOctave)
{
    octCorrSlope = dBPerOctave;
    repaint();
}

void EQFreqView::setDbScale (int dB)
{
    dbScale = dB;
    repaint();
}

void EQFreqView::setFftViewCycle (int cycle)
{
    if (cycle < 0 || cycle > 2)
        cycle = 0;
    fftViewCycle = cycle;
}

void EQFreqView::setFftChannelContext (bool mono, bool midSide, bool linked, int activeChannel)
{
    ctxMono = mono;
    ctxMidSide = midSide;
    ctxLinked = linked;
    ctxActiveChannel = activeChannel;
}

void EQFreqView::updateFFT()
{
    if (fftEnabled)
        ++fftUpdates;
}

void EQFreqView::handleAsyncUpdate()
{
    ++curveUpdates;
    repaint();
}

} // namespace velkon
