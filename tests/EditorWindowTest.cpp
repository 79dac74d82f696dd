// The editor's real windows: run under Xvfb (xvfb-run -a, from the test command).
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;

TEST (EditorWindow, AboutBoxIsModalAndEscapeClosesIt)
{
    EditorFixture f;
    f.editor->showSettingsMenu();
    auto& menu = f.editor->settingsMenu;
    int about = 0;
    while (menu.items[(size_t) about].text != "About")
        ++about;
    menu.mouseDown (uitest::mouseAt (menu, { 30.0f, menu.rowTop (about) + 13.0f }));
    EXPECT_FALSE (f.editor->settingsMenu.isVisible());

    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "VELKON Lumora");
    EXPECT_EQ (&box->getLookAndFeel(), f.editor->lookAndFeel.get());
    EXPECT_EQ (f.editor->lookAndFeel.use_count(), 2) << "the open box shares the look-and-feel";

    static_cast<juce::Component*> (box)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    uitest::runPostedCalls();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (f.editor->lookAndFeel.use_count(), 1);
}
