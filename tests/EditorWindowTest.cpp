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

// A corner drag in a window: each new width is prepared away from the message thread (its paint
// shows the parts covered by the last settled frame; the chrome layer is not painted there), and
// once the drag stops the editor settles on exactly the pixels an editor of that size paints
// when everything is made at once, out of a window: no stand-in, stale knob frame or stretched
// meter left behind. Then once more back to a size it showed before.
TEST (EditorWindow, CornerDragSettlesOnThePixelsOfItsLastSize)
{
    const auto framed = [] (juce::DocumentWindow& window, LumoraEditor& editor) {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (&editor, true);
    };
    EditorFixture shown;
    juce::DocumentWindow window ("VELKON Lumora", juce::Colours::black, 0, true);
    framed (window, *shown.editor);
    window.setVisible (true);
    EXPECT_FALSE (shown.editor->isSettled()) << "a first showing prepares its parts first";
    ASSERT_TRUE (pumpUntil ([&] { return shown.editor->isSettled(); }));

    const std::vector<std::vector<int>> drags { { 990, 1155, 880, 1210, 935 }, { 1045, 1100 } };
    for (const auto& widths : drags)
    {
        for (const int width : widths)
        {
            const int renders = shown.editor->getChromeRenders();
            shown.editor->setSize (width, (int) std::nearbyint (width * 794.0 / 1100.0));
            EXPECT_FALSE (shown.editor->isSettled()) << width;
            shown.editor->createComponentSnapshot (shown.editor->getLocalBounds());
            EXPECT_EQ (shown.editor->getChromeRenders(), renders) << "chrome painted on the message thread at " << width;
            drainPostedCalls();
        }
        ASSERT_TRUE (pumpUntil ([&] { return shown.editor->isSettled(); }));

        EditorFixture reference;
        juce::DocumentWindow offScreen ("VELKON Lumora", juce::Colours::black, 0, false);
        framed (offScreen, *reference.editor);
        reference.editor->setSize (shown.editor->getWidth(), shown.editor->getHeight());
        ASSERT_EQ (offScreen.getLocalArea (reference.editor.get(), reference.editor->getLocalBounds()),
                   window.getLocalArea (shown.editor.get(), shown.editor->getLocalBounds()));

        const auto bounds = shown.editor->getLocalBounds();
        const auto settled = shown.editor->createComponentSnapshot (bounds);
        const auto expected = reference.editor->createComponentSnapshot (bounds);
        int differing = 0;
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
                differing += settled.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "at " << bounds.getWidth() << " x " << bounds.getHeight();
        offScreen.clearContentComponent();
    }

    window.setVisible (false);
    window.clearContentComponent();
    EXPECT_TRUE (drainPostedCalls());
}
