// The editor's real windows: run under Xvfb (xvfb-run -a, from the test command).
#include "EditorTestSupport.h"
#include "ProcessScenario.h"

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
    drainPostedCalls();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (f.editor->lookAndFeel.use_count(), 1);
}

// A host hides the plug-in's window: the editor's poll then reads, rebuilds and starts nothing
// (the preset list stays marked, the scale asked for is not applied, the analyser's capture stops),
// and catches up on its first tick once the window shows again.
TEST (EditorWindow, HiddenWindowPollsNothingAndCatchesUpWhenShown)
{
    Layout curveShown;
    curveShown.curve = true;
    EditorFixture f (curveShown);
    juce::DocumentWindow window ("VELKON Lumora", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (f.editor.get(), true);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&f] { return f.editor->isShowing(); }));
    ASSERT_TRUE (drainPostedCalls());
    f.tick();
    EXPECT_TRUE (f.processor.fftCaptureOn.load());

    window.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&f] { return f.editor->isHiddenOnScreen(); }));
    ASSERT_TRUE (drainPostedCalls());
    f.processor.presetListDirty.store (true);
    f.processor.uiScalePercent.store (150);
    f.tick (3);
    EXPECT_TRUE (f.processor.presetListDirty.load()) << "the preset list was rebuilt while hidden";
    EXPECT_EQ (f.editor->getWidth(), 1100) << "the editor was resized while hidden";
    EXPECT_FALSE (f.processor.fftCaptureOn.load()) << "the analyser kept capturing while hidden";

    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&f] { return f.editor->isShowing(); }));
    ASSERT_TRUE (drainPostedCalls());
    f.tick();
    EXPECT_FALSE (f.processor.presetListDirty.load());
    EXPECT_EQ (f.editor->getWidth(), 1650);
    EXPECT_TRUE (f.processor.fftCaptureOn.load());

    window.setVisible (false);
    window.clearContentComponent();
    EXPECT_TRUE (drainPostedCalls());
}
