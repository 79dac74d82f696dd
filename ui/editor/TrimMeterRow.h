#pragma once

#include "HelpTargets.h"

namespace velkon
{
class LumoraProcessor;

// The trim knobs and level meters below the top bar. It keeps the meter mode and the levels the
// editor's timer reads from the processor; its controls come with the row's own work.
class TrimMeterRow : public juce::Component
{
public:
    explicit TrimMeterRow (LumoraProcessor&);
    ~TrimMeterRow() override;

    void setMeterMode (bool peak);
    void updateMeters();
    void updateNumberLabels();
    void registerHelpTargets (HelpTargetMap& targets);

    bool isPeakMode() const noexcept { return peakMode; }
    // Input and output levels (dB, left/right) last read by updateMeters, in the current mode.
    float meterLevel (bool output, int channel) const noexcept { return levels[output ? 1 : 0][channel]; }

private:
    LumoraProcessor& processor;
    bool peakMode = false;
    float levels[2][2] { { -80.0f, -80.0f }, { -80.0f, -80.0f } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrimMeterRow)
};

} // namespace velkon
