// Snapshot entries of the top bar, the mic/line panel and the bottom bar in the states a user
// meets.
#include "PanelSnapshots.h"
#include "SnapshotEntries.h"

#include "ui/editor/BottomBar.h"
#include "ui/editor/MicLinePanel.h"
#include "ui/editor/TopBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velkon::snapshot
{
namespace
{
// Registers each panel in states that are set up in two stages. The first stage changes the
// processor before the panel is built, so the constructor already sees the parameters and flags.
// The second is handed to the scene with the finished panel, for state that is reached through the
// panel itself. Preset files are a first-stage matter too: they are written to the user's preset
// folder, subfolders included, and a repeated run overwrites them with the same text.
void writePreset (const juce::String& relativePath)
{
    const auto file = LumoraProcessor::getUserPresetDirectory().getChildFile (relativePath + ".qfpd");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<Parameters/>");
}

using Setup = std::function<void (LumoraProcessor&)>;
template <typename Panel>
using PanelSetup = std::function<void (LumoraProcessor&, Panel&)>;

// Panel has to be named in each call, because it cannot be deduced from a lambda; once it is
// named, the lambda converts to PanelSetup. An empty function for either stage means nothing to
// do.
template <typename Panel>
void addPanel (Registry& registry, const juce::String& name, juce::Point<int> size, Setup before,
               PanelSetup<Panel> after = {})
{
    // Both functions are captured by value, since the factory outlives this call and its
    // parameters.
    registry.add (name, size, [before, after] (Stage& stage) {
        auto& p = stage.processor();
        if (before != nullptr)
            before (p);
        // The panel is built here, after the first stage. The scene's callback keeps a reference
        // to the processor, so the stage's processor must outlive the scene.
        return std::make_unique<PanelScene<Panel>> (std::make_unique<Panel> (p), [&p, after] (Panel& panel) {
            if (after != nullptr)
                after (p, panel);
        });
    });
}

void addTopBars (Registry& r)
{
    const juce::Point<int> size { 1100, 40 };
    addPanel<TopBar> (r, "topBar.default", size, {});
    addPanel<TopBar> (r, "topBar.bypassPolarityOn", size, [] (LumoraProcessor& p) {
        setParameter (p, "bypass", 1.0f);
        setParameter (p, "polarity", 1.0f);
    });
    addPanel<TopBar> (r, "topBar.presetSelected", size,
                      [] (LumoraProcessor&) {
                          writePreset ("Vocals/Lead");
                          writePreset ("Warm");
                      },
                      [] (LumoraProcessor& p, TopBar& bar) {
                          // The list is read again before the selection, because a combo box looks
                          // up the text of an id among the items it already holds. The processor
                          // is then given the same id and name, so that both sides agree.
                          bar.rebuildPresetList();
                          bar.presetBox.setSelectedId (1002, juce::dontSendNotification);
                          p.setPresetSelection (1002, "Warm");
                      });
    addPanel<TopBar> (r, "topBar.slotB", size, {}, [] (LumoraProcessor&, TopBar& bar) {
        // Calls the click handler directly, so the bar takes the same path as for a user's click
        // without a simulated mouse event.
        bar.abToggle.onClick();
        bar.abToggle.jumpTo (1);
    });
    // Link and stereo mode are parameters and are set before the bar exists; the active channel is
    // set on the bar afterwards.
    addPanel<TopBar> (r, "topBar.msCopySide", size,
                      [] (LumoraProcessor& p) {
                          setParameter (p, "stereoLink", 0.0f);
                          setParameter (p, "msStereoMode", 1.0f);
                      },
                      [] (LumoraProcessor&, TopBar& bar) { bar.setActiveEqChannel (1); });
    addPanel<TopBar> (r, "topBar.lrLinkedMono", size, [] (LumoraProcessor& p) { setParameter (p, "msStereoMode", 0.0f); },
                      [] (LumoraProcessor&, TopBar& bar) { bar.setMonoMode (true); });
    addPanel<TopBar> (r, "topBar.professional4xPeakHelp", size,
                      [] (LumoraProcessor& p) {
                          setParameter (p, "mode", 1.0f);
                          setParameter (p, "hybridMode", 2.0f);
                          setParameter (p, "oversample", 2.0f);
                      },
                      [] (LumoraProcessor&, TopBar& bar) {
                          // Parameters do not carry these two states, so they are pushed into the
                          // finished bar by hand.
                          bar.syncMeterModeState (true);
                          bar.syncHelpBtnState (true);
                      });
    addPanel<TopBar> (r, "topBar.hybridPlus2x", size, [] (LumoraProcessor& p) {
        setParameter (p, "mode", 1.0f);
        setParameter (p, "hybridMode", 1.0f);
        setParameter (p, "oversample", 1.0f);
    });
}

void addMicLinePanels (Registry& r)
{
    // The same four states are taken at the normal and the doubled height, which gives eight
    // entries. The three after the loop exist at the normal height only.
    for (const int height : { 104, 208 })
    {
        const juce::Point<int> size { 1100, height };
        const juce::String suffix = height == 208 ? ".tall" : "";
        addPanel<MicLinePanel> (r, "micLine.default" + suffix, size, {});
        addPanel<MicLinePanel> (r, "micLine.x3OnLineAccurate" + suffix, size, [] (LumoraProcessor& p) {
            // Values are in each parameter's own range, such as 72 or 12000, and not in the 0 to 1
            // that a host sends.
            setParameter (p, "input", 1.0f);
            setParameter (p, "driveLine", 72.0f);
            setParameter (p, "coreHystX3", 1.0f);
            setParameter (p, "coreHyst", 60.0f);
            setParameter (p, "analogExpansionX3", 1.0f);
            setParameter (p, "analogExpansion", 45.0f);
            setParameter (p, "clipper", 2.0f);
            setParameter (p, "clipperDrive", 9.5f);
            setParameter (p, "hpfStep", 105.0f);
            setParameter (p, "lpfStep", 12000.0f);
        });
        addPanel<MicLinePanel> (r, "micLine.muted" + suffix, size,
                                [] (LumoraProcessor& p) {
                                    setParameter (p, "coreHyst", 20.0f);
                                    setParameter (p, "analogExpansion", 20.0f);
                                    // A mute is a flag beside the parameter, so the knob values
                                    // set above stay as they are while their stages are muted.
                                    for (auto flag : { LumoraProcessor::muteDrive, LumoraProcessor::muteCoreHyst,
                                                       LumoraProcessor::muteClipperDrive, LumoraProcessor::muteHpfA })
                                        p.muteFlags[flag].store (true);
                                },
                                [] (LumoraProcessor&, MicLinePanel& panel) {
                                    // Storing into an atomic flag notifies nobody, so the panel is
                                    // told to read the flags again. The stage mutes and the filter
                                    // mutes have separate refresh calls, and both kinds are set
                                    // here.
                                    panel.refreshNlMuteUI();
                                    panel.refreshCutMuteUI();
                                });
        addPanel<MicLinePanel> (r, "micLine.mutedEditWhileBypassed" + suffix, size,
                                [] (LumoraProcessor& p) {
                                    // Set together with the mutes, before the panel is built, so
                                    // the muted controls are shown under the other editing rule.
                                    p.editWhileBypassed.store (true);
                                    for (auto flag : { LumoraProcessor::muteDrive, LumoraProcessor::muteAnalogExpansion,
                                                       LumoraProcessor::muteLpfA })
                                        p.muteFlags[flag].store (true);
                                },
                                [] (LumoraProcessor&, MicLinePanel& panel) {
                                    panel.refreshNlMuteUI();
                                    panel.refreshCutMuteUI();
                                });
    }

    const juce::Point<int> size { 1100, 104 };
    addPanel<MicLinePanel> (r, "micLine.measuringInput", size, [] (LumoraProcessor& p) {
        p.startRMSCal();
        // Overwrites the count after the start call, to half of the target, so the picture shows a
        // measurement half way through without any audio being played.
        p.measCount.store (p.measTarget / 2);
    }, [] (LumoraProcessor&, MicLinePanel& panel) { panel.updateMeasurementButtons(); });
    addPanel<MicLinePanel> (r, "micLine.measuringOutput", size, [] (LumoraProcessor& p) {
        p.startLoudnessMatch();
        // One fifth of the target, unlike the half used for the input, so the two progress
        // displays can be told apart.
        p.measCount.store (p.measTarget / 5);
    }, [] (LumoraProcessor&, MicLinePanel& panel) { panel.updateMeasurementButtons(); });
    addPanel<MicLinePanel> (r, "micLine.monoClipperOff", size, [] (LumoraProcessor& p) { setParameter (p, "clipper", 0.0f); },
                            [] (LumoraProcessor&, MicLinePanel& panel) { panel.setMonoMode (true); });
}

void addBottomBars (Registry& r)
{
    const juce::Point<int> size { 1100, 40 };
    addPanel<BottomBar> (r, "bottomBar.default", size, {});
    addPanel<BottomBar> (r, "bottomBar.readouts", size, {}, [] (LumoraProcessor&, BottomBar& bar) {
        bar.setCpuUsage (42.5f);
        // The two numbers belong together: 3.3 is 0.55 of 6.0, and the next entry passes 1.0 with
        // 6.0.
        bar.setClipperGR (0.55f, 3.3f);
    });
    addPanel<BottomBar> (r, "bottomBar.readoutsFull", size, {}, [] (LumoraProcessor&, BottomBar& bar) {
        // A load above 100 shows how the readout copes with a value past its usual range.
        bar.setCpuUsage (150.0f);
        bar.setClipperGR (1.0f, 6.0f);
    });
    // The last argument is the dB number in the entry's name, 3 here and 6 in the next entry.
    addPanel<BottomBar> (r, "bottomBar.db3Off2048Slope0", size, [] (LumoraProcessor& p) { setParameter (p, "lecfFreq", 3.5f); },
                         [] (LumoraProcessor&, BottomBar& bar) { bar.applyStoredDisplayState (false, 0, 0, 3); });
    addPanel<BottomBar> (r, "bottomBar.db6Size8192Slope45", size, {}, [] (LumoraProcessor&, BottomBar& bar) {
        bar.applyStoredDisplayState (true, 2, 2, 6);
    });
    addPanel<BottomBar> (r, "bottomBar.lecfMuted", size,
                         [] (LumoraProcessor& p) {
                             // The value stays at 5.0 under the mute, so the box is drawn with a
                             // setting that is present but not in effect.
                             setParameter (p, "lecfFreq", 5.0f);
                             p.muteFlags[LumoraProcessor::muteLecf].store (true);
                         },
                         [] (LumoraProcessor&, BottomBar& bar) { bar.refreshLecfMuteUI(); });
}

} // namespace

void addConsolePanelSnapshots (Registry& registry)
{
    addTopBars (registry);
    addMicLinePanels (registry);
    addBottomBars (registry);
}

} // namespace velkon::snapshot
