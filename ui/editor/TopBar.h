#pragma once

#include "HelpTargets.h"
#include "../controls/ClickComboBox.h"
#include "../controls/OptionsMenu.h"

#include <functional>
#include <vector>

namespace velkon
{
class LumoraProcessor;

// The strip along the top of the editor. It holds the two anchors of the editor's menus (the
// preset box and the gear button) and keeps the state the editor pushes into it; its other
// controls come with the top bar's own work.
class TopBar : public juce::Component
{
public:
    explicit TopBar (LumoraProcessor&);
    ~TopBar() override;

    std::function<void (bool peak)> onMeterModeChanged;
    std::function<void()> onSettingsClicked;
    std::function<void()> onPresetBoxClicked;

    // The preset menu's items; each preset is an action item whose id is the preset id. For now the
    // list holds the two fixed presets, and picking one does not load it yet.
    std::vector<OptionsMenu::Item> presetMenuItems;
    ClickComboBox presetBox;
    juce::TextButton settingsButton { juce::String::fromUTF8 ("\xe2\x9a\x99") };

    void rebuildPresetList();
    void setActiveEqChannel (int channel);
    void setMonoMode (bool mono);
    void syncMeterModeState (bool peak);
    void syncHelpBtnState (bool on);
    void registerHelpTargets (HelpTargetMap& targets);

    int getActiveEqChannel() const noexcept { return activeEqChannel; }
    bool isMonoMode() const noexcept { return monoMode; }
    bool isPeakMode() const noexcept { return peakMode; }
    bool isHelpOn() const noexcept { return helpOn; }

    void resized() override;

private:
    LumoraProcessor& processor;
    int activeEqChannel = 0;
    bool monoMode = false, peakMode = false, helpOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace velkon
