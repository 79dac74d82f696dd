// Snapshot entries of the whole editor window: "editor" as the options ask (--layout, --lang,
// --help), each layout in English and Japanese with the help band shown over a control, the band
// fading out, and the two menus open.
#include "SnapshotEntries.h"

#include "ui/editor/LumoraEditor.h"

#include <cmath>

namespace velkon::snapshot
{
namespace
{
struct State
{
    const char* layout;
    bool curve, knobs;
};

// The editor at the stage's scale with the processor's stored layout, as its first poll leaves
// it (the EQ view's channel names, the meters), then its poll stopped.
std::unique_ptr<LumoraEditor> makeEditor (Stage& stage, const State& state, bool japanese)
{
    auto& p = stage.processor();
    p.uiScalePercent.store ((int) std::lround (stage.scale() * 100.0f));
    p.uiEqCurveExpanded.store (state.curve);
    p.uiEqKnobVisible.store (state.knobs);
    p.uiLanguageJa.store (japanese);
    p.uiHelpMode.store (false);
    auto editor = std::make_unique<LumoraEditor> (p);
    editor->stopTimer();
    editor->timerCallback();
    return editor;
}

// Rests the pointer on `target` until the help band is fully shown.
void showHelpFor (LumoraEditor& editor, juce::Component& target)
{
    editor.processor.uiHelpMode.store (true);
    editor.applyDisplayState();
    const auto inside = editor.getScreenBounds().getCentre().toFloat();
    editor.mouseScreenPosition = [inside] { return inside; };
    const auto at = target.getLocalBounds().getCentre().toFloat();
    editor.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                        juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                                        &target, juce::Time(), at, juce::Time(), 1, false));
    for (int tick = 0; tick < 22; ++tick)
        editor.timerCallback();
}
} // namespace

void addEditorSnapshots (Registry& r)
{
    const State states[] = { { "hidden", false, true }, { "full", true, true }, { "compact", true, false } };

    r.addWindow ("editor", [states] (Stage& stage) -> std::unique_ptr<juce::Component> {
        const auto& o = stage.options();
        const auto& state = o.layout == "curve" ? states[1] : (o.layout == "compact" ? states[2] : states[0]);
        auto editor = makeEditor (stage, state, o.japanese);
        if (o.help)
            showHelpFor (*editor, editor->topBar->presetBox);
        return editor;
    });
    for (const auto& state : states)
        for (const bool japanese : { false, true })
            r.addWindow (juce::String ("editor.") + state.layout + (japanese ? ".ja" : ".en") + ".help",
                         [state, japanese] (Stage& stage) -> std::unique_ptr<juce::Component> {
                             auto editor = makeEditor (stage, state, japanese);
                             showHelpFor (*editor, editor->topBar->presetBox);
                             return editor;
                         });

    // The help band fading out after the pointer left the window: it keeps its last text.
    r.addWindow ("editor.hidden.en.help.fading", [states] (Stage& stage) -> std::unique_ptr<juce::Component> {
        auto editor = makeEditor (stage, states[0], false);
        showHelpFor (*editor, editor->topBar->presetBox);
        editor->mouseScreenPosition = [] { return juce::Point<float> (-100.0f, -100.0f); };
        for (int tick = 0; tick < 3; ++tick)
            editor->timerCallback();
        return editor;
    });

    r.addWindow ("editor.full.settings-menu", [] (Stage& stage) -> std::unique_ptr<juce::Component> {
        auto editor = makeEditor (stage, { "full", true, true }, false);
        editor->processor.updateAvailable = true;
        editor->processor.latestVersion = "1.4.0";
        editor->showSettingsMenu();
        auto& menu = editor->settingsMenu;
        for (int row = 0; row < (int) menu.items.size(); ++row)
            if (menu.items[(size_t) row].text == "Window Size")
                menu.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                                  { 30.0f, menu.rowTop (row) + 13.0f * menu.scale }, {},
                                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &menu, &menu, juce::Time(), {}, juce::Time(), 1, false));
        return editor;
    });

    r.addWindow ("editor.hidden.preset-menu", [] (Stage& stage) -> std::unique_ptr<juce::Component> {
        auto editor = makeEditor (stage, { "hidden", false, true }, false);
        editor->showPresetMenu();
        return editor;
    });
}

} // namespace velkon::snapshot
