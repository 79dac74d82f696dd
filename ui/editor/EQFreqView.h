#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{
class LumoraProcessor;

// The EQ response view with the spectrum analyser. It keeps the displayed channel and the
// analyser settings the editor pushes into it; the curves and the analyser come with the view's
// own work. Curve updates are asynchronous: triggerAsyncUpdate() from any caller.
class EQFreqView : public juce::Component,
                   public juce::AsyncUpdater
{
public:
    explicit EQFreqView (LumoraProcessor&);
    ~EQFreqView() override;

    std::function<void()> onBypassToggled;
    std::function<void()> onEditTargetClicked;
    std::function<void (int cycle, bool store)> onFftViewCycleChanged;

    // Analyser on; the editor reads it too.
    bool fftEnabled = true;

    void setEqDisplay (int channel, bool linked);
    void setFFTEnabled (bool on);
    // Clamped to 11..13.
    void setFftOrder (int order);
    void setOctCorrSlope (float dBPerOctave);
    void setDbScale (int dB);
    // A value outside 0..2 becomes 0.
    void setFftViewCycle (int cycle);
    void setFftChannelContext (bool mono, bool midSide, bool linked, int activeChannel);
    void updateFFT();

    int getDisplayedChannel() const noexcept { return displayedChannel; }
    bool isStereoLinked() const noexcept { return stereoLinked; }
    int getFftOrder() const noexcept { return fftOrder; }
    float getOctCorrSlope() const noexcept { return octCorrSlope; }
    int getDbScale() const noexcept { return dbScale; }
    int getFftViewCycle() const noexcept { return fftViewCycle; }
    int getCurveUpdates() const noexcept { return curveUpdates; }
    int getFftUpdates() const noexcept { return fftUpdates; }

    void handleAsyncUpdate() override;

private:
    LumoraProcessor& processor;
    int displayedChannel = 0;
    bool stereoLinked = true;
    int fftOrder = 12;
    float octCorrSlope = 3.0f;
    int dbScale = 12;
    int fftViewCycle = 0;
    bool ctxMono = false, ctxMidSide = false, ctxLinked = true;
    int ctxActiveChannel = 0;
    int curveUpdates = 0, fftUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQFreqView)
};

} // namespace velkon
