// Snapshot entries of the trim and meter row: idle, with levels, in peak mode and in each Unity
// state.
#include "PanelSnapshots.h"
#include "SnapshotEntries.h"

#include "ui/editor/TrimMeterRow.h"

namespace velkon::snapshot
{
namespace
{
// The brace groups in the states table fill these arrays in order: input RMS, input peak, output
// RMS, output peak, each with one dB value per channel.
struct Levels
{
    float inRms[2], inPeak[2], outRms[2], outPeak[2];
};

// Writes the meters' fields directly, so a level can be shown without processing any audio.
void feed (LumoraProcessor& p, const Levels& l)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        p.inputMeter.rmsDb[ch] = l.inRms[ch];
        p.inputMeter.peakDb[ch] = l.inPeak[ch];
        p.outputMeter.rmsDb[ch] = l.outRms[ch];
        p.outputMeter.peakDb[ch] = l.outPeak[ch];
    }
}
} // namespace

void addTrimMeterRowSnapshots (Registry& registry)
{
    struct State
    {
        const char* name;
        float inputTrim, outputTrim;
        bool unityGain, refCal, unityToClip;
        float refCalOffset;
        bool peak;
        Levels levels;
    };
    // "levels" and "peak" share their trims and levels and differ only in the meter mode, so their
    // pictures can be compared directly.
    static const State states[] = {
        { "idle", 0.0f, 0.0f, false, false, false, 0.0f, false,
          { { -80, -80 }, { -80, -80 }, { -80, -80 }, { -80, -80 } } },
        { "levels", 6.0f, -3.5f, false, false, false, 0.0f, false,
          { { -18, -21 }, { -9, -12 }, { -14, -16 }, { -4, -6 } } },
        { "peak", 6.0f, -3.5f, false, false, false, 0.0f, true,
          { { -18, -21 }, { -9, -12 }, { -14, -16 }, { -4, -6 } } },
        { "unity", 0.0f, 0.0f, true, false, true, 0.0f, false,
          { { -24, -24 }, { -16, -16 }, { -12, -12 }, { -3, -3 } } },
        { "refCal", -12.0f, 24.0f, false, true, false, -36.0f, false,
          { { -30, -28 }, { -20, -19 }, { -2, -1 }, { 3, 1.5f } } },
    };

    // Both the factory and the callback inside it keep a reference to the state after this
    // function returns, which works because the table is static.
    for (const auto& state : states)
        registry.add (juce::String ("trimMeterRow.") + state.name, { 1100, 80 }, [&state] (Stage& stage) {
            auto& p = stage.processor();
            p.refCalInDb = state.refCalOffset;
            // render() has already applied the options' parameters by now, so for these five IDs
            // the state's own values are written last.
            setParameter (p, "inputTrim", state.inputTrim);
            setParameter (p, "outputTrim", state.outputTrim);
            setParameter (p, "unityGain", state.unityGain ? 1.0f : 0.0f);
            setParameter (p, "refCal", state.refCal ? 1.0f : 0.0f);
            setParameter (p, "unityToClip", state.unityToClip ? 1.0f : 0.0f);
            feed (p, state.levels);
            return std::make_unique<PanelScene<TrimMeterRow>> (std::make_unique<TrimMeterRow> (p), [&state] (TrimMeterRow& row) {
                row.setMeterMode (state.peak);
                // The updates are stepped by hand a fixed number of times, so the result does not
                // depend on a timer; the number labels are refreshed once, after the last step.
                for (int tick = 0; tick < 8; ++tick)
                    row.updateMeters();
                row.updateNumberLabels();
            });
        });
}

} // namespace velkon::snapshot
