// Snapshot entries of the EQ response view: flat and boosted curves, muted nodes, each dB scale,
// the analyser fed with a test signal, and the value pop-up with and without its editor.
#include "SnapshotEntries.h"

#include "ui/editor/EQFreqView.h"

#include <vector>

namespace velkon::snapshot
{
namespace
{
using Target = EQFreqView::DragTarget;
using Settings = std::vector<std::pair<const char*, float>>;

// Each pair holds a parameter id and its value in the parameter's own units; makeView turns the
// value into the 0 to 1 range the host side expects.
const Settings boosted = { { "stepFreq", 0.0f }, { "hpfStep", 60.0f },  { "lpfStep", 12000.0f }, { "lfStep", 95.0f },
                           { "lfGain", 5.0f },   { "lmfFreq", 330.0f }, { "lmfGain", -4.0f },    { "lmfQ", 0.8f },
                           { "hmfFreq", 2200.0f }, { "hmfGain", 4.5f }, { "hfStep", 10000.0f },  { "hfGain", 3.0f } };

// The entries table fills this by position, so a member added or moved in the middle shifts the
// meaning of the rows. New members belong at the end, where the defaults cover rows that stop
// early: { boosted, 3 } sets dbScale to 3 and leaves the rest alone.
struct ViewState
{
    Settings settings;
    int dbScale = 12;
    std::vector<LumoraProcessor::MuteFlag> mutes;
    bool signal = false;
    // Given as a power of two: the 8192 entry passes 13, as 2^13 = 8192.
    int fftOrder = 12;
    float slope = 3.0f;
    bool jagged = false;
    Target popup = Target::none;
    // Read only when popup names a node; with Target::none it has no effect.
    bool editor = false;
    bool unlinked = false;
};

// Runs a second of the test signal through the processor with the analyser's capture on, then lets
// the view's smoothed spectra settle on it.
void feedAnalyser (LumoraProcessor& processor, EQFreqView& view, bool jagged)
{
    // The tone step below divides by the same 48000 and the buffer holds the same 512 samples, so
    // these numbers change together.
    processor.prepareToPlay (48000.0, 512);
    processor.fftCaptureOn.store (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The fixed seed gives the same noise on every run, so two renders of an entry can be compared
    // pixel by pixel.
    juce::Random random (7);
    // The phases live outside the block loop so that each tone runs on across block borders;
    // restarting them would add clicks to the spectrum.
    double phase[6] {};
    const double tones[6] = { 110.0, 440.0, 1000.0, 2500.0, 6300.0, 12500.0 };
    float pink = 0.0f;
    // 94 blocks of 512 are 48128 samples, just over one second at 48 kHz.
    for (int block = 0; block < 94; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            // Lowpassed noise leans towards the low end like music; the tones give peaks to find.
            pink = 0.97f * pink + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
            float x = 2.0f * pink + 0.01f * (random.nextFloat() * 2.0f - 1.0f);
            const int toneCount = jagged ? 6 : 1;
            for (int t = 0; t < toneCount; ++t)
            {
                // The smooth signal plays only index 2, the 1000 Hz tone, at 0.2. The jagged one
                // plays all six at 0.08, which together peak at 0.48 at most.
                const int index = jagged ? t : 2;
                x += (jagged ? 0.08f : 0.2f) * (float) std::sin (phase[index]);
                // For 1000 Hz this adds about 0.131 radians a sample, a full turn every 48
                // samples.
                phase[index] += juce::MathConstants<double>::twoPi * tones[index] / 48000.0;
            }
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
    }
    // Capture ends before the updates, so the spectra settle on a signal that no longer changes.
    processor.fftCaptureOn.store (false);
    for (int update = 0; update < 40; ++update)
        view.updateFFT();
}

// Parameters and mutes are set before refreshAllEQ, and the view gets its size and analyser
// settings before it is fed. The pop-up comes last because it takes its position from the finished
// layout.
std::unique_ptr<juce::Component> makeView (Stage& stage, const ViewState& state)
{
    auto& processor = stage.processor();
    for (const auto& [id, value] : state.settings)
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    // Applied after state.settings, so these values win over an equal id there.
    if (state.unlinked)
        for (const auto& [id, value] : Settings { { "stereoLink", 0.0f }, { "lfGainB", -3.0f }, { "hmfGainB", -2.0f } })
            if (auto* parameter = processor.apvts.getParameter (id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    for (auto flag : state.mutes)
        processor.muteFlags[flag].store (true);
    // Without a running message loop the processor defers its equaliser work: design it here.
    processor.refreshAllEQ();

    auto view = std::make_unique<EQFreqView> (processor);
    view->setSize (stage.px (1100.0f), stage.px (330.0f));
    view->setVisible (true);
    view->setDbScale (state.dbScale);
    view->setFftOrder (state.fftOrder);
    view->setOctCorrSlope (state.slope);
    view->setFftChannelContext (false, false, ! state.unlinked, 0);
    view->setEqDisplay (0, ! state.unlinked);
    if (state.signal)
        feedAnalyser (processor, *view, state.jagged);

    if (state.popup != Target::none)
    {
        // The view keeps the clock callback after this function returns, so the callback shares
        // ownership of the time; a captured local reference would dangle.
        auto time = std::make_shared<double> (1000.0);
        const auto l = view->makeLayout();
        // The pointer is reported exactly on the band's node, where a mouse opening this pop-up
        // would rest.
        const juce::Point<float> node (l.x (view->bandFreqHz (state.popup)), l.y (view->bandNodeDb (state.popup)));
        view->clock = [time] { return *time; };
        view->pointerPosition = [node] { return node; };
        view->showValuePopup (state.popup, false);
        // Time is stepped by hand: 60 ticks of 10 take the clock from 1000 to 1600 with no real
        // waiting, so the pop-up reaches the same stage in every render.
        for (int tick = 0; tick < 60; ++tick)
        {
            *time += 10.0;
            view->timerCallback();
        }
        view->stopTimer();
        if (state.editor)
        {
            // The returned image is dropped; the call is there to run the view's paint once before
            // the editor opens.
            view->createComponentSnapshot (view->getLocalBounds());
            view->openValueEditor (0);
        }
    }
    return view;
}

// Duplicates stay in the list, and the later pair wins because makeView applies them in order:
// hfGain 3 from boosted is followed by 16, so 16 is what remains. Both lists are copies, so
// boosted itself is untouched.
Settings with (Settings settings, Settings more)
{
    settings.insert (settings.end(), more.begin(), more.end());
    return settings;
}
} // namespace

void addEQViewSnapshots (Registry& registry)
{
    struct Entry
    {
        const char* name;
        ViewState state;
    };
    const auto flat = Settings { { "stepFreq", 0.0f } };
    // Static because the callbacks registered below keep references to these rows and run after
    // this function has returned.
    static const Entry entries[] = {
        { "flat", { flat } },
        { "boosted", { boosted } },
        { "muted", { boosted, 12, { LumoraProcessor::muteLmfGainA, LumoraProcessor::muteHfGainA, LumoraProcessor::muteHpfA } } },
        { "db3", { boosted, 3 } },
        { "db6", { boosted, 6 } },
        { "db12", { boosted, 12 } },
        { "unlinked", { boosted, 12, {}, false, 12, 3.0f, false, Target::none, false, true } },
        { "analyser", { boosted, 12, {}, true } },
        { "analyser.flat", { flat, 12, {}, true } },
        { "analyser.8192.jagged", { boosted, 12, {}, true, 13, 4.5f, true } },
        { "popup.lowMid", { with (boosted, { { "digitalQ", 1.0f } }), 12, {}, false, 12, 3.0f, false, Target::lowMid } },
        { "popup.highPass", { boosted, 12, {}, false, 12, 3.0f, false, Target::highPass } },
        { "popup.editor", { boosted, 12, {}, false, 12, 3.0f, false, Target::highMid, true } },
        { "editLabel.highShelfOver",
          { with (boosted, { { "hfStep", 15000.0f }, { "hfGain", 16.0f } }), 12, {}, false, 12, 3.0f, false,
            Target::none, false, true } },
    };

    for (const auto& entry : entries)
        registry.add (juce::String ("eqView.") + entry.name, { 1100, 330 },
                      [&entry] (Stage& stage) { return makeView (stage, entry.state); });
}

} // namespace velkon::snapshot
