/*
 * Tests the top bar on a live processor: its layout, preset list, slot and channel copies, toggles
 * and undo. BarFixture builds both on an emptied preset folder; a test then clicks, runs a menu
 * action or writes a parameter, and compares the control, the parameter and the processor's preset
 * selection. Two delays shape the order of calls. A slot switch is finished by deferred work, so
 * tests settle or pump messages before they rely on it. The parameter tree takes new values later
 * than the parameters do, so copyState or a wait comes before an undo.
 */
#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "ProcessorTestUtils.h"

#include "processor/PluginProcessor.h"
#include "ui/editor/TopBar.h"

#include <gtest/gtest.h>

#include <thread>

using velkon::LumoraProcessor;
using velkon::OptionsMenu;
using velkon::TopBar;

namespace
{
using R = juce::Rectangle<int>;

// A top bar inside a stand-in window of the bar's width, over a fresh processor whose preset
// folder holds what the test writes.
struct BarFixture
{
    // The folder is emptied before the processor and the bar exist, so neither meets presets of an
    // earlier test. The warning callback is replaced before the bar is built, so messages land in
    // the list instead of on the screen.
    explicit BarFixture (int width = 1100)
    {
        presetFolder().deleteRecursively();
        presetFolder().createDirectory();
        processor = std::make_unique<LumoraProcessor>();
        processor->showWarningBox = [this] (const juce::String&, const juce::String& text) { warnings.add (text); };
        bar = std::make_unique<TopBar> (*processor);
        window.addAndMakeVisible (*bar);
        setWidth (width);
    }

    // The bar leaves the window before it is destroyed, and goes before the processor it was built
    // on. The folder is removed last, when neither is left to use it.
    ~BarFixture()
    {
        window.removeAllChildren();
        bar.reset();
        processor.reset();
        presetFolder().deleteRecursively();
    }

    static juce::File presetFolder() { return LumoraProcessor::getUserPresetDirectory(); }

    // A preset file holding `text`, or the processor's current sound.
    juce::File writePreset (const juce::String& relativePath, const juce::String& text = {}) const
    {
        // The parent folder is created too, so a path such as "Vocals/Lead.qfpd" makes its own
        // sub-folder. With no text given, the file holds the parameters as they stand now, so a
        // test sets them before it calls this.
        const auto file = presetFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text.isNotEmpty() ? text : processor->apvts.copyState().createXml()->toString());
        return file;
    }

    // The bar keeps the proportions of the 1100 x 40 design: a width of 1650 gives a height of 60.
    void setWidth (int width)
    {
        window.setSize (width, 60);
        bar->setBounds (0, 0, width, juce::roundToInt (40.0 * width / 1100.0));
    }

    float param (const char* id) const
    {
        auto* p = processor->apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // Notifies listeners as a host's automation does, so the bar's controls are expected to
    // follow.
    void setParam (const char* id, float value)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // A click on segment `index` of a two-segment toggle.
    static void clickSegment (SlideToggle& toggle, int index, juce::ModifierKeys mods = uitest::leftButton)
    {
        // Aims at the middle of the chosen half, at 0.25 or 0.75 of the width: x is 19 or 57 on a
        // toggle 76 wide. Pressing is enough, no release is sent.
        const juce::Point<float> at ((float) toggle.getWidth() * (0.25f + 0.5f * (float) index), 5.0f);
        toggle.mouseDown (uitest::mouseAt (toggle, at, mods, at));
    }

    static void click (juce::Component& c, juce::ModifierKeys mods = uitest::leftButton)
    {
        uitest::click (c, c.getLocalBounds().getCentre().toFloat(), mods);
    }

    juce::Component window;
    std::unique_ptr<LumoraProcessor> processor;
    std::unique_ptr<TopBar> bar;
    juce::StringArray warnings;
};

// Listed from left to right as they stand in the bar, so the indices in a failed overlap check
// tell which neighbours met.
std::vector<juce::Component*> controlsOf (TopBar& bar)
{
    return { &bar.bypassButton,   &bar.polarityButton,   &bar.undoButton,      &bar.redoButton,
             &bar.presetBox,      &bar.saveButton,       &bar.loadButton,      &bar.abToggle,
             &bar.copySlotButton, &bar.meterModeToggle,  &bar.modeToggle,      &bar.stereoModeToggle,
             &bar.copyChannelButton, &bar.oversampleButton, &bar.helpButton,   &bar.settingsButton };
}

// Pairs each text with its ID, so a comparison catches wrong numbering as well as wrong order.
std::vector<std::pair<juce::String, int>> boxEntries (const juce::ComboBox& box)
{
    std::vector<std::pair<juce::String, int>> entries;
    for (int i = 0; i < box.getNumItems(); ++i)
        entries.emplace_back (box.getItemText (i), box.getItemId (i));
    return entries;
}
} // namespace

TEST (TopBar, LayoutFollowsTheDesignGridAndNeverOverlaps)
{
    BarFixture f;
    auto& b = *f.bar;
    const struct
    {
        juce::Component* control;
        R expected;
    } cases[] = {
        { &b.bypassButton, { 10, 6, 32, 28 } },      { &b.polarityButton, { 46, 6, 32, 28 } },
        { &b.undoButton, { 90, 6, 32, 28 } },        { &b.redoButton, { 126, 6, 32, 28 } },
        { &b.presetBox, { 170, 6, 196, 28 } },       { &b.saveButton, { 378, 6, 32, 28 } },
        { &b.loadButton, { 414, 6, 32, 28 } },       { &b.abToggle, { 458, 6, 56, 28 } },
        { &b.copySlotButton, { 518, 6, 41, 28 } },   { &b.meterModeToggle, { 581, 6, 76, 28 } },
        { &b.modeToggle, { 673, 6, 186, 28 } },      { &b.stereoModeToggle, { 875, 6, 60, 28 } },
        { &b.copyChannelButton, { 945, 6, 44, 28 } }, { &b.oversampleButton, { 999, 6, 31, 28 } },
        { &b.helpButton, { 1034, 6, 26, 28 } },      { &b.settingsButton, { 1064, 6, 26, 28 } },
    };
    // At a width of 1100 the scale is 1, so the bounds are the design numbers themselves.
    for (const auto& c : cases)
        EXPECT_EQ (c.control->getBounds(), c.expected) << c.control->getName();

    // The scale is now 1.5: 10 becomes 15, 170 becomes 255 and the preset box's width of 196
    // becomes 294.
    f.setWidth (1650);
    EXPECT_EQ (b.bypassButton.getX(), 15) << "each quantity is rounded before the sum";
    EXPECT_EQ (b.presetBox.getX(), 255);
    EXPECT_EQ (b.presetBox.getWidth(), 294);

    // Rounding can push two neighbours together at one width and not at the next, so each whole
    // width from 0.75 to 2 times the design is tried. The asserts stop at the first bad width
    // rather than report the rest.
    for (int width = 825; width <= 2200; ++width)
    {
        f.setWidth (width);
        const auto controls = controlsOf (b);
        for (size_t i = 0; i < controls.size(); ++i)
        {
            ASSERT_GT (controls[i]->getWidth(), 0) << "width " << width;
            ASSERT_LE (controls[i]->getRight(), width) << "width " << width;
            // Starting at i + 1 compares each pair once, 120 pairs for the 16 controls.
            for (size_t j = i + 1; j < controls.size(); ++j)
                ASSERT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds()))
                    << "width " << width << ": controls " << i << " and " << j;
        }
    }
}

TEST (TopBar, PresetListScansSubFoldersAsSectionsAndSkipsTheDefaults)
{
    BarFixture f;
    f.writePreset ("Warm.qfpd");
    f.writePreset ("bright.qfpd");
    // Matches the User Default entry whatever its case, so it must not be listed a second time
    // among the files.
    f.writePreset ("user default.qfpd");
    f.writePreset ("Vocals/Lead.qfpd");
    // An empty sub-folder must not leave an empty section in the menu.
    BarFixture::presetFolder().getChildFile ("Old").createDirectory();
    // A link back to the preset folder inside a sub-folder would make the scan endless.
    ASSERT_TRUE (BarFixture::presetFolder().createSymbolicLink (BarFixture::presetFolder().getChildFile ("Vocals/Loop"),
                                                                true));
    // The bar was built before these files were written, so the scan has to be asked for.
    f.bar->rebuildPresetList();

    // The defaults have the fixed IDs 1000 and 1, and files count up from 1001 in list order.
    // Sub-folders come before loose files, and case is ignored in sorting: a plain comparison
    // would put "Warm" before "bright".
    const std::vector<std::pair<juce::String, int>> expected {
        { "User Default", 1000 }, { "Factory Default", 1 }, { "Vocals/Lead", 1001 }, { "bright", 1002 }, { "Warm", 1003 },
    };
    EXPECT_EQ (boxEntries (f.bar->presetBox), expected);
    // Going back from ID to file must follow the same numbering, or choosing an entry would load
    // another preset.
    EXPECT_EQ (f.bar->presetFileFor (1001), BarFixture::presetFolder().getChildFile ("Vocals/Lead.qfpd"));
    EXPECT_EQ (f.bar->presetFileFor (1003), BarFixture::presetFolder().getChildFile ("Warm.qfpd"));

    // The box is a flat list with "Vocals/Lead" as one text, while the menu nests "Lead" in a
    // section. That makes six items: two defaults, a separator, the section and two loose files.
    const auto& items = f.bar->presetMenuItems;
    ASSERT_EQ (items.size(), 6u);
    EXPECT_EQ (items[0].text, "User Default");
    EXPECT_EQ (items[1].text, "Factory Default");
    EXPECT_EQ (items[2].kind, OptionsMenu::separatorItem);
    EXPECT_EQ (items[3].kind, OptionsMenu::sectionItem);
    EXPECT_EQ (items[3].text, "Vocals");
    ASSERT_EQ (items[3].children.size(), 1u) << "the link back to the top folder adds nothing";
    EXPECT_EQ (items[3].children[0].text, "Lead");
    EXPECT_EQ (items[3].children[0].id, 1001);
    EXPECT_EQ (items[4].text, "bright");
    EXPECT_EQ (items[5].text, "Warm");
    EXPECT_EQ (items[5].id, 1003);
}

TEST (TopBar, MissingPresetFolderLeavesTheTwoDefaults)
{
    BarFixture f;
    BarFixture::presetFolder().deleteRecursively();
    f.bar->rebuildPresetList();
    EXPECT_EQ (boxEntries (f.bar->presetBox),
               (std::vector<std::pair<juce::String, int>> { { "User Default", 1000 }, { "Factory Default", 1 } }));
    // With no files there is no separator either, so the menu holds just the defaults.
    EXPECT_EQ (f.bar->presetMenuItems.size(), 2u);
}

TEST (TopBar, RebuiltListKeepsTheSelectedNameOrClearsSelectionAndId)
{
    BarFixture f;
    f.writePreset ("Lead.qfpd");
    // The menu now holds the two defaults, a separator and then "Lead" at index 3, with ID 1001.
    f.bar->rebuildPresetList();

    // Choosing "Lead" (1001) from the menu, then saving "Bass", which sorts before it.
    f.bar->presetMenuItems[3].action();
    ASSERT_EQ (f.processor->currentPresetId.load(), 1001);
    // "Bass" takes over ID 1001 and pushes "Lead" to 1002, so a selection kept by number would now
    // show the wrong preset. The name is what has to survive.
    f.writePreset ("Bass.qfpd");
    f.bar->rebuildPresetList();
    EXPECT_EQ (f.bar->presetBox.getText(), "Lead");
    EXPECT_EQ (f.processor->currentPresetId.load(), 1002) << "the ID follows the new numbering";
    // Index 0 is slot A, the live one. Its stored ID must be renumbered along with the current ID,
    // since the selection is kept for each slot.
    auto selection = f.processor->getPresetSelection();
    EXPECT_EQ (selection.slotId[0], 1002);
    EXPECT_EQ (selection.slotName[0], "Lead");

    // "Lead" vanishes: its old ID now names nothing (or another file), so both go together.
    BarFixture::presetFolder().getChildFile ("Lead.qfpd").deleteFile();
    f.bar->rebuildPresetList();
    EXPECT_EQ (f.bar->presetBox.getSelectedId(), 0);
    EXPECT_EQ (f.processor->currentPresetId.load(), 0);
    selection = f.processor->getPresetSelection();
    EXPECT_EQ (selection.slotId[0], 0);
    EXPECT_TRUE (selection.slotName[0].isEmpty());
}

TEST (TopBar, SlotNamingAVanishedPresetClaimsNoId)
{
    BarFixture f;
    f.writePreset ("Lead.qfpd");
    f.writePreset ("Pad.qfpd");
    // A restored state names "Gone" for the live slot while its old ID would now name "Pad".
    f.processor->setPresetSelection (1002, "Gone");
    // A new bar scans the folder, where "Lead" is 1001 and "Pad" is 1002, and looks for the slot's
    // name. Finding no "Gone", it clears the ID rather than show "Pad".
    TopBar reopened (*f.processor);
    EXPECT_EQ (reopened.presetBox.getSelectedId(), 0);
    EXPECT_EQ (f.processor->currentPresetId.load(), 0);

    // The same ID with the matching name is accepted, so it was the name that ruled out the first
    // selection.
    f.processor->setPresetSelection (1002, "Pad");
    TopBar again (*f.processor);
    EXPECT_EQ (again.presetBox.getText(), "Pad");
    EXPECT_EQ (f.processor->currentPresetId.load(), 1002);
}

TEST (TopBar, PresetSelectionLoadsAndAFailedLoadRevertsIt)
{
    BarFixture f;
    // "Good" is written while the drive is at 10, and the drive is then moved to 77, so a load
    // shows up as a return to 10. "Broken" sorts first and takes 1001, which leaves 1002 for
    // "Good".
    f.setParam ("driveMic", 10.0f);
    f.writePreset ("Good.qfpd");
    f.writePreset ("Broken.qfpd", "not a preset");
    f.bar->rebuildPresetList();
    f.setParam ("driveMic", 77.0f);

    // Looks through the top level of the menu and leaves as soon as an item has run, so FAIL is
    // reached when no text matches.
    const auto selectFromMenu = [&f] (const juce::String& text) {
        for (auto& item : f.bar->presetMenuItems)
            if (item.text == text)
                return item.action();
        FAIL() << text;
    };

    selectFromMenu ("Good");
    EXPECT_EQ (f.bar->presetBox.getText(), "Good");
    EXPECT_EQ (f.processor->currentPresetId.load(), 1002);
    EXPECT_NEAR (f.param ("driveMic"), 10.0f, 1e-3f);

    // The text cannot be read as a preset, so the load fails after the entry was chosen. The box,
    // the current ID and the slot's stored name must all return to "Good", or the bar would name a
    // sound that is not loaded.
    selectFromMenu ("Broken");
    EXPECT_EQ (f.warnings.size(), 1) << "the processor reports the failure";
    EXPECT_EQ (f.bar->presetBox.getText(), "Good");
    EXPECT_EQ (f.processor->currentPresetId.load(), 1002);
    const auto selection = f.processor->getPresetSelection();
    EXPECT_EQ (selection.slotId[0], 1002);
    EXPECT_EQ (selection.slotName[0], "Good");

    // Moves the drive off its default first; otherwise a factory preset that loaded nothing would
    // pass too.
    f.setParam ("driveMic", 55.0f);
    selectFromMenu ("Factory Default");
    EXPECT_EQ (f.processor->currentPresetId.load(), 1);
    EXPECT_NEAR (f.param ("driveMic"), 0.0f, 1e-3f) << "the factory preset returns parameters to their defaults";
}

TEST (TopBar, SlotSwitchAndCopyFollowTheLiveSlot)
{
    BarFixture f;
    auto& b = *f.bar;
    EXPECT_EQ (b.copySlotButton.getButtonText(), "A > B");

    f.setParam ("driveMic", 30.0f);
    // The press lands on the left half, slot A, which is already live, and still moves to B: a
    // click flips the slot wherever it falls.
    b.abToggle.mouseDown (uitest::mouseAt (b.abToggle, { 5.0f, 5.0f }));
    EXPECT_EQ (b.abToggle.targetPosition, 1);
    EXPECT_EQ (b.copySlotButton.getButtonText(), "B > A");
    EXPECT_GT (f.param ("presetAB"), 0.5f) << "the click writes the slot parameter";
    // The parameter changes at once but the slot does so in deferred work. Without settling here,
    // the drive value of 60 below could go into slot A.
    ASSERT_TRUE (lumora_test::settle (*f.processor));
    EXPECT_TRUE (f.processor->currentSlot.load()) << "the processor's work switched";

    // Slot A was left at 30 and B now has 60. After the copy and the return to A the drive reads
    // 60; without the copy it would read 30.
    f.setParam ("driveMic", 60.0f);
    BarFixture::click (b.copySlotButton);
    f.setParam ("presetAB", 0.0f); // host automation back to A
    ASSERT_TRUE (lumora_test::settle (*f.processor));
    EXPECT_FALSE (f.processor->currentSlot.load());
    EXPECT_EQ (b.copySlotButton.getButtonText(), "A > B");
    EXPECT_NEAR (f.param ("driveMic"), 60.0f, 1e-3f) << "B was copied onto A";
}

// The slot set from another thread (host automation) is switched by the processor's deferred work,
// as every change of the slot is: the toggle follows the parameter, the preset box the slot once the
// processor is in it.
TEST (TopBar, PresetBoxShowsASlotOnceTheProcessorSwitchedToIt)
{
    BarFixture f;
    auto& b = *f.bar;
    f.writePreset ("Warm.qfpd");
    b.rebuildPresetList();
    // As in the test above, runs the first top-level item with this text.
    const auto select = [&b] (const juce::String& text) {
        for (auto& item : b.presetMenuItems)
            if (item.text == text)
                return item.action();
        FAIL() << text;
    };
    // Slot A is given "Warm" and slot B "Factory Default", so the box's text tells which slot it
    // shows.
    select ("Warm");
    b.abToggle.mouseDown (uitest::mouseAt (b.abToggle, { 5.0f, 5.0f }));
    ASSERT_TRUE (lumora_test::settle (*f.processor));
    b.followSwitchedSlot();
    ASSERT_TRUE (f.processor->currentSlot.load());
    select ("Factory Default");

    // The write comes from a second thread, as automation may. Joining it makes sure the value is
    // set, yet no messages have run since, so the processor is still in slot B.
    std::thread automation ([&f] { f.setParam ("presetAB", 0.0f); });
    automation.join();
    b.followSwitchedSlot();
    EXPECT_EQ (b.presetBox.getText(), "Factory Default") << "slot B is still the live one";
    // Running messages lets the deferred switch happen. The box is then told to follow, and must
    // bring back the name stored for slot A.
    ASSERT_TRUE (pumpUntil ([&f] { return ! f.processor->currentSlot.load(); }));
    b.followSwitchedSlot();
    EXPECT_EQ (b.presetBox.getText(), "Warm");
    ASSERT_TRUE (pumpUntil ([&b] { return b.abToggle.targetPosition == 0; }));
    EXPECT_EQ (b.copySlotButton.getButtonText(), "A > B");
}

TEST (TopBar, ChannelCopyIsOneUndoStepInTheLabelledDirection)
{
    BarFixture f;
    auto& b = *f.bar;
    f.setParam ("stereoLink", 1.0f);
    EXPECT_FALSE (b.copyChannelButton.isEnabled()) << "linked channels have nothing to copy";

    // The active channel is the source of the copy and the stereo mode picks the letters: channel
    // 1 in mid/side mode gives "S>M".
    const struct
    {
        float ms;
        int channel;
        const char* label;
    } labels[] = { { 0.0f, 0, "L>R" }, { 0.0f, 1, "R>L" }, { 1.0f, 0, "M>S" }, { 1.0f, 1, "S>M" } };
    for (const auto& c : labels)
    {
        f.setParam ("msStereoMode", c.ms);
        b.setActiveEqChannel (c.channel);
        EXPECT_EQ (b.copyChannelButton.getButtonText(), c.label);
    }

    // The label loop ended on channel 1, so the copy below goes from the second parameter of each
    // pair to the first.
    f.setParam ("stereoLink", 0.0f);
    ASSERT_TRUE (b.copyChannelButton.isEnabled());
    auto& tree = f.processor->apvts;
    std::vector<float> before, source;
    for (const auto& [a, bId] : TopBar::kPairs)
    {
        // Inside the loop b is the pair's second parameter and hides the bar. It is set to 1 - a /
        // 2 - 0.1, so a first value of 0.5 gives 0.65 and the copy has something to change. The
        // source is read back afterwards, because a stepped parameter can settle on a nearby
        // value.
        auto* b = tree.getParameter (bId);
        b->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, 1.0f - tree.getParameter (a)->getValue() * 0.5f - 0.1f));
        before.push_back (tree.getParameter (a)->getValue());
        source.push_back (b->getValue());
    }
    tree.copyState(); // the tree takes the values; the copy must open its own undo step

    BarFixture::click (b.copyChannelButton);
    for (const auto& [a, bId] : TopBar::kPairs)
        EXPECT_FLOAT_EQ (tree.getParameter (a)->getValue(), tree.getParameter (bId)->getValue()) << a;

    // Hands the copied values to the tree, so that the undo has them to take back.
    tree.copyState();
    ASSERT_TRUE (f.processor->undoManager.undo());
    size_t i = 0;
    // A single undo must restore each first parameter, which shows the copy was one step. The
    // second ones must keep the values set before the click, which shows that the preparation was
    // not drawn into that step.
    for (const auto& [a, bId] : TopBar::kPairs)
    {
        EXPECT_FLOAT_EQ (tree.getParameter (a)->getValue(), before[i]) << a << " after one undo";
        EXPECT_FLOAT_EQ (tree.getParameter (bId)->getValue(), source[i]) << bId << ": the undo takes back the copy only";
        ++i;
    }
}

// The tree records parameter edits for undo only when it next takes their values (up to half a
// second later): an edit made just before a copy must still be its own undo step, and one undo
// must take back all that the copy changed, nothing more.
TEST (TopBar, AnEditJustBeforeAChannelCopyStaysUndoable)
{
    struct Case
    {
        const char* edited;
        float afterOneUndo[2], afterTwoUndos[2];   // hmfGain, hmfGainB
    };
    // With hmfGain edited to -5, the copy brings hmfGainB to -5; one undo returns it to 0 and a
    // second undoes the edit. With hmfGainB edited instead, the copy overwrites its -5 with 0, so
    // the first undo must bring the -5 back.
    for (const auto& c : { Case { "hmfGain", { -5.0f, 0.0f }, { 0.0f, 0.0f } },
                           Case { "hmfGainB", { 0.0f, -5.0f }, { 0.0f, 0.0f } } })
    {
        BarFixture f;
        auto& undo = f.processor->undoManager;
        // Unlinking enables the copy button. The tree takes that change before the history is
        // cleared, so the edit and the copy are the steps left to undo.
        f.setParam ("stereoLink", 0.0f);
        f.processor->apvts.copyState();
        undo.clearUndoHistory();

        // The user's edit, as a knob makes it: its own transaction and gesture.
        auto* edited = f.processor->apvts.getParameter (c.edited);
        undo.beginNewTransaction();
        edited->beginChangeGesture();
        edited->setValueNotifyingHost (edited->convertTo0to1 (-5.0f));
        edited->endChangeGesture();

        BarFixture::click (f.bar->copyChannelButton);   // L>R, before the tree has seen the edit
        ASSERT_FLOAT_EQ (f.param ("hmfGainB"), f.param ("hmfGain")) << c.edited;
        // Whatever the tree had not taken by now, its timer takes before the undos.
        const auto treeHolds = [&f] (const char* id) {
            // The value object reads the tree's property while param reads the parameter itself,
            // so they agree once the tree has caught up.
            return (float) f.processor->apvts.getParameterAsValue (id).getValue() == f.param (id);
        };
        ASSERT_TRUE (pumpUntil ([&] { return treeHolds ("hmfGain") && treeHolds ("hmfGainB"); })) << c.edited;

        ASSERT_TRUE (undo.undo()) << c.edited;
        EXPECT_FLOAT_EQ (f.param ("hmfGain"), c.afterOneUndo[0]) << c.edited << ", one undo";
        EXPECT_FLOAT_EQ (f.param ("hmfGainB"), c.afterOneUndo[1]) << c.edited << ", one undo";
        ASSERT_TRUE (undo.undo()) << c.edited;
        EXPECT_FLOAT_EQ (f.param ("hmfGain"), c.afterTwoUndos[0]) << c.edited << ", two undos";
        EXPECT_FLOAT_EQ (f.param ("hmfGainB"), c.afterTwoUndos[1]) << c.edited << ", two undos";
    }
}

TEST (TopBar, ModeSegmentCyclesTheHybridSubMode)
{
    BarFixture f;
    auto& mode = f.bar->modeToggle;
    f.setParam ("hybridMode", 1.0f);
    // A sub-mode of 0 is "Hybrid-", 1 is "Hybrid+" and 2 is "Professional". The label shows it
    // even before the segment is selected.
    EXPECT_EQ (mode.labels[1], "Hybrid+");

    // Selecting the segment and cycling it are separate: this click turns the mode on, and later
    // clicks on the active segment change the sub-mode.
    BarFixture::clickSegment (mode, 1);
    EXPECT_EQ (f.param ("mode"), 1.0f);
    EXPECT_EQ (f.param ("hybridMode"), 1.0f) << "the first click keeps the remembered sub-mode";

    // From 1, left clicks go up to 2 and wrap to 0. A right click goes back from 0 to 2, and a
    // left click with ctrl does the same from 2 to 1.
    const struct
    {
        juce::ModifierKeys mods;
        float hybrid;
        const char* label;
        juce::uint32 colour;
    } steps[] = {
        { uitest::leftButton, 2.0f, "Professional", 0xffda2c35 },
        { uitest::leftButton, 0.0f, "Hybrid-", 0xfff6d516 },
        { uitest::rightButton, 2.0f, "Professional", 0xffda2c35 },
        { uitest::ctrlLeftButton, 1.0f, "Hybrid+", 0xfff6d516 },
    };
    for (const auto& s : steps)
    {
        BarFixture::clickSegment (mode, 1, s.mods);
        EXPECT_EQ (f.param ("hybridMode"), s.hybrid);
        EXPECT_EQ (mode.labels[1], s.label);
        EXPECT_EQ (mode.segmentColours[1].getARGB(), s.colour);
    }

    BarFixture::clickSegment (mode, 0);
    EXPECT_EQ (f.param ("mode"), 0.0f);
    EXPECT_EQ (mode.targetPosition, 0);

    // Two clicks are needed, as the first merely selects the segment again and the second is the
    // one that would cycle. The sub-mode stays at the 1 left by the last step.
    f.setParam ("v10Mode", 1.0f);
    EXPECT_EQ (mode.labels[1], "Hybrid");
    BarFixture::clickSegment (mode, 1);
    BarFixture::clickSegment (mode, 1);
    EXPECT_EQ (f.param ("mode"), 1.0f);
    EXPECT_EQ (f.param ("hybridMode"), 1.0f) << "in v1.0 mode clicks never change the sub-mode";
}

TEST (TopBar, OversamplingCyclesBothWaysWithItsColours)
{
    BarFixture f;
    auto& os = f.bar->oversampleButton;
    // Starting at 1x, the right click wraps backwards to 4x and the next left click wraps forwards
    // to 1x, so both ends of the cycle are crossed.
    const struct
    {
        juce::ModifierKeys mods;
        const char* text;
        juce::uint32 colour;
        float value;
    } steps[] = {
        { uitest::rightButton, "4x", 0xffda2c35, 2.0f },  { uitest::leftButton, "1x", 0xff5565ce, 0.0f },
        { uitest::leftButton, "2x", 0xfff6d516, 1.0f },   { uitest::leftButton, "4x", 0xffda2c35, 2.0f },
        { uitest::ctrlLeftButton, "2x", 0xfff6d516, 1.0f },
    };
    for (const auto& s : steps)
    {
        BarFixture::click (os, s.mods);
        EXPECT_EQ (os.getButtonText(), s.text);
        EXPECT_EQ (os.findColour (juce::TextButton::buttonColourId).getARGB(), s.colour);
        EXPECT_EQ (f.param ("oversample"), s.value);
    }
    // No click is involved: the button must also follow a parameter written from outside.
    f.setParam ("oversample", 0.0f);
    EXPECT_EQ (os.getButtonText(), "1x") << "a host change reaches the button";
}

TEST (TopBar, TogglesReportAndFollowTheirState)
{
    BarFixture f;
    auto& b = *f.bar;
    std::vector<bool> meterModes;
    b.onMeterModeChanged = [&meterModes] (bool peak) { meterModes.push_back (peak); };
    // Both clicks hit the same segment, yet they report peak first and then the other mode, so the
    // place of the click does not matter.
    BarFixture::clickSegment (b.meterModeToggle, 0);
    BarFixture::clickSegment (b.meterModeToggle, 0);
    EXPECT_EQ (meterModes, (std::vector<bool> { true, false })) << "each click switches to the other mode";

    // Peak is the left segment, position 0. The count stays at 2 because a sync must not call
    // back: that would return to the editor what it had just set.
    b.syncMeterModeState (true);
    EXPECT_EQ (b.meterModeToggle.position, 0.0f) << "the editor's sync jumps without sliding";
    EXPECT_EQ (meterModes.size(), 2u);

    f.setParam ("msStereoMode", 0.0f);
    BarFixture::clickSegment (b.stereoModeToggle, 1);
    EXPECT_EQ (f.param ("msStereoMode"), 1.0f);
    // With one channel there is no stereo mode to choose, so the toggle is disabled.
    b.setMonoMode (true);
    EXPECT_FALSE (b.stereoModeToggle.isEnabled());

    BarFixture::click (b.bypassButton);
    EXPECT_EQ (f.param ("bypass"), 1.0f);
    BarFixture::click (b.polarityButton);
    EXPECT_EQ (f.param ("polarity"), 1.0f);
}

TEST (TopBar, ButtonsReachTheEditorAndTheUndoManager)
{
    // Help mode belongs to the editor, so a whole editor is used here instead of the bar in a bare
    // window.
    editortest::EditorFixture f;
    auto& bar = *f.editor->topBar;
    BarFixture::click (bar.helpButton);
    EXPECT_TRUE (f.editor->isHelpMode());
    // The editor's state is mirrored in a processor flag, and both must change with the click.
    EXPECT_TRUE (f.processor.uiHelpMode.load());
    BarFixture::click (bar.helpButton);
    EXPECT_FALSE (f.editor->isHelpMode());

    auto* drive = f.processor.apvts.getParameter ("driveMic");
    // The first copyState lets the tree take pending changes before the new transaction opens. The
    // second, after the edit, puts the drive value into that transaction, so the undo button has
    // exactly this edit to take back and redo can return it to 0.4.
    f.processor.apvts.copyState();
    f.processor.undoManager.beginNewTransaction();
    drive->setValueNotifyingHost (0.4f);
    f.processor.apvts.copyState();
    BarFixture::click (bar.undoButton);
    EXPECT_FLOAT_EQ (drive->getValue(), drive->getDefaultValue());
    BarFixture::click (bar.redoButton);
    EXPECT_FLOAT_EQ (drive->getValue(), 0.4f);
}
