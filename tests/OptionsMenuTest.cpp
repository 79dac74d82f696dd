/*
 * Drives the options menu by calling its mouse, key and focus handlers directly, with no desktop
 * window, and checks its size, scrolling, tick state, closing order, sub-panels and clipped text.
 * The fixture keeps a hidden menu inside a plain parent; a test fills `items`, calls `show()`,
 * then aims events at rows through `rowTop()`. Most expected numbers follow from the menu's layout
 * at scale 1: 26 px a row, 9 px a separator and 4 px of padding above and below. A close caused by
 * lost focus is posted, so its result can be read only after `drainPostedCalls()`.
 */
#include "UiTestSupport.h"

#include "ui/controls/OptionsMenu.h"

#include <gtest/gtest.h>

#include <vector>

using velkon::OptionsMenu;

namespace
{
// For a radio item `id` is the group: picking one clears the others that share its number. Items
// of other kinds leave it at 0 here.
OptionsMenu::Item item (const juce::String& text, int kind = OptionsMenu::actionItem, int id = 0)
{
    OptionsMenu::Item i;
    i.text = text;
    i.kind = kind;
    i.id = id;
    return i;
}

// An editor-sized parent with a hidden menu in it, as the editor keeps its menus.
struct MenuFixture
{
    explicit MenuFixture (int width = 1100, int height = 700)
    {
        parent.setBounds (0, 0, width, height);
        parent.addChildComponent (menu);
    }

    // The parent's current size is passed as the area the menu must fit in, so a test controls
    // clamping and scrolling through the fixture's width and height.
    void show (int x = 0, int y = 0) { menu.showAt (x, y, parent.getWidth(), parent.getHeight()); }

    // Hovers row `row` of `m` (in its own coordinates), as the pointer moving over it.
    static void hover (OptionsMenu& m, int row)
    {
        // Half of a 26 px row, scaled, lands in the row's middle, clear of the borders with its
        // neighbours. The separator is only 9 px tall, so this offset would miss it.
        const float y = m.rowTop (row) + 13.0f * m.scale;
        // The empty modifiers mean no button is held, so the event is a plain hover and not a
        // drag.
        m.mouseMove (uitest::mouseAt (m, { 30.0f, y }, {}));
    }

    static void clickRow (OptionsMenu& m, int row)
    {
        const float y = m.rowTop (row) + 13.0f * m.scale;
        m.mouseDown (uitest::mouseAt (m, { 30.0f, y }));
    }

    // Declared before the menu, so it is destroyed after it and the menu can detach from a parent
    // that still exists.
    juce::Component parent;
    OptionsMenu menu;
};
} // namespace

TEST (OptionsMenu, SizeFollowsRowsSeparatorsAndScale)
{
    struct Case
    {
        const char* name;
        int rows, separators;
        float scale, minWidth;
        int expectedWidth, expectedHeight;
    };
    // Height is 26 per row plus 9 per separator plus 8 of padding, times the scale: 3 x 26 + 9 + 8
    // = 95, and 190 at scale 2. Width falls back to 180 design pixels unless `minWidth` replaces
    // it: 150 x 2 = 300.
    const Case cases[] = {
        { "empty", 0, 0, 1.0f, 0.0f, 180, 8 },
        { "three rows and a separator", 3, 1, 1.0f, 0.0f, 180, 95 },
        { "the same at scale 2", 3, 1, 2.0f, 0.0f, 360, 190 },
        { "design minimum width", 1, 0, 2.0f, 150.0f, 300, 68 },
    };

    for (const auto& c : cases)
    {
        MenuFixture f;
        // Scale and minimum width go in before `show()`, since the bounds are read straight after
        // it with no further layout call.
        f.menu.scale = c.scale;
        f.menu.minWidth = c.minWidth;
        for (int i = 0; i < c.rows; ++i)
            f.menu.items.push_back (item ("Item " + juce::String (i)));
        for (int i = 0; i < c.separators; ++i)
            f.menu.addSeparator();
        f.show (10, 10);
        EXPECT_EQ (f.menu.getWidth(), c.expectedWidth) << c.name;
        EXPECT_EQ (f.menu.getHeight(), c.expectedHeight) << c.name;
        EXPECT_TRUE (f.menu.isVisible()) << c.name;
    }

    MenuFixture f;
    f.menu.items.push_back (item ("A rather long menu entry that cannot fit into the minimum width"));
    const auto font = juce::Font (14.0f);
    // The width can be asked for without showing the menu. The text is measured at 14 px, rounded
    // up to a whole pixel, and 72 px are added for both sides together.
    EXPECT_EQ (f.menu.computePreferredWidth(),
               (int) std::ceil (font.getStringWidthFloat (f.menu.items[0].text)) + 72)
        << "a long text widens the menu by its margins";
}

TEST (OptionsMenu, IsKeptInsideTheParentArea)
{
    MenuFixture f (400, 200);
    for (int i = 0; i < 3; ++i)
        f.menu.items.push_back (item ("Item"));
    // Three rows make a 180 x 86 menu. Opened at (350, 180) in a 400 x 200 parent it would
    // overflow both ways, so it is moved back to x = 400 - 180 = 220 and y = 200 - 86 = 114,
    // keeping its size.
    f.show (350, 180);
    EXPECT_EQ (f.menu.getBounds(), juce::Rectangle<int> (220, 114, 180, 86));
}

TEST (OptionsMenu, TallMenuIsCutToParentAndScrollsByWheelSteps)
{
    MenuFixture f (1100, 300);
    for (int i = 0; i < 20; ++i)
        f.menu.items.push_back (item ("Preset " + juce::String (i)));
    f.show (0, 0);
    EXPECT_EQ (f.menu.getHeight(), 300);
    // The content keeps its full height, 20 x 26 + 8 = 528, while the component is cut to 300. The
    // difference, 228, is the furthest the menu can scroll.
    EXPECT_EQ (f.menu.getContentHeight(), 528.0f);

    auto wheel = [&] (float deltaY)
    {
        f.menu.mouseWheelMove (uitest::mouseAt (f.menu, { 30.0f, 30.0f }, {}), uitest::wheelStep (deltaY));
        return f.menu.getScrollOffset();
    };
    // One wheel step moves three rows, 3 x 26 = 78 px, and a negative delta scrolls towards the
    // end.
    EXPECT_EQ (wheel (-1.0f), 78.0f);
    EXPECT_EQ (wheel (-1.0f), 156.0f);
    // Hit-testing follows the scroll: six rows are scrolled away, row 6 is now the first.
    EXPECT_EQ (f.menu.rowAt (4.0f), 6);
    // At offset 156 the point y = 3 is 159 px into the content, or 155 below the top padding, and
    // 155 / 26 still falls in row 5. One pixel lower gives 156, the first pixel of row 6.
    EXPECT_EQ (f.menu.rowAt (3.0f), 5);
    // A full step would reach 234, so the offset stops at the 228 limit. The step back then starts
    // from 228 and gives 150, with no hidden overshoot to undo first.
    EXPECT_EQ (wheel (-1.0f), 228.0f);
    EXPECT_EQ (wheel (-1.0f), 228.0f) << "never past the end";
    EXPECT_EQ (wheel (1.0f), 150.0f);

    MenuFixture small;
    small.menu.items.push_back (item ("Only"));
    small.show();
    small.menu.mouseWheelMove (uitest::mouseAt (small.menu, { 30.0f, 10.0f }, {}), uitest::wheelStep (-1.0f));
    EXPECT_EQ (small.menu.getScrollOffset(), 0.0f) << "a menu that fits does not scroll";
}

TEST (OptionsMenu, RadioAndToggleChangeInPlaceAndKeepMenuOpen)
{
    MenuFixture f;
    std::vector<juce::String> ran;
    const char* names[] = { "48 kHz", "96 kHz", "English", "Japanese" };
    const int groups[] = { 1, 1, 2, 2 };
    for (int i = 0; i < 4; ++i)
    {
        auto it = item (names[i], OptionsMenu::radioItem, groups[i]);
        // One item in each group starts ticked, so a click in the first group can show that the
        // second is left alone.
        it.checked = i == 0 || i == 2;
        // The name is copied into the lambda, because the action runs long after this loop pass
        // has ended.
        it.action = [&ran, n = juce::String (names[i])] { ran.push_back (n); };
        f.menu.items.push_back (it);
    }
    auto tog = item ("Show tooltips", OptionsMenu::toggleItem);
    tog.action = [&ran] { ran.push_back ("toggle"); };
    f.menu.items.push_back (tog);
    int dismissed = 0;
    f.menu.onDismiss = [&] { ++dismissed; };
    f.show();

    MenuFixture::clickRow (f.menu, 1);
    EXPECT_FALSE (f.menu.items[0].checked);
    EXPECT_TRUE (f.menu.items[1].checked);
    EXPECT_TRUE (f.menu.items[2].checked) << "another group keeps its choice";
    EXPECT_FALSE (f.menu.items[3].checked);

    MenuFixture::clickRow (f.menu, 4);
    EXPECT_TRUE (f.menu.items[4].checked);
    MenuFixture::clickRow (f.menu, 4);
    EXPECT_FALSE (f.menu.items[4].checked);

    // The toggle's action ran on both clicks, when it was ticked and when it was cleared, and the
    // radio action ran once.
    EXPECT_EQ (ran, (std::vector<juce::String> { "96 kHz", "toggle", "toggle" }));
    EXPECT_TRUE (f.menu.isVisible());
    EXPECT_EQ (dismissed, 0);
}

TEST (OptionsMenu, ActionClosesFirstAndInertRowsDoNothing)
{
    MenuFixture f;
    std::vector<juce::String> log;
    auto act = item ("About");
    act.action = [&] { log.push_back (f.menu.isVisible() ? "action while open" : "action after close"); };
    auto disabled = item ("Check for updates");
    disabled.enabled = false;
    disabled.action = [&] { log.push_back ("disabled ran"); };
    f.menu.items = { act, disabled, item ("Window Size", OptionsMenu::sectionItem) };
    f.menu.items[2].children = { item ("100 %") };
    // The separator becomes item 3, because `addSeparator()` appends to the list assigned above.
    f.menu.addSeparator();
    f.menu.onDismiss = [&] { log.push_back ("dismissed"); };
    f.show();

    MenuFixture::clickRow (f.menu, 1);
    MenuFixture::clickRow (f.menu, 2);
    // 4 px below its top is inside the 9 px separator, so the click really lands on it and not on
    // the padding beneath.
    f.menu.mouseDown (uitest::mouseAt (f.menu, { 30.0f, f.menu.rowTop (3) + 4.0f }));
    EXPECT_TRUE (log.empty());
    EXPECT_TRUE (f.menu.isVisible());

    MenuFixture::clickRow (f.menu, 0);
    // The order matters to actions that open something else: the owner hears of the dismissal
    // first, and by the time the action runs the menu is already hidden.
    EXPECT_EQ (log, (std::vector<juce::String> { "dismissed", "action after close" }));
    EXPECT_FALSE (f.menu.isVisible());
}

TEST (OptionsMenu, EscapeAndFocusLossCloseTheRoot)
{
    MenuFixture f;
    f.menu.items = { item ("One"), item ("Two") };
    int dismissed = 0;
    f.menu.onDismiss = [&] { ++dismissed; };

    f.show();
    // Returning false leaves an unused key to JUCE, which offers it to the parent components.
    EXPECT_FALSE (f.menu.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (f.menu.isVisible());
    EXPECT_TRUE (f.menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.menu.isVisible());
    EXPECT_FALSE (f.menu.isTimerRunning());
    EXPECT_EQ (dismissed, 1);

    f.show();
    // The timer belongs to the time a root menu is open: it starts with `showAt()` and has stopped
    // once the menu is closed.
    EXPECT_TRUE (f.menu.isTimerRunning());
    f.menu.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (f.menu.isVisible()) << "the close is posted, not immediate";
    drainPostedCalls();
    EXPECT_FALSE (f.menu.isVisible());
    EXPECT_EQ (dismissed, 2);

    // A posted close for a menu that is gone does nothing.
    {
        MenuFixture gone;
        gone.menu.items = { item ("One") };
        gone.show();
        gone.menu.focusLost (juce::Component::focusChangedDirectly);
    }
    // The fixture was destroyed with its close still queued. Delivering that call here is the
    // check itself, so no expectation follows.
    drainPostedCalls();
}

TEST (OptionsMenu, SubPanelOpensBesideItsRowLeftAtTheEdgeAndNeverTakesFocus)
{
    struct Case
    {
        const char* name;
        int menuX;
        bool expectLeft;
    };
    // The parent is 600 wide and the menu 180. At x = 100 it ends at 280 and leaves 320 px for the
    // panel; at 420 it ends at 600 and leaves none, so the panel has to go left.
    const Case cases[] = { { "room on the right", 100, false }, { "at the right edge", 420, true } };

    for (const auto& c : cases)
    {
        MenuFixture f (600, 400);
        f.menu.items = { item ("About"), item ("Language", OptionsMenu::sectionItem) };
        f.menu.addSeparator();
        f.menu.items[1].children = { item ("English", OptionsMenu::radioItem, 1),
                                     item ("Japanese", OptionsMenu::radioItem, 1), item ("Reset") };
        f.menu.items[1].children[0].checked = true;
        f.show (c.menuX, 50);

        MenuFixture::hover (f.menu, 1);
        auto* sub = f.menu.getSubPanel();
        ASSERT_NE (sub, nullptr) << c.name;
        ASSERT_TRUE (sub->isVisible()) << c.name;
        EXPECT_EQ (f.menu.getOpenSectionIndex(), 1);
        // The panel is a sibling of the menu under the same parent, which lets it lie outside the
        // menu's bounds without being clipped.
        EXPECT_EQ (sub->getParentComponent(), &f.parent);
        EXPECT_FALSE (sub->isRootMenu());
        if (c.expectLeft)
            EXPECT_EQ (sub->getRight(), f.menu.getX()) << c.name;
        else
            EXPECT_EQ (sub->getX(), f.menu.getRight()) << c.name;
        // Both sides are in the parent's coordinates: a component's y plus the row's top inside
        // it.
        EXPECT_EQ ((float) sub->getY() + sub->rowTop (0), (float) f.menu.getY() + f.menu.rowTop (1))
            << c.name << ": its first row lines up with the section row";

        // Losing the focus closes the root, so a panel that took it on a click could shut the
        // chain it belongs to.
        EXPECT_FALSE (sub->getWantsKeyboardFocus()) << c.name;
        EXPECT_FALSE (sub->getMouseClickGrabsKeyboardFocus()) << c.name;
        EXPECT_FALSE (sub->isTimerRunning()) << c.name;

        // A pick in the sub-panel ticks in place and is written back to the owner's section.
        MenuFixture::clickRow (*sub, 1);
        EXPECT_TRUE (sub->isVisible());
        EXPECT_TRUE (f.menu.items[1].children[1].checked);
        EXPECT_FALSE (f.menu.items[1].children[0].checked);

        MenuFixture::hover (f.menu, 0);
        EXPECT_FALSE (sub->isVisible()) << c.name << ": hovering another row closes it";
        // `sub` is still used after the reopening, so the panel object must survive being hidden.
        MenuFixture::hover (f.menu, 1);
        EXPECT_TRUE (sub->items[1].checked) << c.name << ": reopened with the current ticks";

        // An action deep in the chain closes the root.
        MenuFixture::clickRow (*sub, 2);
        EXPECT_FALSE (f.menu.isVisible());
        EXPECT_FALSE (sub->isVisible());
    }
}

TEST (OptionsMenu, LongTextEndsInEllipsisInsideTheRow)
{
    MenuFixture f;
    f.menu.minWidth = 120.0f;
    f.menu.items = { item ("An entry far too long to fit the narrow menu width") };
    f.show();
    const auto img = f.menu.createComponentSnapshot (f.menu.getLocalBounds());
    // The text box ends 12 px before the right edge: the ellipsis reaches towards it, nothing passes it.
    const int w = f.menu.getWidth();
    // Sampled 6 px from the right edge at the row's middle, 4 + 13 = 17, as the plain colour every
    // other pixel is compared with.
    const auto bg = img.getPixelAt (w - 6, 17);
    bool inkPastBox = false, inkInBox = false;
    // Rows 4 to 29 are the single item's 26 px below the top padding. The column at w - 12 is the
    // box's edge and is left out of both scans, so a blended edge pixel counts for neither.
    for (int y = 4; y < 30; ++y)
    {
        for (int x = w - 30; x < w - 12; ++x)
            inkInBox = inkInBox || img.getPixelAt (x, y) != bg;
        for (int x = w - 11; x < w - 3; ++x)
            inkPastBox = inkPastBox || img.getPixelAt (x, y) != bg;
    }
    EXPECT_FALSE (inkPastBox);
    EXPECT_TRUE (inkInBox) << "the ellipsis fills the box up to its end";
}
