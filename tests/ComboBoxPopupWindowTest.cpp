/*
 * Checks where a combo box's list appears: as a child inside the window that holds the box, or as
 * a desktop window of its own. `openPopup` builds a real window, counts desktop components and
 * window children before and after opening, and returns the differences in `Opened`. The test runs
 * it under the custom look, then under the framework's, so the same counts must give opposite
 * answers.
 */
#include "ProcessScenario.h"
#include "XServerView.h"
#include "ui/controls/CustomLookAndFeel.h"

#include <gtest/gtest.h>


namespace
{
struct Opened
{
    int newDesktopWindows, newChildren;
    bool insideWindow;
};

// Opens a combo box's pop-up in a real window drawn by `lookAndFeel`.
Opened openPopup (juce::LookAndFeel& lookAndFeel)
{
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    window.setSize (600, 400);
    juce::ComboBox box;
    box.addItemList ({ "Mic", "Line" }, 1);
    window.addAndMakeVisible (box);
    box.setBounds (20, 20, 160, 26);
    window.addToDesktop (0);
    window.setVisible (true);
    // Should it never show or the pop-up never open, the counts below tell.
    XServerView server;
    // Waits until the X server shows the window and runs the posted calls, so that late set-up
    // work does not change the counts taken next.
    pumpUntil ([&] { return server.isViewable (window); });
    drainPostedCalls();

    auto& desktop = juce::Desktop::getInstance();
    const int desktopBefore = desktop.getNumComponents();
    const int childrenBefore = window.getNumChildComponents();

    box.showPopup();
    pumpUntil ([&] { return desktop.getNumComponents() != desktopBefore
                            || window.getNumChildComponents() != childrenBefore; });

    Opened result { desktop.getNumComponents() - desktopBefore, window.getNumChildComponents() - childrenBefore,
                    false };
    if (result.newChildren == 1)
    {
        // The child count before opening is the index of the first new child: with only the box in
        // the window it is 1.
        auto* menu = window.getChildComponent (childrenBefore);
        result.insideWindow = menu->isVisible() && window.getLocalBounds().contains (menu->getBounds());
    }

    juce::PopupMenu::dismissAllActiveMenus();
    // The pop-up must have gone before the window is taken apart, so both counts have to return to
    // where they began.
    pumpUntil ([&] { return desktop.getNumComponents() == desktopBefore
                            && window.getNumChildComponents() == childrenBefore; });
    window.removeFromDesktop();
    window.removeAllChildren();
    // The window keeps only a pointer to the look, which belongs to the caller, so it is cleared
    // before the window dies.
    window.setLookAndFeel (nullptr);
    return result;
}
} // namespace

TEST (ComboBoxPopupWindow, OpensInsideThePlugInWindowInsteadOfOnTheDesktop)
{
    velkon::CustomLookAndFeel custom;
    const auto inside = openPopup (custom);
    EXPECT_EQ (inside.newDesktopWindows, 0);
    EXPECT_EQ (inside.newChildren, 1);
    EXPECT_TRUE (inside.insideWindow);

    // The framework's own look opens a desktop window: the counts above can tell the two apart.
    juce::LookAndFeel_V4 plain;
    const auto onDesktop = openPopup (plain);
    EXPECT_EQ (onDesktop.newDesktopWindows, 1);
    EXPECT_EQ (onDesktop.newChildren, 0);
}
