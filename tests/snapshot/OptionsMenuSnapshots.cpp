// Snapshot entries of the options menu: every item kind, a hovered row, a sub-panel open to either
// side (beside its row, or pushed up where the window ends), a scrolled tall menu and a text cut
// by an ellipsis.
#include "SnapshotEntries.h"

#include "ui/controls/OptionsMenu.h"

namespace velkon::snapshot
{
namespace
{
using Item = OptionsMenu::Item;

// Fields not passed here keep the defaults of Item; a caller changes them on the returned copy, as
// settingsItems does with enabled.
Item makeItem (const juce::String& text, int kind = OptionsMenu::actionItem, bool checked = false, int id = 0)
{
    Item item;
    item.text = text;
    item.kind = kind;
    item.checked = checked;
    item.id = id;
    return item;
}

// A settings menu with one item of every kind, checked and not, enabled and not.
std::vector<Item> settingsItems()
{
    // The entries below address rows by index, separators included: 1 is the update notice, 3 is
    // Edit While Bypassed and 8 is Window Size. Inserting an item means renumbering the hover rows
    // in addOptionsMenuSnapshots.
    std::vector<Item> items;
    items.push_back (makeItem ("About VELKON Lumora"));
    auto update = makeItem ("Update available: 1.4.0");
    update.enabled = false;
    items.push_back (update);
    items.push_back (makeItem ({}, OptionsMenu::separatorItem));
    items.push_back (makeItem ("Edit While Bypassed", OptionsMenu::toggleItem, true));
    items.push_back (makeItem ("x3 Buttons: Range Only", OptionsMenu::toggleItem, false));
    items.push_back (makeItem ({}, OptionsMenu::separatorItem));
    items.push_back (makeItem ("Help: English", OptionsMenu::radioItem, true, 1));
    items.push_back (makeItem ("Help: Japanese", OptionsMenu::radioItem, false, 1));
    auto size = makeItem ("Window Size", OptionsMenu::sectionItem);
    // The text is wrapped in a juce::String so that == compares characters; two plain char
    // pointers would compare addresses. Only the 100 % row comes out checked.
    for (const char* s : { "75 %", "100 %", "125 %", "150 %", "200 %" })
        size.children.push_back (makeItem (s, OptionsMenu::radioItem, juce::String (s) == "100 %", 2));
    items.push_back (size);
    items.push_back (makeItem ("Factory Default", OptionsMenu::actionItem, true));
    return items;
}

class MenuScene : public juce::Component
{
public:
    // Filled by position in the addMenu calls, so the order of the members matters.
    struct Setup
    {
        juce::Point<int> at;      // menu position in design units
        // Row to rest the pointer on, or -1 for none.
        int hoverRow = -1;
        int wheelSteps = 0;
        // Handed to the menu as it is, without the scaling that the position gets.
        float minWidth = 0.0f;
        std::vector<Item> items;
    };

    MenuScene (Stage& stage, Setup s) : setup (std::move (s)), scale (stage.scale())
    {
        menu.typeface = stage.lookAndFeel().playTypeface;
        // Added without being made visible; the menu is shown by showAt in resized, once the scene
        // has a size.
        addChildComponent (menu);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff4e5dbd)); }

    // The whole state is built here because showAt needs the scene's width and height. Scale,
    // width and items go in before the menu is shown, and the pointer events follow, as they use
    // the menu's height and row positions.
    void resized() override
    {
        menu.scale = scale;
        menu.minWidth = setup.minWidth;
        menu.items = setup.items;
        menu.showAt (juce::roundToInt ((float) setup.at.x * scale), juce::roundToInt ((float) setup.at.y * scale),
                     getWidth(), getHeight());

        juce::MouseWheelDetails wheel {};
        // A negative delta scrolls towards the end of the list.
        wheel.deltaY = -1.0f;
        for (int i = 0; i < setup.wheelSteps; ++i)
            menu.mouseWheelMove (pointerAt (menu.getHeight() / 2.0f), wheel);
        // Hovering comes after the wheel so that the pointer goes to where the row lies once
        // scrolled. The 13 design units move it from the row's top edge into the row.
        if (setup.hoverRow >= 0)
            menu.mouseMove (pointerAt (menu.rowTop (setup.hoverRow) + 13.0f * scale));
    }

private:
    // Builds an event in the menu's own coordinates with no click and no drag. x is scaled here,
    // while y must arrive in pixels already, which is why the callers pass values that are scaled
    // or measured from the menu.
    juce::MouseEvent pointerAt (float y)
    {
        const juce::Point<float> p (30.0f * scale, y);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {},
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &menu, &menu, now,
                                 p, now, 0, false);
    }

    Setup setup;
    float scale;
    OptionsMenu menu;
};

// The callback holds its own copy of the setup and hands a fresh one to each scene, so an entry
// can be rendered many times, at different scales, from the same start.
void addMenu (Registry& registry, const juce::String& name, juce::Point<int> designSize, MenuScene::Setup setup)
{
    registry.add ("optionsMenu." + name, designSize,
                  [setup] (Stage& stage) { return std::make_unique<MenuScene> (stage, setup); });
}
} // namespace

void addOptionsMenuSnapshots (Registry& registry)
{
    const auto items = settingsItems();
    addMenu (registry, "allKinds", { 240, 250 }, { { 10, 10 }, -1, 0, 0.0f, items });
    addMenu (registry, "hover", { 240, 250 }, { { 10, 10 }, 3, 0, 0.0f, items });
    addMenu (registry, "hoverDisabled", { 240, 250 }, { { 10, 10 }, 1, 0, 0.0f, items });
    addMenu (registry, "subPanel", { 400, 330 }, { { 10, 10 }, 8, 0, 0.0f, items });
    // Starting at x 210 in a scene 400 wide leaves 190 design units to the right edge, against 390
    // in the entry above, which forces the sub-panel to the other side.
    addMenu (registry, "subPanelLeft", { 400, 250 }, { { 210, 10 }, 8, 0, 0.0f, items });

    std::vector<Item> presets;
    // Numbers are padded to two digits, and the checked item is Preset 04, at row 3.
    for (int i = 1; i <= 20; ++i)
        presets.push_back (makeItem ("Preset " + juce::String (i).paddedLeft ('0', 2), OptionsMenu::actionItem,
                                     i == 4));
    // Two wheel steps come first, then the pointer rests on row 8, Preset 09.
    addMenu (registry, "scrolled", { 240, 200 }, { { 10, 0 }, 8, 2, 0.0f, presets });

    std::vector<Item> longText { makeItem ("Vocal Chain - Warm Broadcast Compression (Alternate Take)"),
                                 makeItem ("Drums Bus", OptionsMenu::actionItem, true) };
    // From x 10 the scene has 170 design units left, too few for the first text, so it has to be
    // cut.
    addMenu (registry, "longText", { 180, 80 }, { { 10, 10 }, -1, 0, 150.0f, longText });
}

} // namespace velkon::snapshot
