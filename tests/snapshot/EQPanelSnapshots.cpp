// Snapshot entries of the EQ knob panel: linked, each channel unlinked, muted bands (disabled and
// edited while bypassed), mono, the digital and unstepped modes, and the compact layout.
#include "PanelSnapshots.h"
#include "SnapshotEntries.h"

#include "ui/editor/EQPanel.h"

#include <utility>
#include <vector>

namespace velkon::snapshot
{

// Builds the panel once for each row of a table and sets it up in a fixed order. Parameters, mute
// flags and the bypass editing flag go into the processor first, so the new panel finds them in
// place. Channel, mono and compact mode are then set on the panel itself, before the scene takes
// ownership of it.
void addEQPanelSnapshots (Registry& registry)
{
    using Settings = std::vector<std::pair<const char*, float>>;
    // The default values let a row stop after its last unusual field; "linked" gives only a name
    // and parameters.
    struct State
    {
        const char* name;
        Settings parameters;
        int channel = 0;
        std::vector<int> mutes {};
        bool editWhileBypassed = false;
        bool mono = false;
        bool compact = false;
    };

    // Channel A and channel B differ everywhere, so a wrong binding shows.
    const Settings channels { { "hpfStep", 60 },      { "lfStep", 95 },      { "lfGain", 4.5f },   { "lmfFreq", 1000 },
                              { "lmfQ", 0.8f },       { "lmfGain", -6 },     { "hmfFreq", 3300 },  { "hmfGain", 2.25f },
                              { "hfStep", 6800 },     { "hfGain", -2.5f },   { "lpfStep", 16000 }, { "hpfStepB", 185 },
                              { "lfStepB", 33 },      { "lfGainB", -8 },     { "lmfFreqB", 220 },  { "lmfGainB", 10 },
                              { "hmfFreqB", 12000 },  { "hmfGainB", -12.5f }, { "hfStepB", 15000 }, { "hfGainB", 16 },
                              { "lpfStepB", 5600 },   { "eqOnB", 0 },         { "msStereoMode", 0 } };
    // Appends the extras to a copy of the shared settings. They are applied in order, so a later
    // entry wins: "unstepped" sets hfStep to 6800 first and then to 5123.
    const auto with = [&channels] (Settings extra) {
        auto all = channels;
        all.insert (all.end(), extra.begin(), extra.end());
        return all;
    };
    using P = LumoraProcessor;

    // Static and constant, because the factories keep references to its rows, which a local or
    // growing vector would leave dangling.
    static const std::vector<State> states {
        { "linked", with ({}) },
        { "channelA", with ({ { "stereoLink", 0 } }) },
        { "channelB", with ({ { "stereoLink", 0 } }), 1 },
        { "channelB.ms", with ({ { "stereoLink", 0 }, { "msStereoMode", 1 } }), 1 },
        { "muted", with ({}), 0, { P::muteLfGainA, P::muteHmfGainA, P::muteHpfA, P::muteLpfA } },
        { "muted.editWhileBypassed", with ({}), 0, { P::muteLfGainA, P::muteHmfGainA, P::muteHpfA, P::muteLpfA }, true },
        { "mono", with ({ { "stereoLink", 0 } }), 0, {}, false, true },
        { "digital", with ({ { "digitalF", 1 }, { "digitalQ", 1 }, { "digitalG", 1 } }) },
        { "unstepped", with ({ { "stepFreq", 0 }, { "stepGain", 0 }, { "hfStep", 5123 } }) },
        { "compact", with ({}), 0, {}, false, false, true },
        { "compact.channelB", with ({ { "stereoLink", 0 }, { "digitalQ", 1 }, { "stepGain", 0 } }), 1, {}, false, false,
          true },
    };

    // The compact layout is registered at a height of 104 instead of 410, to match the flag that
    // is set on the panel below.
    for (const auto& state : states)
        registry.add (juce::String ("eqPanel.") + state.name, { 1100, state.compact ? 104 : 410 }, [&state] (Stage& stage) {
            auto& p = stage.processor();
            for (const auto& [id, value] : state.parameters)
                setParameter (p, id, value);
            for (int flag : state.mutes)
                p.muteFlags[flag] = true;
            p.editWhileBypassed = state.editWhileBypassed;

            auto panel = std::make_unique<EQPanel> (p);
            panel->setActiveEqChannel (state.channel);
            panel->setMonoMode (state.mono);
            panel->setCompactControlsOnly (state.compact);
            // The null stands for the scene's callback: the panel is already fully set up here.
            return std::make_unique<PanelScene<EQPanel>> (std::move (panel), nullptr);
        });
}

} // namespace velkon::snapshot
