// The options menu's close rules through real mouse and keyboard paths: a desktop window on a
// virtual X server, events fed through its peer as the platform would.
#include "UiTestSupport.h"
#include "XServerView.h"

#include "ui/controls/OptionsMenu.h"

#include <gtest/gtest.h>

#include <vector>


using velkon::OptionsMenu;

namespace
{
OptionsMenu::Item item (const juce::String& text, int kind = OptionsMenu::actionItem, int id = 0)
{
    OptionsMenu::Item i;
    i.text = text;
    i.kind = kind;
    i.id = id;
    return i;
}

// A window whose "gear" area opens the menu on mouse-down, as the editor's settings button does.
class Window : public juce::Component
{
public:
    // The menu is filled before the window goes on the desktop. `addToDesktop()` creates the
    // native peer that the tests feed events to, so it must come before any `getPeer()` call.
    Window()
    {
        // The window itself declines the focus, so the focus checks concern the menu alone.
        setWantsKeyboardFocus (false);
        addChildComponent (menu);
        menu.items = { item ("About"), item ("Language", OptionsMenu::sectionItem),
                       item ("Tooltips", OptionsMenu::toggleItem) };
        menu.items[1].children = { item ("English", OptionsMenu::radioItem, 1),
                                   item ("Japanese", OptionsMenu::radioItem, 1) };
        menu.onDismiss = [this] { ++dismissed; };
        setBounds (50, 50, 600, 400);
        addToDesktop (0);
        setVisible (true);
    }

    // Takes the peer away while the menu and the other members still exist, before the base class
    // destructor runs.
    ~Window() override { removeFromDesktop(); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // The menu opens at (20, 40), just under the gear area, and the whole window is the area
        // it must fit in.
        if (gear.contains (e.getPosition()))
            menu.showAt (gear.getX(), gear.getBottom(), getWidth(), getHeight());
    }

    // Sends one whole click: a move with no button, the press, then the release, so the pointer is
    // already over the target when the button goes down. Posted calls are drained at the end, so a
    // test can check the menu straight after it returns.
    void press (juce::Point<int> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        auto* peer = getPeer();
        clock += 300; // far enough apart never to count as double-clicks
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, 0.0f, clock);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), button,
                                juce::MouseInputSource::defaultPressure, 0.0f, clock + 1);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, 0.0f, clock + 2);
        // The menu closes on an outside click or a lost focus through posted calls.
        EXPECT_TRUE (drainPostedCalls());
    }

    void moveTo (juce::Point<int> at)
    {
        // A press ends with an event at `clock + 2`, so a step of 10 keeps the event times rising.
        clock += 10;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, clock);
    }

    juce::Point<int> rowCentre (OptionsMenu& m, int row) const
    {
        // `getLocalPoint` converts from the given menu to the window, so this serves the root and
        // its sub-panel alike. The 13 px is half a row at scale 1, the scale used here.
        return getLocalPoint (&m, juce::Point<int> (40, juce::roundToInt (m.rowTop (row) + 13.0f)));
    }

    juce::Rectangle<int> gear { 20, 10, 30, 30 };
    OptionsMenu menu;
    int dismissed = 0;
    // Event time starts at the present and then moves only through `press` and `moveTo`, so click
    // spacing does not depend on how fast the test runs.
    juce::int64 clock = juce::Time::currentTimeMillis();
};
} // namespace

TEST (OptionsMenuWindow, OpeningClickKeepsItOpenAndTheNextOutsideClickClosesIt)
{
    Window window;
    ASSERT_NE (window.getPeer(), nullptr);
    XServerView server;
    // An X server refuses the input focus to a window that is not viewable yet, so events wait
    // until the window is really on screen.
    ASSERT_TRUE (pumpUntil ([&] { return server.isViewable (window); }));

    // (30, 20) is inside the gear area. The menu opens on the press, so the release of the same
    // click arrives while it is already open.
    window.press ({ 30, 20 });
    EXPECT_TRUE (window.menu.isVisible()) << "the click that opened the menu must not close it";

    // The three rows make the menu 86 px high, from y = 40 to 126, so y = 300 is well below it.
    window.press ({ 500, 300 });
    EXPECT_FALSE (window.menu.isVisible());
    EXPECT_EQ (window.dismissed, 1);
}

TEST (OptionsMenuWindow, ClicksInsideTheChainKeepItOpenAndTheFocusOnTheRoot)
{
    Window window;
    XServerView server;
    ASSERT_TRUE (pumpUntil ([&] { return server.isViewable (window); }));
    window.press ({ 30, 20 });
    ASSERT_TRUE (window.menu.isVisible());
    EXPECT_TRUE (window.menu.hasKeyboardFocus (false)) << "a shown root takes the focus";

    // Hovering the section row is enough to open its panel; no click is needed.
    window.moveTo (window.rowCentre (window.menu, 1));
    auto* sub = window.menu.getSubPanel();
    ASSERT_NE (sub, nullptr);
    ASSERT_TRUE (sub->isVisible());

    // This point is outside the root's own bounds but inside its open panel, so it must not count
    // as an outside click.
    window.press (window.rowCentre (*sub, 1));
    EXPECT_TRUE (window.menu.isVisible());
    EXPECT_TRUE (sub->isVisible());
    EXPECT_TRUE (sub->items[1].checked);
    EXPECT_TRUE (window.menu.items[1].children[1].checked);
    // Passing true also covers the panel's children, while false for the root asks about that
    // component alone.
    EXPECT_FALSE (sub->hasKeyboardFocus (true)) << "a sub-panel never takes the focus";
    EXPECT_TRUE (window.menu.hasKeyboardFocus (false)) << "the root keeps the focus";

    // A toggle ticks in place, so the menu stays open and the dismissal count stays at 0.
    window.press (window.rowCentre (window.menu, 2));
    EXPECT_TRUE (window.menu.isVisible());
    EXPECT_TRUE (window.menu.items[2].checked);
    EXPECT_EQ (window.dismissed, 0);

    // Escape reaches the focused root and closes the chain.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (window.menu.isVisible());
    EXPECT_FALSE (sub->isVisible());
    // Closing root and panel together is reported once, by the root.
    EXPECT_EQ (window.dismissed, 1);
}
