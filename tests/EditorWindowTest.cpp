// The editor's real windows: run under Xvfb (xvfb-run -a, from the test command).
#include "EditorTestSupport.h"
#include "HeldWorkers.h"
#include "XServerView.h"
#include "ProcessScenario.h"
#include "ui/controls/KnobComponent.h"
#include "ui/controls/KnobFrames.h"
#include "ui/editor/EditorCover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>


using namespace editortest;

namespace
{
// A bare window (no title bar) whose whole content is the editor, as a host shows it.
void frame (juce::DocumentWindow& window, LumoraEditor& editor)
{
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (&editor, true);
}

// The editor with its curve shown, framed in a window not yet on screen, and the X server's own
// view of that window.
struct FramedEditor
{
    FramedEditor() { frame (window, *f.editor); }

    static Layout curveShown()
    {
        Layout layout;
        layout.curve = true;
        return layout;
    }

    EditorFixture f { curveShown() };
    juce::DocumentWindow window { "VELKON Lumora", juce::Colours::black, 0, true };
    XServerView server;
};
} // namespace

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
    FramedEditor framed;
    auto& f = framed.f;
    auto& window = framed.window;
    auto& server = framed.server;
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

// JUCE's window paints nothing while the X server has not yet taken its last image, then all that
// was asked for meanwhile at once; a busy server (a window scaled by 2) kept it waiting long enough
// that the parts shown one per message were painted together, in one message. While the window
// cannot paint, settling shows no more than one part; once it paints again, settling ends.
TEST (EditorWindow, SettlingShowsOnePartAtATimeWhileTheWindowCannotPaint)
{
    FramedEditor framed;
    auto& f = framed.f;
    auto& window = framed.window;
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return framed.server.isViewable (window) && f.editor->isSettled(); }));

    const auto partsCovered = [&] {
        int covered = 0;
        for (auto* child : f.editor->getChildren())
            if (dynamic_cast<velkon::EditorCover*> (child) != nullptr && child->isVisible())
                ++covered;
        return covered;
    };
    f.editor->setSize (1320, 1001);
    const int parts = partsCovered();
    ASSERT_GE (parts, 4);
    ASSERT_TRUE (XServerView::holdPaintsOf (window));
    ASSERT_TRUE (pumpUntil ([&] { return partsCovered() < parts; })) << "no part shown";
    const int steps = f.editor->getSettleSteps();
    ASSERT_TRUE (pumpUntil ([&] { return f.editor->getSettleSteps() >= steps + 10; }));
    EXPECT_EQ (partsCovered(), parts - 1) << "parts shown while the window could not paint them";
    EXPECT_FALSE (f.editor->isSettled());

    XServerView::letPaintsOf (window);
    ASSERT_TRUE (pumpUntil ([&] { return f.editor->isSettled(); }));
    EXPECT_EQ (partsCovered(), 0);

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
    EditorFixture shown;
    juce::DocumentWindow window ("VELKON Lumora", juce::Colours::black, 0, true);
    frame (window, *shown.editor);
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
        frame (offScreen, *reference.editor);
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
// resizing itself and the host resizes its window: at once (its answer to the view, while the view
// asks, the plug-in's wrapper leaves alone) or, answering late, a few messages later, when the
// wrapper gives the editor the window's new size (as a host whose window is resized through its
// window system does). Like one DAW, it keeps the size the editor opened at as its window's
// minimum: asked to shrink from above that size to below it, it grants the size and a moment later
// (a posted call) lays its window and the view out again at that minimum. Once its window shows,
// it lays the view out at 1 x 1 and, a few messages later, at the window's size, as that DAW does
// (what the editor asked for meanwhile becomes the window's size). Whenever the host
// sets the view's size, the plug-in's wrapper gives the editor the window's pixels in the editor's
// units rounded up (1787 pixels at 1.5: 1192 units).
class ScaledHost : public juce::Component
{
public:
    enum class Answers
    {
        atOnce,
        late
    };

    // `relayoutsAtMinimum`: how often the host lays its window out again at its minimum after a
    // shrink below it; that DAW does so twice, the second time after it granted the size asked again.
    ScaledHost (LumoraEditor& e, float scale, Answers a = Answers::atOnce, int relayoutsAtMinimum = 1)
        : editor (e), answers (a), relayouts (relayoutsAtMinimum)
    {
        setOpaque (true);
        editor.setScaleFactor (scale);
        addAndMakeVisible (editor);
        minimum = windowSize = viewArea();
        // Beside the virtual screen, where the pointer never is: a control under it would be
        // drawn highlighted in one window and not in the other.
        setBounds (minimum.withPosition (4000, 0));
        addToDesktop (0);
        setVisible (true);
        // The window's size comes a few messages after the 1 x 1, after what the editor posted
        // when it was given 1 x 1, and is whatever size the window has by then.
        answer ({ 1, 1 });
        answer ({}, 3);
    }

    ~ScaledHost() override { removeChildComponent (&editor); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component*) override
    {
        if (answering)
            return;
        const auto asked = viewArea();
        const bool shrinksBelowMinimum = getWidth() > minimum.getWidth() && asked.getWidth() < minimum.getWidth();
        // Late, the answer comes after what the editor posted while it asked (a menu opened anew).
        const int messages = answers == Answers::late ? 2 : 0;
        if (messages == 0)
        {
            setSize (asked.getWidth(), asked.getHeight());
            windowSize = asked;
        }
        else
        {
            answer (asked, messages);
        }
        if (shrinksBelowMinimum)
            for (int relayout = 0; relayout < relayouts; ++relayout)
                answer (minimum, messages + 1 + 2 * relayout);
    }

    // Whether an answer of the host is still on its way.
    bool answersPending() const { return pending > 0; }

    // The host's window set to the editor's size at a percentage by the host itself, as when its
    // user drags the window; a host may make it some pixels narrower than that size.
    void resizeWindowTo (int percent, int pixelsShort = 0)
    {
        const auto scale = editor.getTransform().mat00;
        const auto size = juce::Rectangle<float> (11.0f * (float) percent * scale, 7.94f * (float) percent * scale).getSmallestIntegerContainer();
        resizeWindowTo (size.withWidth (size.getWidth() - pixelsShort));
    }

    void resizeWindowTo (juce::Rectangle<int> size) { answer (size); }

    // A new content scale while the editor shows, the way JUCE's VST3 wrapper applies one: the
    // window's size converted into the editor's units at the old scale is given to the editor at
    // the new one, and the host's window is sized to the editor.
    void changeScale (float scale)
    {
        const auto converted = editor.getLocalArea (this, getLocalBounds()).withZeroOrigin();
        {
            const juce::ScopedValueSetter<bool> busy (answering, true);
            editor.setScaleFactor (scale);
            editor.setBounds (converted);
        }
        const auto asked = viewArea();
        setSize (asked.getWidth(), asked.getHeight());
        windowSize = asked;
    }

private:
    juce::Rectangle<int> viewArea() const
    {
        return getLocalArea (&editor, editor.getLocalBounds().toFloat()).getSmallestIntegerContainer().withZeroOrigin();
    }

    // Sets the window and the view to `size` in a posted call, `messages` posted calls later; an
    // empty size: to the window's own size then (the last it took; a view laid out at 1 x 1 leaves
    // the window as it was).
    void answer (juce::Rectangle<int> size, int messages = 1)
    {
        ++pending;
        post (size, messages);
    }

    void post (juce::Rectangle<int> size, int messages)
    {
        juce::Component::SafePointer<ScaledHost> safe (this);
        juce::MessageManager::callAsync ([safe, size, messages] {
            if (safe == nullptr)
                return;
            if (messages > 1)
                return safe->post (size, messages - 1);
            --safe->pending;
            const juce::ScopedValueSetter<bool> busy (safe->answering, true);
            const auto area = size.isEmpty() ? safe->windowSize : size;
            if (area.getWidth() > 1)
                safe->windowSize = area;
            safe->setSize (area.getWidth(), area.getHeight());
            safe->editor.setBounds (safe->editor.getLocalArea (safe.getComponent(), area).withZeroOrigin());
        });
    }

    LumoraEditor& editor;
    const Answers answers;
    const int relayouts;
    juce::Rectangle<int> minimum, windowSize;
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

// The window's resize corner dragged in one move far past the corner of the smallest size and let
// go there, as a fast hand does: the editor sees a single drag to below its minimum.
void shrinkByCornerPastTheSmallestSize (LumoraEditor& editor)
{
    auto& corner = *editor.getResizeCorner();
    const auto grip = corner.getLocalBounds().getCentre().toFloat();
    uitest::drag (corner, grip, grip - juce::Point<float> ((float) editor.getWidth(), (float) editor.getHeight()));
}

bool settledIn (ScaledHost& host, LumoraEditor& editor)
{
    return pumpUntil ([&] { return ! host.answersPending() && editor.isSettled(); }) && drainPostedCalls()
           && ! host.answersPending() && editor.isSettled();
}

// The editor's size at a percent: 11 units per percent across, its height rounded half to even.
juce::Rectangle<int> sizeAt (int percent)
{
    return { 11 * percent, (int) std::nearbyint (percent * 794 / 100.0) };
}
} // namespace

// The editor in a host that scales it, sized from its own settings menu, or by its resize corner
// dragged fast past the smallest size, through the host's resize negotiation, then, in some cases,
// given a new content scale while it shows or a host window a pixel short of the size chosen: after
// each visit it shows the size chosen and exactly the pixels of an editor opened at that size in a
// new window of the same host (at the new scale), and the EQ panel's margins show the window's blue
// faceplate.
TEST (EditorWindow, ScaledHostVisitsSettleOnTheColdOpensPixels)
{
    struct Visit
    {
        int percent;
        bool byCorner = false;   // else chosen from the menu
    };
    struct Case
    {
        float scale;
        int opened;
        std::vector<Visit> visits;
        float newScale = 0.0f;   // a content scale the host changes to after the visits
        int pixelsShort = 0;     // the host then makes its window this many pixels narrower than the size
    };
    const Case cases[] {
        { 1.5f, 100, { { 150 }, { 100 } } },       { 1.5f, 100, { { 150 } } },        { 1.5f, 100, { { 150 }, { 75 } } },
        { 1.5f, 100, { { 125 }, { 75 } } },        { 1.5f, 150, { { 75 } } },         { 1.5f, 75, { { 150 } } },
        { 1.5f, 90, { { 150 }, { 75, true } } },   { 1.5f, 100, { { 150 }, { 75, true } } },
        { 1.5f, 100, { { 150 } }, 2.0f },          { 1.75f, 100, { { 150 } }, 1.5f }, { 1.5f, 100, { { 150 } }, 0.0f, 1 },
        { 0.75f, 100, {} },                        { 0.75f, 100, { { 75 } } },        { 0.9f, 100, { { 110 } } },
    };
    for (const auto& c : cases)
    {
        Layout opened;
        opened.percent = c.opened;
        EditorFixture visited (opened);
        ScaledHost host (*visited.editor, c.scale);
        ASSERT_TRUE (settledIn (host, *visited.editor));
        for (const auto& visit : c.visits)
        {
            if (visit.byCorner)
                shrinkByCornerPastTheSmallestSize (*visited.editor);
            else
                chooseSizeFromMenu (*visited.editor, visit.percent);
            ASSERT_TRUE (settledIn (host, *visited.editor)) << visit.percent;
        }
        const int percent = c.visits.empty() ? c.opened : c.visits.back().percent;
        visited.editor->settingsMenu.closeRoot();
        const float scale = c.newScale > 0.0f ? c.newScale : c.scale;
        if (c.newScale > 0.0f)
            host.changeScale (c.newScale);
        if (c.pixelsShort > 0)
            host.resizeWindowTo (percent, c.pixelsShort);
        ASSERT_TRUE (settledIn (host, *visited.editor));
        const auto trace = (testing::Message() << "scale " << juce::String (c.scale, 2) << ", opened at " << c.opened << ", then "
                                               << percent << " %, scale " << juce::String (scale, 2) << ", " << c.pixelsShort
                                               << " pixels short")
                               .GetString();
        EXPECT_EQ (visited.editor->getBounds().toString(), sizeAt (percent).toString()) << trace;
        if (visited.editor->getBounds() != sizeAt (percent))
            continue;

        Layout layout;
        layout.percent = percent;
        EditorFixture cold (layout);
        ScaledHost coldHost (*cold.editor, scale);
        ASSERT_TRUE (settledIn (coldHost, *cold.editor));
        EXPECT_EQ (cold.editor->getBounds().toString(), sizeAt (percent).toString()) << trace;
        // A host a pixel short shows all but the editor's last column.
        const auto shown = host.getLocalBounds();
        if (c.pixelsShort == 0)
            ASSERT_EQ (coldHost.getLocalBounds().toString(), shown.toString()) << trace;

        const auto seen = host.createComponentSnapshot (shown);
        const auto expected = coldHost.createComponentSnapshot (shown);
        int differing = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += seen.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << trace;

        // The EQ panel's left margin, 4 design units in, down the panel: the faceplate, never a
        // copy of the rails, wood or bars.
        const auto eq = visited.editor->eqPanel->getBounds();
        const int x = juce::roundToInt (scale * 4.0f * (float) visited.editor->getWidth() / 1100.0f);
        int notBlue = 0;
        for (int y = juce::roundToInt (scale * (float) (eq.getY() + 10)); y < juce::roundToInt (scale * (float) (eq.getBottom() - 10)); ++y)
        {
            const auto p = seen.getPixelAt (x, y);
            notBlue += p.getBlue() > p.getRed() + 40 && p.getBlue() > p.getGreen() + 30 ? 0 : 1;
        }
        EXPECT_EQ (notBlue, 0) << "the EQ panel's margin: " << trace;
    }
}

namespace
{
using velkon::EditorCover;
using velkon::KnobComponent;

// ScaledHost, telling its window's paints apart from the editor painting itself into an image
// (the frame it keeps to stand in for it at the next size). A window's paint starts with a child
// under the editor, which nothing else paints (the panels' layers replay the host's own paint),
// and ends with the host's paint over its children.
class PaintSortingHost : public ScaledHost
{
public:
    PaintSortingHost (LumoraEditor& e, float scale) : ScaledHost (e, scale)
    {
        start.setInterceptsMouseClicks (false, false);
        start.setBounds (0, 0, 1 << 14, 1 << 14);
        addAndMakeVisible (start);
        start.toBack();
    }

    ~PaintSortingHost() override { removeChildComponent (&start); }

    void paintOverChildren (juce::Graphics&) override { windowPainting = false; }

    bool windowPainting = false;

private:
    struct Start : juce::Component
    {
        explicit Start (bool& p) : painting (p) {}
        void paint (juce::Graphics&) override { painting = true; }
        bool& painting;
    };
    Start start { windowPainting };
};

template <typename T>
void collectAll (juce::Component& parent, std::vector<T*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<T*> (child))
            found.push_back (c);
        collectAll (*child, found);
    }
}

// The editor's part (a child of the editor) that `c` lies in.
juce::Component* partOf (LumoraEditor& editor, juce::Component& c)
{
    auto* part = &c;
    while (part != nullptr && part->getParentComponent() != &editor)
        part = part->getParentComponent();
    return part;
}

// Whether `part` lies under one of the covers the editor shows while it settles.
bool isCovered (LumoraEditor& editor, const juce::Component& part)
{
    for (auto* child : editor.getChildren())
        if (auto* cover = dynamic_cast<velkon::EditorCover*> (child); cover != nullptr && cover->isVisible()
                                                                && cover->getBounds() == part.getBounds())
            return true;
    return false;
}

// Whether the only parts still covered hold knobs: those without any have been shown.
bool onlyKnobPartsCovered (LumoraEditor& editor)
{
    for (auto* child : editor.getChildren())
    {
        if (dynamic_cast<velkon::EditorCover*> (child) != nullptr || ! child->isVisible() || ! isCovered (editor, *child))
            continue;
        std::vector<KnobComponent*> knobs;
        collectAll (*child, knobs);
        if (knobs.empty())
            return false;
    }
    return true;
}

// What every knob of an editor has drawn whenever it is painted where it shows: in the window
// once its part is uncovered, and in every frame the editor keeps to stand in for itself. A child
// of each knob, painted right after the knob in the same context, reads the frame the knob has
// just drawn and the pixel scale it drew at.
class KnobPaintLog
{
public:
    struct Seen
    {
        std::set<int> keptAtWidth, shownAtWidth;
    };

    KnobPaintLog (LumoraEditor& e, const PaintSortingHost& h) : editor (e), host (h)
    {
        std::vector<KnobComponent*> knobs;
        collectAll (editor, knobs);
        for (auto* knob : knobs)
            watches.push_back (std::make_unique<Watch> (*this, *knob));
    }

    std::map<const KnobComponent*, Seen> seen;
    std::vector<std::string> faults;

private:
    struct Watch : juce::Component, juce::ComponentListener
    {
        Watch (KnobPaintLog& l, KnobComponent& k) : log (l), knob (k)
        {
            setInterceptsMouseClicks (false, false);
            setPaintingIsUnclipped (true);
            knob.addAndMakeVisible (*this);
            setBounds (knob.getLocalBounds());
            knob.addComponentListener (this);
        }

        ~Watch() override
        {
            knob.removeComponentListener (this);
            knob.removeChildComponent (this);
        }

        void componentMovedOrResized (juce::Component&, bool, bool) override { setBounds (knob.getLocalBounds()); }

        void paint (juce::Graphics& g) override
        {
            auto& editor = log.editor;
            auto* part = partOf (editor, knob);
            if (part == nullptr || isCovered (editor, *part))
                return;
            const bool kept = ! log.host.windowPainting;
            const int width = editor.getWidth();
            auto& seen = log.seen[&knob];
            (kept ? seen.keptAtWidth : seen.shownAtWidth).insert (width);

            const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            const auto rect = knob.knobFrameRect();
            const juce::Point<int> wanted { juce::jmax (1, juce::roundToInt ((float) juce::roundToInt (rect.getWidth()) * scale)),
                                            juce::jmax (1, juce::roundToInt ((float) juce::jmax (1, juce::roundToInt (rect.getHeight())) * scale)) };
            if (knob.cachedFrameIndex() >= 0 && knob.cachedFramePixelSize() == wanted)
                return;
            const auto at = editor.getLocalPoint (&knob, juce::Point<int>());
            std::ostringstream fault;
            fault << "knob at " << at.x << ", " << at.y << " painted "
                  << (kept ? "into the settled frame" : "in the window") << " at width " << width << ", pixel scale "
                  << scale << ": frame " << knob.cachedFrameIndex() << " at " << knob.cachedFramePixelSize().x << " x "
                  << knob.cachedFramePixelSize().y << ", wanted " << wanted.x << " x " << wanted.y;
            log.faults.push_back (fault.str());
        }

        KnobPaintLog& log;
        KnobComponent& knob;
    };

    LumoraEditor& editor;
    const PaintSortingHost& host;
    std::vector<std::unique_ptr<Watch>> watches;
};
} // namespace

// The first enlargement in a process (100 to 150 % from the editor's own menu), with no knob frame
// of either size made before: no knob ever shows without its frame at the pixels it is painted
// at, neither in the window once its part is uncovered nor in the frames the editor keeps to stand
// in for itself, which the next size shows stretched. The knob frames' workers are held while the
// editor settles at 150 %, so that the parts with knobs are still waiting when the others show.
LUMORA_SCENARIO_IN_OWN_PROCESS (EditorWindow, FirstEnlargementNeverShowsAKnobWithoutItsFrame)
{
    struct Case
    {
        const char* what;
        float hostScale, desktopScale;
    };
    // Sizes in pixels that the other case never shows: 1.5 and 2.25 against 2 and 3 times.
    const Case cases[] { { "a host's content scale of 1.5", 1.5f, 1.0f }, { "the desktop scaled by 2", 1.0f, 2.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Desktop::getInstance().setGlobalScaleFactor (c.desktopScale);
        {
            EditorFixture f;
            PaintSortingHost host (*f.editor, c.hostScale);
            KnobPaintLog log (*f.editor, host);
            ASSERT_TRUE (settledIn (host, *f.editor));

            auto& workers = velkon::KnobFrames::workers();
            constexpr int frameWorkers = 2;
            velkon::Latch latch;
            // Whatever the outcome, no worker still waits at the latch once it is gone.
            const juce::ScopeGuard freeWorkers { [&] {
                latch.release();
                velkon::finishQueued (workers, frameWorkers);
            } };
            ASSERT_TRUE (velkon::holdWorkers (workers, frameWorkers, latch));
            chooseSizeFromMenu (*f.editor, 150);
            ASSERT_TRUE (pumpUntil ([&] { return f.editor->getWidth() == 1650 && onlyKnobPartsCovered (*f.editor); }));
            latch.release();
            ASSERT_TRUE (settledIn (host, *f.editor));
            f.editor->settingsMenu.closeRoot();

            std::vector<KnobComponent*> knobs;
            collectAll (*f.editor, knobs);
            knobs.erase (std::remove_if (knobs.begin(), knobs.end(),
                                         [] (auto* knob) { return ! knob->isShowing() || knob->getBounds().isEmpty(); }),
                         knobs.end());
            // The window may paint the parts shown last after the editor settled: a window's
            // paint waits while the X server still puts the one before.
            ASSERT_TRUE (pumpUntil ([&] {
                return std::all_of (knobs.begin(), knobs.end(),
                                    [&] (auto* knob) { return log.seen[knob].shownAtWidth.count (1650) == 1; });
            }));

            std::ostringstream faults;
            for (size_t i = 0; i < std::min<size_t> (log.faults.size(), 8); ++i)
                faults << "\n  " << log.faults[i];
            EXPECT_TRUE (log.faults.empty()) << log.faults.size() << " paints without the frame:" << faults.str();
            for (auto* knob : knobs)
                EXPECT_EQ (log.seen[knob].keptAtWidth, (std::set<int> { 1100, 1650 }))
                    << "a settled frame without the knob at " << f.editor->getLocalPoint (knob, juce::Point<int>()).toString();
        }
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        ASSERT_TRUE (drainPostedCalls());
    }
}

// A size chosen from the menu holds the host only while the host answers that choice: once the
// host has granted it and sets its window to another size (its user drags it, or it resets its
// window), the host has the last word, even when that is the size the editor opened at, reached
// straight or on the way through another.
TEST (EditorWindow, HostWindowSizedAfterAMenuChoiceHasTheLastWord)
{
    for (const auto& walk : { std::vector<int> { 125, 100 }, std::vector<int> { 100 } })
    {
        EditorFixture f;
        ScaledHost host (*f.editor, 1.5f);
        ASSERT_TRUE (settledIn (host, *f.editor));
        chooseSizeFromMenu (*f.editor, 150);
        ASSERT_TRUE (settledIn (host, *f.editor));
        f.editor->settingsMenu.closeRoot();
        ASSERT_EQ (f.editor->getWidth(), 1650);
        for (const int percent : walk)
        {
            host.resizeWindowTo (percent);
            ASSERT_TRUE (settledIn (host, *f.editor)) << percent;
            EXPECT_EQ (f.editor->getWidth(), 11 * percent) << "the editor took the host's window back to 150 %, walking "
                                                           << walk.size() << " sizes";
        }
    }
}

// A host that keeps its opening size as its minimum and lays its window out there twice after a
// shrink below it, the second time after it granted the size the editor asked for again: a size
// chosen from the menu, or taken by a fast drag of the corner, still ends where it was taken.
TEST (EditorWindow, HostLayingOutTwiceAtItsMinimumEndsAtTheSizeTaken)
{
    for (const bool byCorner : { false, true })
    {
        Layout opened;
        opened.percent = 115;
        EditorFixture f (opened);
        ScaledHost host (*f.editor, 1.5f, ScaledHost::Answers::atOnce, 2);
        ASSERT_TRUE (settledIn (host, *f.editor));
        chooseSizeFromMenu (*f.editor, 150);
        ASSERT_TRUE (settledIn (host, *f.editor));
        f.editor->settingsMenu.closeRoot();
        if (byCorner)
            shrinkByCornerPastTheSmallestSize (*f.editor);
        else
            chooseSizeFromMenu (*f.editor, 75);
        ASSERT_TRUE (settledIn (host, *f.editor));
        EXPECT_EQ (f.editor->getWidth(), 825) << (byCorner ? "by the corner" : "from the menu");
    }
}

// In a host that scales it by 1.5, a size the editor takes itself (a corner drag, say) stands as
// taken, whether the host answers at once or late, when its wrapper gives the editor the window's
// pixels rounded up into its units, a unit more than taken.
TEST (EditorWindow, ScaledHostKeepsTheSizesTheEditorTakes)
{
    for (const auto answers : { ScaledHost::Answers::atOnce, ScaledHost::Answers::late })
    {
        EditorFixture f;
        ScaledHost host (*f.editor, 1.5f, answers);
        ASSERT_TRUE (settledIn (host, *f.editor));
        for (const auto size : { juce::Point<int> (1101, 795), juce::Point<int> (1103, 797), juce::Point<int> (1102, 796) })
        {
            f.editor->setSize (size.x, size.y);
            ASSERT_TRUE (settledIn (host, *f.editor));
            EXPECT_EQ (f.editor->getBounds().getBottomRight(), size) << (answers == ScaledHost::Answers::late ? "late" : "at once");
            EXPECT_EQ (host.getBounds().withZeroOrigin(), host.getLocalArea (f.editor.get(), f.editor->getLocalBounds()));
        }
    }
}

// A host may set its window to any size, 600 x 400 pixels too: the editor keeps to its 75-200 %,
// lays itself out at the nearest size it can show and asks the host for that size; opened again,
// it comes back at that size, the size it last had, not the size it first opened at.
TEST (EditorWindow, HostWindowsOutsideItsRangeGetTheNearestSizeItCanShow)
{
    struct Case
    {
        float scale;
        juce::Rectangle<int> window;
        int percent;
    };
    const Case cases[] { { 1.5f, { 600, 400 }, 75 }, { 1.0f, { 600, 400 }, 75 }, { 1.5f, { 4000, 2900 }, 200 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scale " << juce::String (c.scale, 2) << ", window " << c.window.getWidth() << " x " << c.window.getHeight());
        EditorFixture f ({ 125, false, true });
        {
            ScaledHost host (*f.editor, c.scale);
            ASSERT_TRUE (settledIn (host, *f.editor));
            host.resizeWindowTo (c.window);
            ASSERT_TRUE (settledIn (host, *f.editor));
            EXPECT_EQ (f.editor->getBounds().toString(), sizeAt (c.percent).toString());
            EXPECT_EQ (f.editor->topBar->getWidth(), 11 * c.percent) << "laid out at another size";
            EXPECT_EQ (host.getLocalBounds().toString(), host.getLocalArea (f.editor.get(), f.editor->getLocalBounds()).toString())
                << "the host's window was not asked for the editor's size";
        }
        const auto last = f.editor->getBounds();
        f.processor.editorBeingDeleted (f.editor.get());
        f.editor = std::make_unique<LumoraEditor> (f.processor);
        f.editor->stopTimer();
        EXPECT_EQ (f.editor->getBounds().toString(), last.toString()) << "reopened at another size than it last had";
    }
}

// In a host that answers late, when its wrapper gives the editor the window's pixels rounded up
// into its units, the settings menu opened anew after each size chosen from it shows at that size
// and stays open.
TEST (EditorWindow, SettingsMenuReopensAtEachSizeChosenInAHostThatAnswersLate)
{
    EditorFixture f;
    ScaledHost host (*f.editor, 1.5f, ScaledHost::Answers::late);
    ASSERT_TRUE (settledIn (host, *f.editor));
    auto& menu = f.editor->settingsMenu;
    for (const int percent : { 150, 125, 110, 100, 90, 75 })
    {
        chooseSizeFromMenu (*f.editor, percent);
        ASSERT_TRUE (settledIn (host, *f.editor)) << percent;
        EXPECT_EQ (f.editor->getBounds().toString(), sizeAt (percent).toString());
        ASSERT_TRUE (menu.isVisible()) << "no menu after " << percent << " %";
        EXPECT_FLOAT_EQ (menu.scale, (float) percent / 100.0f);
        for (const auto& item : menu.items)
            if (item.text == "Window Size")
                for (const auto& size : item.children)
                    EXPECT_EQ (size.checked, size.text.getIntValue() == percent) << size.text << " after " << percent << " %";
    }
    menu.closeRoot();
}
