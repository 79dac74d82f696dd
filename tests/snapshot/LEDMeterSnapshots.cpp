// Snapshot entries of the LED meter at several levels, in level (RMS) and peak mode.
#include "SnapshotEntries.h"

#include "ui/controls/LEDMeter.h"

namespace velkon::snapshot
{
namespace
{
class MeterScene : public juce::Component
{
public:
    MeterScene (int mode, float left, float right)
    {
        meter.mode = mode;
        // The pair that is not shown sits at the bottom, so a wrong mode shows as an empty meter.
        if (mode == 1)
            meter.setPeakLevels (left, right);
        else
            meter.setLevels (left, right);
        addAndMakeVisible (meter);
    }

    void resized() override { meter.setBounds (getLocalBounds()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3d4a9e)); }

private:
    LEDMeter meter;
};
} // namespace

void addLEDMeterSnapshots (Registry& registry)
{
    struct State
    {
        const char* name;
        int mode;
        float left, right;
    };
    static const State states[] = {
        { "rms.silent", 0, -80.0f, -80.0f }, { "rms.m30m33", 0, -30.0f, -33.0f }, { "rms.m24m20", 0, -24.0f, -20.0f },
        { "rms.m12m15", 0, -12.0f, -15.0f }, { "rms.m3m6", 0, -3.0f, -6.0f },     { "rms.full", 0, 0.0f, 6.0f },
        { "peak.m18m9", 1, -18.0f, -9.0f },  { "peak.m1m0", 1, -1.0f, -0.4f },
    };

    for (const auto& state : states)
        registry.add (juce::String ("ledMeter.") + state.name, { 336, 64 },
                      [&state] (Stage&) { return std::make_unique<MeterScene> (state.mode, state.left, state.right); });
}

} // namespace velkon::snapshot
