/*
 * Opens the editor's settings and preset menus, clicks rows through synthetic mouse events and
 * checks the effect on editor, processor and menu ticks. Rows are found by their label or index,
 * and sub-panels open by hovering their section. Showing a menu builds its entries from the
 * current state, so a test that wants to see new ticks shows it again. A window size choice closes
 * the menu and reopens it from a posted call, which drainPostedCalls has to run first.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;
using velkon::OptionsMenu;

namespace
{
// Searches one level only, not the children of sections, and compares the whole label. A missing
// label gives -1, so callers that index with the result need the exact text.
int rowOf (const OptionsMenu& menu, const juce::String& text)
{
    for (int i = 0; i < (int) menu.items.size(); ++i)
        if (menu.items[(size_t) i].text == text)
            return i;
    return -1;
}

juce::Point<float> rowCentre (const OptionsMenu& menu, int row)
{
    // rowTop already includes the menu's scale; only the 13 design pixels down to the middle of
    // the row still need it.
    return { 30.0f, menu.rowTop (row) + 13.0f * menu.scale };
}

void hoverRow (OptionsMenu& menu, int row)
{
    menu.mouseMove (uitest::mouseAt (menu, rowCentre (menu, row), {}));
}

void clickRow (OptionsMenu& menu, int row)
{
    // The press alone triggers a row; no release is sent.
    menu.mouseDown (uitest::mouseAt (menu, rowCentre (menu, row)));
}

// Opens the section `title` of the settings menu and returns its sub-panel.
OptionsMenu& openSection (OptionsMenu& menu, const juce::String& title)
{
    // Hovering is what opens the sub-panel, so it must come before getSubPanel. Use the returned
    // reference only while the section stays open.
    hoverRow (menu, rowOf (menu, title));
    return *menu.getSubPanel();
}
} // namespace

TEST (EditorMenus, SettingsMenuHangsFromTheGear)
{
    struct Case
    {
        bool update;
        int height;
        const char* first;
    };
    // A pending update adds an entry at the top and 35 pixels of height.
    for (const auto& c : { Case { false, 191, "About" }, Case { true, 226, "Update Available: v1.4.0" } })
    {
        EditorFixture f;
        f.processor.updateAvailable = c.update;
        f.processor.latestVersion = "1.4.0";
        f.editor->showSettingsMenu();
        auto& menu = f.editor->settingsMenu;
        ASSERT_TRUE (menu.isVisible());
        EXPECT_EQ (menu.getHeight(), c.height);
        EXPECT_EQ (menu.items.front().text, c.first);
        // The gear sits inside the top bar, so its bounds are converted to the editor's
        // coordinates, the ones the menu uses.
        const auto gear = boundsIn (*f.editor, f.editor->topBar->settingsButton);
        EXPECT_EQ (menu.getRight(), gear.getRight());
        EXPECT_EQ (menu.getY(), gear.getBottom() + 2);
    }
}

TEST (EditorMenus, UpdateEntryOpensTheOfferedAddress)
{
    EditorFixture f;
    juce::StringArray opened;
    // Records the address in place of opening a browser. It captures a local by reference, which
    // must outlast the clicks below.
    f.editor->openUrl = [&opened] (const juce::URL& url) { opened.add (url.toString (false)); };
    f.processor.updateAvailable = true;
    f.processor.latestVersion = "1.4.0";
    f.processor.updateUrl = "https://example.invalid/lumora";
    f.editor->showSettingsMenu();
    clickRow (f.editor->settingsMenu, 0);
    EXPECT_FALSE (f.editor->settingsMenu.isVisible()) << "the action closes the menu first";
    EXPECT_EQ (opened, juce::StringArray ("https://example.invalid/lumora"));

    // The menu still offers the update, since only the address was emptied; the count of 1 is left
    // from the first click.
    f.processor.updateUrl = {};
    f.editor->showSettingsMenu();
    clickRow (f.editor->settingsMenu, 0);
    EXPECT_EQ (opened.size(), 1) << "an empty address opens nothing";
}

TEST (EditorMenus, ChoosingAWindowSizeResizesAndReopensTheMenu)
{
    struct Case
    {
        int row, percent, w, h;
    };
    // Each case starts from 110 %, so each choice is a real resize. 794 x 1.25 is 992.5 and gives
    // 992 while 595.5 gives 596: halves go to the even number.
    for (const auto& c : { Case { 4, 125, 1375, 992 }, Case { 0, 75, 825, 596 }, Case { 2, 100, 1100, 794 } })
    {
        EditorFixture f ({ 110, false, true });
        f.editor->showSettingsMenu();
        auto& sizes = openSection (f.editor->settingsMenu, "Window Size");
        clickRow (sizes, c.row);
        EXPECT_EQ (f.editor->getWidth(), c.w);
        EXPECT_EQ (f.editor->getHeight(), c.h);
        EXPECT_EQ (f.processor.uiScalePercent.load(), c.percent);
        EXPECT_FALSE (f.editor->settingsMenu.isVisible()) << "the resize closes the menu";

        // The menu reopens from a posted call, after the resize and the closing are over. `sizes`
        // belongs to the closed menu and is not used from here on.
        drainPostedCalls();
        auto& menu = f.editor->settingsMenu;
        ASSERT_TRUE (menu.isVisible()) << c.percent;
        // The scale comes from the actual width: 1375 / 1100 is 1.25.
        EXPECT_FLOAT_EQ (menu.scale, (float) c.w / 1100.0f);
        const auto& reopened = menu.items[(size_t) rowOf (menu, "Window Size")].children;
        for (int i = 0; i < (int) reopened.size(); ++i)
            EXPECT_EQ (reopened[(size_t) i].checked, i == c.row) << c.percent << "% row " << i;
    }
}

TEST (EditorMenus, SwitchesAndLanguageChangeInPlace)
{
    EditorFixture f;
    auto& menu = f.editor->settingsMenu;
    auto* x3 = f.processor.apvts.getParameter ("x3RangeOnly");
    ASSERT_NE (x3, nullptr);
    const float first = x3->getValue();

    f.editor->showSettingsMenu();
    clickRow (menu, rowOf (menu, "x3 Buttons: Range Only"));
    EXPECT_NE (x3->getValue(), first);
    // The second click must work from the value the first one left, not from one remembered when
    // the menu opened.
    clickRow (menu, rowOf (menu, "x3 Buttons: Range Only"));
    EXPECT_EQ (x3->getValue(), first) << "twice in one visit returns to the first value";
    EXPECT_TRUE (menu.isVisible());

    clickRow (menu, rowOf (menu, "Edit While Bypassed"));
    EXPECT_TRUE (f.processor.editWhileBypassed.load());

    auto* v10 = f.processor.apvts.getParameter ("v10Mode");
    ASSERT_NE (v10, nullptr);
    // The parameter is a switch in the 0 to 1 range, so 0.5 divides off from on.
    const bool v10Before = v10->getValue() > 0.5f;
    clickRow (menu, rowOf (menu, "v1.0 Mode"));
    EXPECT_NE (v10->getValue() > 0.5f, v10Before);

    auto& language = openSection (menu, "Language");
    clickRow (language, 1);
    EXPECT_TRUE (f.processor.uiLanguageJa.load());
    EXPECT_TRUE (f.editor->isLanguageJa());
    EXPECT_TRUE (menu.isVisible());

    // Shows the menu again so that its ticks are rebuilt from the states changed above.
    f.editor->showSettingsMenu();
    const auto& reopened = menu.items[(size_t) rowOf (menu, "Language")].children;
    EXPECT_FALSE (reopened[0].checked);
    EXPECT_TRUE (reopened[1].checked);
    EXPECT_TRUE (menu.items[(size_t) rowOf (menu, "Edit While Bypassed")].checked);
}

TEST (EditorMenus, PresetMenuTicksTheCurrentPresetAndStaysInTheWindow)
{
    using Item = OptionsMenu::Item;
    const auto make = [] (const char* text, int id, int kind = OptionsMenu::actionItem) {
        Item i;
        i.text = text;
        i.id = id;
        i.kind = kind;
        return i;
    };
    // The section itself has id 0, the value that also stands for no selection in the second call
    // below.
    std::vector<Item> items { make ("User Default", 1000), make ("Factory Default", 1),
                              make ("Drums", 0, OptionsMenu::sectionItem) };
    items[2].children = { make ("Kick", 1001), make ("Snare", 1002) };

    velkon::markPresetSelection (items, 1002);
    EXPECT_FALSE (items[0].checked);
    EXPECT_TRUE (items[2].children[1].checked) << "a preset inside a section is ticked";
    // Marking also has to remove the tick the previous call set.
    velkon::markPresetSelection (items, 0);
    EXPECT_FALSE (items[2].children[1].checked) << "an id of 0 ticks nothing";

    EditorFixture f;
    f.processor.currentPresetId.store (1);
    f.editor->showPresetMenu();
    auto& menu = f.editor->presetMenu;
    ASSERT_TRUE (menu.isVisible());
    const auto box = boundsIn (*f.editor, f.editor->topBar->presetBox);
    EXPECT_EQ (menu.getX(), box.getX());
    EXPECT_EQ (menu.getY(), box.getBottom() + 2);
    EXPECT_GE (menu.getWidth(), box.getWidth());
    EXPECT_TRUE (menu.items[(size_t) rowOf (menu, "Factory Default")].checked);

    // The box now runs from 1000 to 1196, past the window's right edge at 1100. A menu of the same
    // width fits only if it starts at 904 and not under the box's left edge.
    f.editor->topBar->presetBox.setBounds (1000, 6, 196, 28);
    f.editor->showPresetMenu();
    EXPECT_EQ (menu.getWidth(), 196);
    EXPECT_EQ (menu.getRight(), f.editor->getWidth()) << "a wide menu is shifted left to the window's edge";
}

TEST (EditorMenus, PresetListWaitsWhileThePresetMenuIsOpen)
{
    EditorFixture f;
    f.editor->showPresetMenu();
    f.processor.presetListDirty.store (true);
    // The poll clears the flag when it takes the new list over. While the menu is open it must
    // leave the flag set, so the change is kept for the first tick after closing.
    f.tick();
    EXPECT_TRUE (f.processor.presetListDirty.load());
    f.editor->presetMenu.closeRoot();
    f.tick();
    EXPECT_FALSE (f.processor.presetListDirty.load());
}

TEST (EditorMenus, AboutTextIsTheProductsOwn)
{
    // Compared as one string, blank lines included. The version and build number are part of it,
    // so this expectation has to move with them.
    EXPECT_EQ (LumoraEditor::aboutText(),
               "Version 1.3.1  (build 1083)\n\n"
               "Analog EQ Modeling Plugin\n"
               "Powered by Original Hybrid Analog Modeling System\n\n"
               "Independently developed. Not affiliated with or endorsed by any hardware manufacturer.\n\n"
               "Quillfen");
}

// Some hosts keep their window's size when the editor asks for a smaller one, and give the editor
// that size back. The editor then takes the host's size, the menu ticks the size in force, and
// the poll never asks again.
TEST (EditorMenus, AHostThatRefusesASizeLeavesTheMenuTickingTheSizeInForce)
{
    // Stands in for the plug-in window of such a host: every size the editor asks for is
    // answered with the window's own.
    struct RefusingHost : juce::Component
    {
        void childBoundsChanged (juce::Component* child) override
        {
            // Setting the child's bounds below calls this method again. The nested call finds the
            // bounds equal and stops, but it is counted as well.
            ++requests;
            if (child != nullptr && child->getBounds() != getLocalBounds())
                child->setBounds (getLocalBounds());
        }
        int requests = 0;
    };

    EditorFixture f;
    RefusingHost host;
    host.setSize (1100, 794);
    host.addAndMakeVisible (*f.editor);
    f.editor->setBounds (host.getLocalBounds());
    // Adding and placing the editor may already have been counted; only requests from the menu
    // onwards matter.
    host.requests = 0;

    f.editor->showSettingsMenu();
    auto& sizes = openSection (f.editor->settingsMenu, "Window Size");
    clickRow (sizes, 0);   // 75 %
    drainPostedCalls();
    EXPECT_EQ (f.editor->getBounds(), host.getLocalBounds());
    // The editor asked for 75 % and got 1100 x 794 back, so the stored percentage must follow the
    // size it really has.
    EXPECT_EQ (f.processor.uiScalePercent.load(), 100);

    auto& menu = f.editor->settingsMenu;
    ASSERT_TRUE (menu.isVisible());
    const auto& entries = menu.items[(size_t) rowOf (menu, "Window Size")].children;
    for (int i = 0; i < (int) entries.size(); ++i)
        EXPECT_EQ (entries[(size_t) i].checked, entries[(size_t) i].text.startsWith ("100%")) << entries[(size_t) i].text;

    // Taken after the refused request. If the poll compared the window with the chosen 75 %, the
    // 30 ticks would raise the count.
    const int requests = host.requests;
    f.tick (30);
    EXPECT_EQ (host.requests, requests) << "the poll does not ask again";
    // Takes the editor out of the host, which is destroyed before the fixture that owns the
    // editor.
    host.removeChildComponent (f.editor.get());
}
