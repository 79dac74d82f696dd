#pragma once

#include "HelpTargets.h"
#include "../controls/ClickComboBox.h"
#include "../controls/CycleButton.h"
#include "../controls/FlashButton.h"
#include "../controls/OptionsMenu.h"
#include "../controls/PolledButtonAttachment.h"
#include "../controls/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace velkon
{
class LumoraProcessor;

// The strip along the top of the editor: bypass, polarity, undo and redo, the preset box with
// save and load, the A/B slots, meter mode, processing mode, L/R or M/S, the EQ channel copy,
// oversampling, help and settings. Clicks write parameters; attachment callbacks bring the
// controls back in step with parameters changed elsewhere (host, undo, presets).
class TopBar : public juce::Component
{
public:
    explicit TopBar (LumoraProcessor&);
    ~TopBar() override;

    std::function<void()> onSettingsClicked;
    std::function<void (bool peak)> onMeterModeChanged;
    std::function<void()> onPresetBoxClicked;

    // The parameter pairs copied between the two EQ channels (A, B).
    static const std::vector<std::pair<const char*, const char*>> kPairs;

    void rebuildPresetList();
    void setActiveEqChannel (int channel);
    void setMonoMode (bool mono);
    void syncMeterModeState (bool peak);
    void syncHelpBtnState (bool on);
    void registerHelpTargets (HelpTargetMap& targets);
    // Shows the preset of the slot the processor holds once it has switched (its deferred work may
    // switch after the slot parameter changed); the editor calls it on every tick.
    void followSwitchedSlot();

    int getActiveEqChannel() const noexcept { return activeEqChannel; }
    bool isMonoMode() const noexcept { return ! stereoModeToggle.isEnabled(); }
    bool isPeakMode() const noexcept { return meterModeToggle.targetPosition == 0; }
    bool isHelpOn() const noexcept { return helpButton.getToggleState(); }
    // The file behind a preset ID of 1001 or more; an invalid file otherwise.
    juce::File presetFileFor (int presetId) const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    LumoraProcessor& processor;

public:
    // The preset menu's items, copied by the editor's preset menu.
    std::vector<OptionsMenu::Item> presetMenuItems;

    juce::TextButton bypassButton { juce::String::fromUTF8 ("BYP") };
    juce::TextButton polarityButton { juce::String::fromUTF8 ("\xc3\x98") };
    juce::TextButton undoButton { juce::String::fromUTF8 ("\xe2\x86\xb6") };
    juce::TextButton redoButton { juce::String::fromUTF8 ("\xe2\x86\xb7") };
    ClickComboBox presetBox;
    juce::TextButton saveButton { "S" };
    juce::TextButton loadButton { "L" };
    SlideToggle abToggle;
    FlashButton copySlotButton { "A > B" };
    SlideToggle meterModeToggle;
    SlideToggle stereoModeToggle;
    SlideToggle modeToggle;
    FlashButton copyChannelButton { "L>R" };
    CycleButton oversampleButton { "1x" };
    juce::TextButton helpButton { "?" };
    juce::TextButton settingsButton { juce::String::fromUTF8 ("\xe2\x9a\x99") };

private:
    std::vector<juce::File> presetFiles;

    std::unique_ptr<PolledButtonAttachment> bypassAttachment, polarityAttachment;
    std::unique_ptr<PolledParameterAttachment> modeAttachment, hybridModeAttachment, v10ModeAttachment,
        stereoModeAttachment, stereoLinkAttachment, oversampleAttachment, presetABAttachment;

    int activeEqChannel = 0;
    // The slot whose preset the preset box shows.
    bool followedSlot = false;

    std::vector<OptionsMenu::Item> scanPresetDir (const juce::File& folder, const juce::String& prefix, int& nextId,
                                                  juce::StringArray& openFolders);
    OptionsMenu::Item presetAction (const juce::String& text, int id);
    void applyPresetSelection (int id);
    void updateCopyLabel();
    void applyOsAppearance (int index);
    void showSlot (bool toB);
    void showPresetOfSlot (bool toB);
    void refreshModeLabels();
    void copyChannels();
    void stepOversampling (int direction);
    void modeSegmentClicked (int index, int direction);
    std::unique_ptr<PolledParameterAttachment> attach (const char* id, std::function<void (float)> callback);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};

} // namespace velkon
