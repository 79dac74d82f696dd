/*
 * Builds, lays out and paints the bar that holds the preset, slot, mode, metering and oversampling
 * controls. Clicks write a parameter or call the processor, and attachments carry parameter
 * changes back into the controls, so a change made elsewhere shows here too. Preset files are
 * scanned into a combo box and a matching menu tree that share IDs. A rescan renumbers those IDs,
 * so a selection is followed by its name. The constructor fills the list before it shows the
 * current slot's preset, and followSwitchedSlot has to be called afterwards to pick up slot
 * switches. Icons are drawn over the child buttons, whose own text is empty.
 */
#include "TopBar.h"

#include "LumoraEditor.h"
#include "../../processor/PluginProcessor.h"
#include "../controls/CustomLookAndFeel.h"
#include "../controls/PanelHelpers.h"

#include <cmath>
#include <filesystem>

namespace velkon
{

namespace
{
// File IDs start right above the two fixed entries, and presetFileFor subtracts firstFileId to
// index presetFiles. No ID may be 0, because the combo box uses 0 for "nothing selected".
constexpr int userDefaultId = 1000, factoryDefaultId = 1, firstFileId = 1001;

const juce::Colour kBarColour (0xff161c38);
const juce::Colour kAccent (0xff4fc3f7);
const juce::Colour kYellow (0xfff6d516);
const juce::Colour kRed (0xffda2c35);
const juce::Colour kButton (0xff5565ce);
const juce::Colour kText (0xfff0f0f0);
const juce::Colour kTextOn (0xff0f0f0f);

// Curved arrows in a 24-unit box: the head at the left (undo); redo is its mirror image.
constexpr const char* kUndoPath = "M10 4 L3 9.5 L10 15 L10 11.6 C14.6 11.3 18.2 13 20.6 17.8 "
                                  "C20.2 11.6 16.6 7.9 10 7.5 Z";

bool isOn (float value)
{
    return value > 0.5f;
}

int rounded (float value)
{
    return (int) std::lround (value);
}

// The folder's canonical path, so a folder reached again through a link is recognised.
juce::String canonicalPath (const juce::File& folder)
{
    // The error_code overload reports a missing or unreadable folder without throwing; the plain
    // path then stands in for the canonical one.
    std::error_code ec;
    const auto path = std::filesystem::canonical (folder.getFullPathName().toStdString(), ec);
    return ec ? folder.getFullPathName() : juce::String (path.string());
}

// The search itself promises no order. Sorting by full path, ignoring case, makes the IDs that
// scanPresetDir hands out repeatable for the same folder contents.
juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind, const juce::String& pattern)
{
    auto children = folder.findChildFiles (whatToFind, false, pattern, juce::File::FollowSymlinks::yes);
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return children;
}

void setButtonColours (juce::Button& b)
{
    b.setColour (juce::TextButton::buttonColourId, kButton);
    b.setColour (juce::TextButton::buttonOnColourId, kYellow);
    b.setColour (juce::TextButton::textColourOffId, kText);
    b.setColour (juce::TextButton::textColourOnId, kTextOn);
}

// An empty third label gives a toggle of two segments, otherwise it has three. The first segment
// has its own colour and the others share the second one.
void setSegments (SlideToggle& t, std::array<juce::String, 3> labels, juce::Colour first, juce::Colour rest)
{
    t.labels = { labels[0], labels[1], labels[2], "" };
    t.numSegments = labels[2].isEmpty() ? 2 : 3;
    t.segmentColours[0] = first;
    t.segmentColours[1] = rest;
    t.segmentColours[2] = rest;
    t.textColour = kText;
    t.repaint();
}
} // namespace

// Each pair holds a parameter of EQ channel 0 and its counterpart for channel 1. copyChannels
// walks this table, so a channel parameter left out of it is not copied.
const std::vector<std::pair<const char*, const char*>> TopBar::kPairs {
    { "hpfStep", "hpfStepB" }, { "lpfStep", "lpfStepB" }, { "lfStep", "lfStepB" },   { "lfGain", "lfGainB" },
    { "lfQ", "lfQB" },         { "lmfFreq", "lmfFreqB" }, { "lmfQ", "lmfQB" },       { "lmfGain", "lmfGainB" },
    { "hmfFreq", "hmfFreqB" }, { "hmfQ", "hmfQB" },       { "hmfGain", "hmfGainB" }, { "hfStep", "hfStepB" },
    { "hfGain", "hfGainB" },   { "hfQ", "hfQB" },         { "eqOn", "eqOnB" },
};

TopBar::TopBar (LumoraProcessor& p) : processor (p)
{
    // Its paint fills every pixel: the window need not paint what lies under it.
    setOpaque (true);
    for (juce::Button* b : { (juce::Button*) &bypassButton, (juce::Button*) &polarityButton, (juce::Button*) &undoButton,
                             (juce::Button*) &redoButton, (juce::Button*) &saveButton, (juce::Button*) &loadButton,
                             (juce::Button*) &copySlotButton, (juce::Button*) &copyChannelButton,
                             (juce::Button*) &oversampleButton, (juce::Button*) &helpButton,
                             (juce::Button*) &settingsButton })
    {
        setButtonColours (*b);
        addAndMakeVisible (*b);
    }
    // These three keep an on/off state that flips with the click, before onClick runs; the help
    // handler below therefore reads the new state.
    for (juce::Button* b : { (juce::Button*) &bypassButton, (juce::Button*) &polarityButton, (juce::Button*) &helpButton })
        b->setClickingTogglesState (true);
    // The captions are cleared because paintOverChildren draws an icon, or the question mark, on
    // top of these buttons.
    for (juce::Button* b : { (juce::Button*) &bypassButton, (juce::Button*) &polarityButton, (juce::Button*) &undoButton,
                             (juce::Button*) &redoButton, (juce::Button*) &saveButton, (juce::Button*) &loadButton,
                             (juce::Button*) &helpButton, (juce::Button*) &settingsButton })
        b->setButtonText ({});

    helpButton.onClick = [this] {
        if (auto* editor = dynamic_cast<LumoraEditor*> (getParentComponent()))
            editor->setHelpMode (helpButton.getToggleState());
    };
    undoButton.onClick = [this] { processor.undoManager.undo(); };
    redoButton.onClick = [this] { processor.undoManager.redo(); };

    presetBox.setColour (juce::ComboBox::backgroundColourId, kBarColour);
    presetBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x664fc3f7));
    presetBox.getProperties().set ("fontHeightOverride", 14);
    addAndMakeVisible (presetBox);
    // The list has to exist before showPresetOfSlot runs further down, since that looks the slot's
    // preset name up among the box's items.
    rebuildPresetList();
    presetBox.onChange = [this] { applyPresetSelection (presetBox.getSelectedId()); };
    presetBox.onClick = [this] {
        if (onPresetBoxClicked != nullptr)
            onPresetBoxClicked();
    };

    saveButton.onClick = [this] { processor.savePresetToFile(); };
    loadButton.onClick = [this] { processor.loadPresetFromFile(); };

    abToggle.labels = { "A", "B", "", "" };
    abToggle.numSegments = 2;
    abToggle.jumpTo (0);
    // A click only writes the slot parameter: the processor switches in its own work, as it does
    // for the host's automation, and the toggle follows the parameter.
    abToggle.onClick = [this] {
        if (auto* ab = processor.apvts.getParameter ("presetAB"))
        {
            // A value below one half means slot A is set, so the click asks for B. The gesture
            // around the write lets the host record it as one edit.
            const bool toB = ab->getValue() < 0.5f;
            ab->beginChangeGesture();
            ab->setValueNotifyingHost (toB ? 1.0f : 0.0f);
            ab->endChangeGesture();
        }
    };
    addAndMakeVisible (abToggle);

    setSegments (meterModeToggle, { "Peak", "RMS", "" }, kAccent, juce::Colour (0xffff9800));
    // Segment 0 is Peak and segment 1 is RMS, so the bar starts on RMS. The callback receives true
    // for Peak, the same sense as syncMeterModeState.
    meterModeToggle.jumpTo (1);
    meterModeToggle.onClick = [this] {
        const int next = meterModeToggle.targetPosition == 0 ? 1 : 0;
        meterModeToggle.slideTo (next);
        if (onMeterModeChanged != nullptr)
            onMeterModeChanged (next == 0);
    };
    addAndMakeVisible (meterModeToggle);

    setSegments (modeToggle, { "Standard", "Hybrid", "" }, kAccent, kYellow);
    modeToggle.jumpTo (0);
    settingsButton.onClick = [this] {
        if (onSettingsClicked != nullptr)
            onSettingsClicked();
    };
    addAndMakeVisible (modeToggle);

    setSegments (stereoModeToggle, { "L/R", "M/S", "" }, kAccent, kYellow);
    stereoModeToggle.jumpTo (0);
    addAndMakeVisible (stereoModeToggle);
    stereoModeAttachment = attach ("msStereoMode", [this] (float v) {
        stereoModeToggle.jumpTo (isOn (v) ? 1 : 0);
        updateCopyLabel();
    });
    stereoModeToggle.onClick = [this] {
        const int next = stereoModeToggle.targetPosition == 0 ? 1 : 0;
        stereoModeToggle.slideTo (next);
        // Without the parameter there is no attachment, and the toggle then just moves on screen.
        if (stereoModeAttachment != nullptr)
            stereoModeAttachment->setValueAsCompleteGesture (next == 1 ? 1.0f : 0.0f);
        updateCopyLabel();
    };

    if (processor.apvts.getParameter ("bypass") != nullptr)
        bypassAttachment = std::make_unique<PolledButtonAttachment> (processor.apvts, "bypass",
                                                                                                   bypassButton);
    if (processor.apvts.getParameter ("polarity") != nullptr)
        polarityAttachment = std::make_unique<PolledButtonAttachment> (
            processor.apvts, "polarity", polarityButton);

    if (processor.apvts.getParameter ("mode") != nullptr)
    {
        // The second segment's caption and colour depend on v10Mode and hybridMode, so a change to
        // either refreshes them; the mode attachment also moves the toggle.
        v10ModeAttachment = attach ("v10Mode", [this] (float) { refreshModeLabels(); });
        hybridModeAttachment = attach ("hybridMode", [this] (float) { refreshModeLabels(); });
        modeAttachment = attach ("mode", [this] (float v) {
            refreshModeLabels();
            modeToggle.jumpTo (rounded (v) > 0 ? 1 : 0);
        });
        modeToggle.onSegmentClick = [this] (int index, int direction) { modeSegmentClicked (index, direction); };
    }

    // While the channels are linked, copying from one to the other is switched off.
    stereoLinkAttachment = attach ("stereoLink", [this] (float v) { copyChannelButton.setEnabled (v < 0.5f); });
    updateCopyLabel();
    copyChannelButton.onClick = [this] { copyChannels(); };

    // Recording the slot first makes followSwitchedSlot do nothing until the processor really
    // changes slots.
    followedSlot = processor.currentSlot.load();
    showPresetOfSlot (followedSlot);
    // Called under the parameter's listener lock, on the host's thread when its edit controller
    // sets the slot: it only shows the slot, and never reaches a lock of the processor's.
    presetABAttachment = attach ("presetAB", [this] (float v) { showSlot (isOn (v)); });
    // currentSlot is true for B. The live slot is the source and the other one is overwritten.
    copySlotButton.onClick = [this] {
        if (processor.currentSlot.load())
            processor.copyPresetBToA();
        else
            processor.copyPresetAToB();
    };
    copySlotButton.getProperties().set ("fontHeightOverride", 14);

    oversampleButton.getProperties().set ("fontHeightOverride", 14);
    oversampleAttachment = attach ("oversample", [this] (float v) { applyOsAppearance (juce::jlimit (0, 2, rounded (v))); });
    oversampleButton.onCycle = [this] (int direction) { stepOversampling (direction); };
}

TopBar::~TopBar() = default;

// Returns null when the parameter does not exist, so users of the result must check it. The
// initial update runs the callback before the caller has stored the attachment; a callback must
// therefore not rely on its own attachment member.
std::unique_ptr<PolledParameterAttachment> TopBar::attach (const char* id, std::function<void (float)> callback)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        return nullptr;
    auto attachment = std::make_unique<PolledParameterAttachment> (*param, std::move (callback), &processor.undoManager);
    attachment->sendInitialUpdate();
    return attachment;
}

//==============================================================================
OptionsMenu::Item TopBar::presetAction (const juce::String& text, int id)
{
    OptionsMenu::Item item;
    item.text = text;
    item.kind = OptionsMenu::actionItem;
    item.id = id;
    // The item can outlive the bar in an open menu, so it holds a pointer that turns null when the
    // bar is deleted.
    juce::Component::SafePointer<TopBar> safe (this);
    item.action = [safe, id] {
        if (safe == nullptr)
            return;
        // The box is set silently and the preset applied explicitly, since onChange would
        // otherwise apply it a second time. applyPresetSelection also reads the name from the box,
        // so the box has to change first.
        safe->presetBox.setSelectedId (id, juce::dontSendNotification);
        safe->applyPresetSelection (id);
    };
    return item;
}

// Empties and refills the box, the file list and the menu items together, then restores the
// selection by its text. If "Pad" was 1001 and a new file "Bell" sorts before it, "Bell" becomes
// 1001 and "Pad" 1002, and the processor is told the new ID.
void TopBar::rebuildPresetList()
{
    // Both are read before the clear below, which drops the selection.
    const int rememberedId = presetBox.getSelectedId();
    const auto rememberedText = presetBox.getText();

    presetBox.clear (juce::dontSendNotification);
    presetFiles.clear();
    presetMenuItems.clear();

    presetBox.addItem ("User Default", userDefaultId);
    presetBox.addItem ("Factory Default", factoryDefaultId);
    presetMenuItems.push_back (presetAction ("User Default", userDefaultId));
    presetMenuItems.push_back (presetAction ("Factory Default", factoryDefaultId));

    const auto folder = LumoraProcessor::getUserPresetDirectory();
    if (folder.isDirectory())
    {
        int next = firstFileId;
        juce::StringArray openFolders;
        auto items = scanPresetDir (folder, {}, next, openFolders);
        // An empty folder adds no separator, so the menu does not end in a stray line.
        if (! items.empty())
        {
            OptionsMenu::Item separator;
            separator.kind = OptionsMenu::separatorItem;
            presetMenuItems.push_back (std::move (separator));
            for (auto& item : items)
                presetMenuItems.push_back (std::move (item));
        }
    }

    if (rememberedId > 0 && rememberedText.isNotEmpty())
    {
        for (int i = 0; i < presetBox.getNumItems(); ++i)
        {
            if (presetBox.getItemText (i) != rememberedText)
                continue;
            const int id = presetBox.getItemId (i);
            presetBox.setSelectedId (id, juce::dontSendNotification);
            // The processor hears about the selection only if its ID has moved; an unchanged ID
            // needs no update.
            if (id != rememberedId)
                processor.setPresetSelection (id, rememberedText);
            return;
        }
        // The preset is gone from the folder: its old ID now names another file (or none), so the
        // selection and the ID are cleared together.
        processor.setPresetSelection (0, {});
        return;
    }

    // Nothing was selected before, as on the first build, so the processor's current ID decides.
    // An ID the list lacks leaves the box without a selection.
    if (rememberedId <= 0)
        presetBox.setSelectedId (processor.currentPresetId.load(), juce::dontSendNotification);
}

// Walks the folder depth first, subfolders before files, and returns the menu items while adding
// to the box and presetFiles. nextId is shared by reference so IDs stay unique across the tree.
// With "Drums/Kick.qfpd" and "Vox.qfpd", Kick gets 1001 and Vox 1002; the box shows "Drums/Kick",
// while the menu shows "Kick" inside a "Drums" section.
std::vector<OptionsMenu::Item> TopBar::scanPresetDir (const juce::File& folder, const juce::String& prefix,
                                                      int& nextId, juce::StringArray& openFolders)
{
    std::vector<OptionsMenu::Item> items;

    // A link back to a folder being scanned would recurse without end.
    const auto canonical = canonicalPath (folder);
    if (openFolders.contains (canonical))
        return items;
    openFolders.add (canonical);

    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
    {
        auto children = scanPresetDir (sub, prefix + sub.getFileName() + "/", nextId, openFolders);
        // A subfolder without presets, at any depth below it, gets no section.
        if (children.empty())
            continue;
        OptionsMenu::Item section;
        section.kind = OptionsMenu::sectionItem;
        section.text = sub.getFileName();
        section.children = std::move (children);
        items.push_back (std::move (section));
    }

    for (const auto& file : sortedChildren (folder, juce::File::findFiles, "*.qfpd"))
    {
        const auto name = file.getFileNameWithoutExtension();
        // These two names belong to the fixed entries at the top, so files called that are skipped
        // in every folder, whatever their case.
        if (name.equalsIgnoreCase ("User Default") || name.equalsIgnoreCase ("Factory Default"))
            continue;
        // The ID, the file and the box item have to be added in step: the file at index n must
        // carry ID 1001 + n, or presetFileFor would return a different preset.
        const int id = nextId++;
        presetFiles.push_back (file);
        presetBox.addItem (prefix + name, id);
        items.push_back (presetAction (name, id));
    }

    // The list holds just the chain of folders now being scanned. Removing the folder on the way
    // out lets a second link to it elsewhere in the tree be listed as well.
    openFolders.removeString (canonical);
    return items;
}

// Turns an ID back into its file: 1003 gives index 2. The fixed IDs give negative indexes (1000
// gives -1), and these, like IDs past the end, return an empty File.
juce::File TopBar::presetFileFor (int presetId) const
{
    const int index = presetId - firstFileId;
    return juce::isPositiveAndBelow (index, (int) presetFiles.size()) ? presetFiles[(size_t) index] : juce::File();
}

// Records the choice, loads the matching preset and goes back to the former choice if loading
// fails. The box must already show the new entry, because its text becomes the recorded name.
void TopBar::applyPresetSelection (int id)
{
    const int previous = processor.currentPresetId.load();
    // The former ID may no longer be in the list; its text is then empty and the name kept for the
    // slot is used instead.
    const auto previousText = presetBox.getItemText (presetBox.indexOfItemId (previous));
    const auto previousSelection = processor.getPresetSelection();
    const auto previousName = previousSelection.slotName[previousSelection.slotB ? 1 : 0];

    const auto text = presetBox.getText();
    processor.setPresetSelection (id, text.isNotEmpty() ? text : previousName);

    bool loaded = true;
    if (id >= firstFileId)
    {
        const auto file = presetFileFor (id);
        if (file != juce::File())
            loaded = processor.loadPresetFromPath (file, false, true);
    }
    else if (id == factoryDefaultId)
    {
        // This call reports no result, so the factory preset never takes the rollback path below.
        processor.applyFactoryPreset ({});
    }
    else if (id == userDefaultId)
    {
        loaded = processor.loadPresetFromPath (
            LumoraProcessor::getUserPresetDirectory().getChildFile ("User Default.qfpd"), true, true);
    }

    // The box and the processor are put back together, so neither keeps naming a preset that did
    // not load. The box is set silently, as a notification would start another load.
    if (! loaded)
    {
        presetBox.setSelectedId (previous, juce::dontSendNotification);
        processor.setPresetSelection (previous, previousText.isNotEmpty() ? previousText : previousName);
    }
}

//==============================================================================
void TopBar::setActiveEqChannel (int channel)
{
    // Any positive channel counts as 1 and the rest as 0. This choice also sets the direction of
    // the next channel copy.
    activeEqChannel = channel > 0 ? 1 : 0;
    updateCopyLabel();
}

void TopBar::setMonoMode (bool mono)
{
    // With one channel there is no L/R or M/S choice to make; the toggle keeps its position while
    // disabled.
    stereoModeToggle.setEnabled (! mono);
}

void TopBar::syncMeterModeState (bool peak)
{
    meterModeToggle.jumpTo (peak ? 0 : 1);
}

void TopBar::syncHelpBtnState (bool on)
{
    // Set silently, so the button's onClick does not call back into the editor.
    helpButton.setToggleState (on, juce::dontSendNotification);
}

void TopBar::registerHelpTargets (HelpTargetMap& targets)
{
    registerHelpText (targets, bypassButton, "bypass");
    registerHelpText (targets, polarityButton, "polarity");
    registerHelpText (targets, modeToggle, "mode");
    registerHelpText (targets, oversampleButton, "oversample");
    registerHelpText (targets, helpButton, "helpToggle");
    registerHelpText (targets, stereoModeToggle, "msStereoMode");
    registerHelpText (targets, copyChannelButton, "copyLR");
    registerHelpText (targets, abToggle, "presetAB");
    registerHelpText (targets, presetBox, "preset");
    registerHelpText (targets, saveButton, "presetSave");
    registerHelpText (targets, loadButton, "presetLoad");
    registerHelpText (targets, copySlotButton, "copyAB");
    registerHelpText (targets, meterModeToggle, "meterMode");
    registerHelpText (targets, undoButton, "undo");
    registerHelpText (targets, redoButton, "redo");
    registerHelpText (targets, settingsButton, "settings");
}

//==============================================================================
void TopBar::showSlot (bool toB)
{
    // The toggle and the copy caption change together: with B showing, the caption reads "B > A".
    abToggle.slideTo (toB ? 1 : 0);
    copySlotButton.setButtonText (toB ? "B > A" : "A > B");
}

// Brings the preset name up to date after a slot switch and returns at once while the slot is
// unchanged, so it can be called often. The name is not updated in showSlot because that may run
// on the host's thread, and this work touches the combo box and the processor's preset selection.
void TopBar::followSwitchedSlot()
{
    const bool slot = processor.currentSlot.load();
    if (slot == followedSlot)
        return;
    followedSlot = slot;
    showPresetOfSlot (slot);
}

// Looks the slot's preset up by name, since its stored ID may date from an earlier scan. A slot
// with no name falls back to the processor's current ID.
void TopBar::showPresetOfSlot (bool toB)
{
    const auto selection = processor.getPresetSelection();
    const auto& name = selection.slotName[toB ? 1 : 0];
    if (name.isEmpty())
    {
        presetBox.setSelectedId (processor.currentPresetId.load(), juce::dontSendNotification);
        return;
    }

    for (int i = 0; i < presetBox.getNumItems(); ++i)
    {
        if (presetBox.getItemText (i) != name)
            continue;
        const int id = presetBox.getItemId (i);
        presetBox.setSelectedId (id, juce::dontSendNotification);
        // The name was found under another number, so the processor's ID is corrected to match the
        // list.
        if (id != processor.currentPresetId.load())
            processor.setPresetSelection (id, name);
        return;
    }

    // The slot names a preset the list no longer has: no entry and no ID may claim it.
    presetBox.setSelectedId (0, juce::dontSendNotification);
    processor.setPresetSelection (0, {});
}

void TopBar::updateCopyLabel()
{
    // The active channel is the source: channel 1 gives "R>L", or "S>M" in mid/side mode.
    const bool ms = isOn (uiParamValue (processor.apvts, "msStereoMode"));
    const bool fromB = activeEqChannel == 1;
    copyChannelButton.setButtonText (ms ? (fromB ? "S>M" : "M>S") : (fromB ? "R>L" : "L>R"));
}

void TopBar::copyChannels()
{
    // The tree records parameter edits for undo only when it takes their values, up to half a
    // second later: it takes them now, so an edit made just before stays its own undo step, and
    // again after the copy, so that one undo takes back the whole copy and nothing else.
    processor.apvts.copyState();
    processor.undoManager.beginNewTransaction();
    const bool fromB = activeEqChannel == 1;
    for (const auto& [a, b] : kPairs)
    {
        auto* pa = processor.apvts.getParameter (a);
        auto* pb = processor.apvts.getParameter (b);
        // A pair with either side absent is skipped and the others are still copied.
        if (pa == nullptr || pb == nullptr)
            continue;
        auto* source = fromB ? pb : pa;
        auto* destination = fromB ? pa : pb;
        destination->beginChangeGesture();
        // The value is copied in normalised form, which gives the same setting only while both
        // parameters of the pair have the same range.
        destination->setValueNotifyingHost (source->getValue());
        destination->endChangeGesture();
    }
    processor.apvts.copyState();
    processor.undoManager.beginNewTransaction();
}

// With v10Mode on, the caption is plain "Hybrid" and hybridMode is ignored. With it off, 0 gives
// "Hybrid-", 1 gives "Hybrid+" and 2 or more gives "Professional", the one case drawn in red.
void TopBar::refreshModeLabels()
{
    const int h = processor.apvts.getParameter ("hybridMode") != nullptr
                      ? rounded (uiParamValue (processor.apvts, "hybridMode"))
                      : 0;
    const bool v10 = isOn (uiParamValue (processor.apvts, "v10Mode"));
    juce::String label = "Hybrid";
    if (! v10)
        label = h <= 0 ? "Hybrid-" : (h == 1 ? "Hybrid+" : "Professional");
    const bool professional = ! v10 && h >= 2;
    setSegments (modeToggle, { "Standard", label, "" }, kAccent, professional ? kRed : kYellow);
}

// The left segment writes mode 0. The right one writes mode 1, and when that mode was already on,
// the click also steps hybridMode; coming from Standard, it keeps the last hybrid setting.
void TopBar::modeSegmentClicked (int index, int direction)
{
    modeToggle.slideTo (juce::jlimit (0, 1, index));
    if (modeAttachment == nullptr)
        return;

    if (index <= 0)
    {
        modeAttachment->setValueAsCompleteGesture (0.0f);
        return;
    }

    // Read before mode is written: afterwards a first click could not be told from a repeated one.
    const int modeBefore = rounded (uiParamValue (processor.apvts, "mode"));
    const int h = rounded (uiParamValue (processor.apvts, "hybridMode"));
    modeAttachment->setValueAsCompleteGesture (1.0f);
    // The double remainder wraps both ways, because % keeps the sign in C++: 2 with +1 gives 0,
    // and 0 with -1 gives -1 + 3 = 2. With v10Mode on there is nothing to step.
    if (! isOn (uiParamValue (processor.apvts, "v10Mode")) && modeBefore != 0 && hybridModeAttachment != nullptr)
        hybridModeAttachment->setValueAsCompleteGesture ((float) (((h + direction) % 3 + 3) % 3));
}

void TopBar::applyOsAppearance (int index)
{
    static const juce::Colour colours[] { kButton, kYellow, kRed };
    // Index 0, 1 or 2 stands for 1x, 2x or 4x; anything else is shown as 1x.
    const int i = juce::isPositiveAndBelow (index, 3) ? index : 0;
    oversampleButton.setButtonText (i == 1 ? "2x" : (i == 2 ? "4x" : "1x"));
    oversampleButton.setColour (juce::TextButton::buttonColourId, colours[i]);
    oversampleButton.setColour (juce::TextButton::textColourOffId, kText);
}

// Starts from the parameter's value, not from the caption, and wraps in both directions: 4x steps
// up to 1x, and 1x steps down to 4x.
void TopBar::stepOversampling (int direction)
{
    const int current = juce::jlimit (0, 2, rounded (uiParamValue (processor.apvts, "oversample")));
    const int next = ((current + direction) % 3 + 3) % 3;
    if (auto* param = processor.apvts.getParameter ("oversample"))
    {
        param->beginChangeGesture();
        // The host-facing setter takes 0..1, so the index is converted through the parameter's own
        // range.
        param->setValueNotifyingHost (param->convertTo0to1 ((float) next));
        param->endChangeGesture();
    }
    applyOsAppearance (next);
}

//==============================================================================
void TopBar::paint (juce::Graphics& g)
{
    // The colour has full alpha and covers the whole area, as setOpaque in the constructor
    // requires.
    g.fillAll (kBarColour);
    g.setColour (kAccent.withAlpha (0.25f));
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());
}

// Drawn after the children so the icons lie on top of the button faces. Button bounds are relative
// to this bar, so they serve directly as drawing coordinates.
void TopBar::paintOverChildren (juce::Graphics& g)
{
    const auto* window = getTopLevelComponent();
    // The stroke follows the window's width: 1.5 at 1100 pixels, 3 at 2200 and above, and no less
    // than 1.125 in narrow windows.
    const float t = window != nullptr ? 1.5f * juce::jlimit (0.75f, 2.0f, (float) window->getWidth() / 1100.0f) : 1.5f;
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const auto colourOf = [] (const juce::Button& b) { return b.getToggleState() ? juce::Colours::white : kText; };
    const auto centreOf = [] (const juce::Component& c) { return c.getBounds().toFloat().getCentre(); };
    // A button 28 pixels high gets an icon of 14.56; the limits hold it between 10 and 18.
    const auto sizeOf = [] (const juce::Component& c) { return juce::jlimit (10.0f, 18.0f, 0.52f * (float) c.getHeight()); };

    const auto strokeIcon = [&] (const juce::Button& b, const juce::Path& path) {
        g.setColour (colourOf (b));
        g.strokePath (path, stroke);
    };

    {
        const auto c = centreOf (bypassButton);
        const float z = sizeOf (bypassButton);
        juce::Path p;
        // Angles run clockwise from the top in radians, here about 63 to 297 degrees. That leaves
        // a gap of 126 degrees at the top, through which the stem below is drawn.
        p.addCentredArc (c.x, c.y, 0.45f * z, 0.45f * z, 0.0f, 1.0995574f, 5.183628f, true);
        p.startNewSubPath (c.x, c.y - 0.5175f * z);
        p.lineTo (c.x, c.y - 0.09f * z);
        strokeIcon (bypassButton, p);
    }
    {
        const auto c = centreOf (polarityButton);
        const float z = sizeOf (polarityButton);
        juce::Path p;
        p.addEllipse (c.x - 0.42f * z, c.y - 0.42f * z, 0.84f * z, 0.84f * z);
        // 0.29694 is 0.42 times about 0.707, the offset of a 45-degree point on the circle, so the
        // slash ends on the ring.
        p.startNewSubPath (c.x - 0.29694f * z, c.y + 0.29694f * z);
        p.lineTo (c.x + 0.29694f * z, c.y - 0.29694f * z);
        strokeIcon (polarityButton, p);
    }

    // Draws the same open tray for both buttons; the flag decides whether the arrow points down
    // into it (save) or up out of it (load).
    const auto trayAndArrow = [&] (const juce::Button& b, bool down) {
        const auto c = centreOf (b);
        const float z = sizeOf (b);
        const float top = c.y - z / 2.0f, left = c.x - z / 2.0f;
        juce::Path p;
        if (down)
        {
            p.startNewSubPath (c.x, top + 0.1f * z);
            p.lineTo (c.x, top + 0.6f * z);
            p.startNewSubPath (c.x - 0.3f * z, top + 0.3f * z);
            p.lineTo (c.x, top + 0.6f * z);
            p.lineTo (c.x + 0.3f * z, top + 0.3f * z);
        }
        else
        {
            p.startNewSubPath (c.x, top + 0.6f * z);
            p.lineTo (c.x, top + 0.1f * z);
            p.startNewSubPath (c.x - 0.3f * z, top + 0.4f * z);
            p.lineTo (c.x, top + 0.1f * z);
            p.lineTo (c.x + 0.3f * z, top + 0.4f * z);
        }
        p.startNewSubPath (left + 0.15f * z, top + 0.7f * z);
        p.lineTo (left + 0.15f * z, top + 0.95f * z);
        p.lineTo (left + 0.85f * z, top + 0.95f * z);
        p.lineTo (left + 0.85f * z, top + 0.7f * z);
        strokeIcon (b, p);
    };
    trayAndArrow (saveButton, true);
    trayAndArrow (loadButton, false);

    {
        const auto c = centreOf (settingsButton);
        const float z = sizeOf (settingsButton);
        const auto at = [c] (float radius, float degrees) {
            const float a = juce::degreesToRadians (degrees);
            return juce::Point<float> (c.x + radius * std::cos (a), c.y + radius * std::sin (a));
        };
        juce::Path p;
        for (int k = 0; k < 6; ++k)
        {
            // One tooth every 60 degrees, the first starting at the top since y grows downwards.
            // It rises from the inner radius to the outer one at 18 degrees, stays out until 30
            // and is back in at 42; the remaining 18 degrees form the valley before the next
            // tooth.
            const float theta = -90.0f + 60.0f * (float) k;
            const auto a = at (0.312f * z, theta);
            if (k == 0)
                p.startNewSubPath (a);
            else
                p.lineTo (a);
            p.lineTo (at (0.48f * z, theta + 18.0f));
            p.lineTo (at (0.48f * z, theta + 30.0f));
            p.lineTo (at (0.312f * z, theta + 42.0f));
        }
        p.closeSubPath();
        p.addEllipse (c.x - 0.1536f * z, c.y - 0.1536f * z, 0.3072f * z, 0.3072f * z);
        strokeIcon (settingsButton, p);
    }

    for (const auto* b : { &undoButton, &redoButton })
    {
        auto path = juce::Drawable::parseSVGPath (kUndoPath);
        // Flipping x and then moving by 24 keeps the mirrored arrow inside the same box: the tip
        // at x = 3 lands at 21.
        if (b == &redoButton)
            path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (24.0f, 0.0f));
        const float side = juce::jlimit (12.0f, 22.0f, 0.62f * (float) b->getHeight());
        const auto c = centreOf (*b);
        const auto box = juce::Rectangle<float> (side, side).withCentre (c);
        // The full 24-unit box is fitted, not the outline's own bounds, so both arrows keep their
        // scale and their mirrored offsets.
        path.applyTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                 .getTransformToFit (juce::Rectangle<float> (0.0f, 0.0f, 24.0f, 24.0f), box));
        g.setColour (colourOf (*b));
        g.fillPath (path);
    }

    const float helpHeight = juce::jlimit (9.0f, 28.0f, 14.0f * (float) getWidth() / 1100.0f);
    g.setColour (kText);
    g.setFont (playFontFor (*this, helpHeight));
    g.drawText ("?", helpButton.getBounds().toFloat(), juce::Justification::centred, false);
}

void TopBar::resized()
{
    const int W = getWidth();
    // Measures are given for a bar 1100 pixels wide and scaled to the actual width: at 1650, 36
    // becomes 54. Each one is rounded by itself, so positions are sums of whole pixels.
    const auto r = [W] (int q) { return roundHalfEven ((double) q * W / 1100.0); };
    const int M = r (8), g = r (2), Y = r (6), H = r (28), P = r (36), B = r (200), A = r (60), C = r (45), K = r (18),
              R = r (80), D = r (190), Q = r (30), O = r (35), L = r (48), S = r (64), N = r (4);

    // The pitch includes a gap of g on both sides, and callers add the left one to x. At 1100
    // pixels the bypass button starts at 10 and is 32 wide, and the next starts at 46, leaving 4
    // between them.
    const auto place = [&] (juce::Component& c, int x, int pitch) { c.setBounds (x, Y, pitch - 2 * g, H); };
    place (bypassButton, g + M, P);
    place (polarityButton, g + M + P, P);
    place (undoButton, g + 2 * M + 2 * P, P);
    place (redoButton, g + 2 * M + 3 * P, P);
    place (presetBox, g + 3 * M + 4 * P, B);
    place (saveButton, g + 4 * M + 4 * P + B, P);
    place (loadButton, g + 4 * M + 5 * P + B, P);
    place (abToggle, g + 5 * M + 6 * P + B, A);
    place (copySlotButton, g + 5 * M + 6 * P + B + A, C);
    // The left-hand group ends here, including the spacer K: 579 at a width of 1100. The controls
    // further right are placed from the right edge inwards.
    const int E = 5 * M + 6 * P + B + A + C + K;
    place (meterModeToggle, g + E, R);
    place (settingsButton, g + W - M - Q, Q);
    place (helpButton, g + W - M - 2 * Q, Q);
    place (oversampleButton, g + W - M - 2 * Q - O, O);
    const int F = W - M - 2 * Q - O - L - Y;
    place (copyChannelButton, g + F, L);
    place (stereoModeToggle, g + F - Y - S, S);
    // Centres the mode toggle in the space between the meter toggle and the stereo toggle. At
    // 1100, F is 943, so the slack is 943 - 6 - 64 - 190 - 80 - 579 = 24; half of it, 12, goes on
    // each side and x becomes 673. N keeps a minimum gap on the right if rounding or a small width
    // uses up the slack.
    place (modeToggle, (g + F - Y - S) - D - juce::jmax (N, (F - Y - S - D - R - E) / 2), D);

    auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel());
    const float fontHeight = juce::jlimit (9.0f, 28.0f, 14.0f * (float) W / 1100.0f);
    for (auto* t : { &abToggle, &meterModeToggle, &stereoModeToggle, &modeToggle })
    {
        if (laf != nullptr)
            t->typeface = laf->playTypeface;
        t->fontHeight = fontHeight;
    }
}

} // namespace velkon
