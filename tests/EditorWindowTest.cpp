// The editor's real windows: run under Xvfb (xvfb-run -a, from the test command).
#include "EditorTestSupport.h"
#include "XServerView.h"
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
    XServerView server;
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return server.isViewable (window); }));
    ASSERT_TRUE (drainPostedCalls());
    f.tick();
    EXPECT_TRUE (f.processor.fftCaptureOn.load());

    window.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! server.isViewable (window); }));
    ASSERT_TRUE (drainPostedCalls());
    ASSERT_TRUE (f.editor->isHiddenOnScreen());
    f.processor.presetListDirty.store (true);
    f.processor.uiScalePercent.store (150);
    f.tick (3);
    EXPECT_TRUE (f.processor.presetListDirty.load()) << "the preset list was rebuilt while hidden";
    EXPECT_EQ (f.editor->getWidth(), 1100) << "the editor was resized while hidden";
    EXPECT_FALSE (f.processor.fftCaptureOn.load()) << "the analyser kept capturing while hidden";

    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return server.isViewable (window); }));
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

namespace
{
// A host's window around the editor the way a VST3 host embeds one: an opaque wrapper on the
// desktop, the editor inside it scaled by the host's content scale. The editor asks for a size by
// resizing itself and the host resizes its window (its answer to the view, while the view asks,
// the plug-in's wrapper leaves alone). Like one DAW, it keeps the size the editor opened at as its
// window's minimum: asked to shrink from above that size to below it, it grants the size and a
// moment later (a posted call) lays its window and the view out again at that minimum. Once its
// window shows, it lays the view out at 1 x 1 and then at the window's size, as that DAW does.
// Whenever the host sets the view's size, the plug-in's wrapper gives the editor the window's
// pixels in the editor's units rounded up (1787 pixels at 1.5: 1192 units).
class ScaledHost : public juce::Component
{
public:
    ScaledHost (LumoraEditor& e, float scale) : editor (e)
    {
        setOpaque (true);
        editor.setScaleFactor (scale);
        addAndMakeVisible (editor);
        minimum = viewArea();
        // Beside the virtual screen, where the pointer never is: a control under it would be
        // drawn highlighted in one window and not in the other.
        setBounds (minimum.withPosition (4000, 0));
        addToDesktop (0);
        setVisible (true);
        answer ({ 1, 1 });
        answer (minimum);
    }

    ~ScaledHost() override { removeChildComponent (&editor); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component*) override
    {
        if (answering)
            return;
        const auto asked = viewArea();
        const bool shrinksBelowMinimum = getWidth() > minimum.getWidth() && asked.getWidth() < minimum.getWidth();
        setSize (asked.getWidth(), asked.getHeight());
        if (shrinksBelowMinimum)
            answer (minimum);
    }

    // Whether an answer of the host is still on its way.
    bool answersPending() const { return pending > 0; }

private:
    juce::Rectangle<int> viewArea() const
    {
        return getLocalArea (&editor, editor.getLocalBounds().toFloat()).getSmallestIntegerContainer().withZeroOrigin();
    }

    void answer (juce::Rectangle<int> size)
    {
        ++pending;
        juce::Component::SafePointer<ScaledHost> safe (this);
        juce::MessageManager::callAsync ([safe, size] {
            if (safe == nullptr)
                return;
            --safe->pending;
            const juce::ScopedValueSetter<bool> busy (safe->answering, true);
            safe->setSize (size.getWidth(), size.getHeight());
            safe->editor.setBounds (safe->editor.getLocalArea (safe.getComponent(), size).withZeroOrigin());
        });
    }

    LumoraEditor& editor;
    juce::Rectangle<int> minimum;
    bool answering = false;
    int pending = 0;
};

// Chooses a window size from the editor's own settings menu.
void chooseSizeFromMenu (LumoraEditor& editor, int percent)
{
    editor.showSettingsMenu();
    for (const auto& item : editor.settingsMenu.items)
        if (item.text == "Window Size")
            for (const auto& size : item.children)
                if (size.text.getIntValue() == percent)
                {
                    size.action();
                    return;
                }
    ADD_FAILURE() << "no " << percent << " % in the menu";
}

bool settledIn (ScaledHost& host, LumoraEditor& editor)
{
    return pumpUntil ([&] { return ! host.answersPending() && editor.isSettled(); }) && drainPostedCalls()
           && ! host.answersPending() && editor.isSettled();
}
} // namespace

// The editor in a host that scales it by 1.5, sized from its own settings menu through the host's
// resize negotiation: after each visit it shows exactly the pixels of an editor opened at that size
// in a new window of the same host, and the EQ panel's margins show the window's blue faceplate.
TEST (EditorWindow, ScaledHostVisitsSettleOnTheColdOpensPixels)
{
    struct Case
    {
        int opened;
        std::vector<int> visits;
    };
    const Case cases[] { { 100, { 150, 100 } }, { 100, { 150 } }, { 100, { 150, 75 } }, { 100, { 125, 75 } },
                         { 150, { 75 } },       { 75, { 150 } } };
    for (const auto& c : cases)
    {
        Layout opened;
        opened.percent = c.opened;
        EditorFixture visited (opened);
        ScaledHost host (*visited.editor, 1.5f);
        ASSERT_TRUE (settledIn (host, *visited.editor));
        for (const int percent : c.visits)
        {
            chooseSizeFromMenu (*visited.editor, percent);
            ASSERT_TRUE (settledIn (host, *visited.editor)) << percent;
        }
        const int percent = c.visits.back();
        visited.editor->settingsMenu.closeRoot();
        ASSERT_EQ (visited.editor->getWidth(), percent * 11) << "the host's answer was not kept";

        Layout layout;
        layout.percent = percent;
        EditorFixture cold (layout);
        ScaledHost coldHost (*cold.editor, 1.5f);
        ASSERT_TRUE (settledIn (coldHost, *cold.editor));
        ASSERT_EQ (coldHost.getBounds().withZeroOrigin(), host.getBounds().withZeroOrigin()) << percent;
        EXPECT_EQ (visited.editor->getBounds().toString(), cold.editor->getBounds().toString()) << "opened at " << c.opened << ", then " << percent;

        const auto seen = host.createComponentSnapshot (host.getLocalBounds());
        const auto expected = coldHost.createComponentSnapshot (coldHost.getLocalBounds());
        int differing = 0;
        for (int y = 0; y < seen.getHeight(); ++y)
            for (int x = 0; x < seen.getWidth(); ++x)
                differing += seen.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "opened at " << c.opened << ", then " << percent << " %";

        // The EQ panel's left margin, 4 design units in, down the panel: the faceplate, never a
        // copy of the rails, wood or bars.
        const auto eq = visited.editor->eqPanel->getBounds();
        const int x = juce::roundToInt (1.5f * 4.0f * (float) visited.editor->getWidth() / 1100.0f);
        int notBlue = 0;
        for (int y = juce::roundToInt (1.5f * (float) (eq.getY() + 10)); y < juce::roundToInt (1.5f * (float) (eq.getBottom() - 10)); ++y)
        {
            const auto p = seen.getPixelAt (x, y);
            notBlue += p.getBlue() > p.getRed() + 40 && p.getBlue() > p.getGreen() + 30 ? 0 : 1;
        }
        EXPECT_EQ (notBlue, 0) << "the EQ panel's margin at " << percent << " %";
    }
}

// In a host that scales it by 1.5, a size the editor takes itself (a corner drag, say) stands as
// taken, whether or not one unit less would fill the host's window: only a size the window gave,
// rounded up into the editor's units, loses that unit.
TEST (EditorWindow, ScaledHostKeepsTheSizesTheEditorTakes)
{
    EditorFixture f;
    ScaledHost host (*f.editor, 1.5f);
    ASSERT_TRUE (settledIn (host, *f.editor));
    for (const auto size : { juce::Point<int> (1101, 795), juce::Point<int> (1103, 797), juce::Point<int> (1102, 796) })
    {
        f.editor->setSize (size.x, size.y);
        ASSERT_TRUE (settledIn (host, *f.editor));
        EXPECT_EQ (f.editor->getBounds().getBottomRight(), size);
        EXPECT_EQ (host.getBounds().withZeroOrigin(), host.getLocalArea (f.editor.get(), f.editor->getLocalBounds()));
    }
}
