#include "LumoraEditor.h"

#include "../../processor/PluginProcessor.h"

#include <cmath>
#include <utility>

namespace velkon
{

namespace
{
constexpr int designW = 1100;
constexpr int hiddenDesignH = 794, compactDesignH = 834, fullDesignH = 1152;

const juce::String curveText (bool shown)
{
    return juce::String::fromUTF8 (shown ? "\xe2\x96\xb2  EQ Curve" : "\xe2\x96\xbc  EQ Curve");
}

const juce::String knobsText (bool shown)
{
    return juce::String::fromUTF8 (shown ? "\xe2\x96\xb2  EQ Knobs" : "\xe2\x96\xbc  EQ Knobs");
}

// Rounds to the nearest integer, halves to the even neighbour.
int roundEven (double v)
{
    return (int) std::nearbyint (v);
}

int design (float v, float s)
{
    return roundEven ((double) (v * s));
}

// The scales the settings menu offers span 75-200 %: a host may impose any size (0 x 0 while it
// sets up, 5000 px on a wall of screens), and that must not become the next editor's scale.
int clampedPercent (int percent)
{
    return juce::jlimit (75, 200, percent);
}

int percentForWidth (int width)
{
    return clampedPercent (roundEven ((double) ((float) width * 0.0909090936f)));
}
} // namespace

// The window's own corner: like the framework's, but the size a drag takes is one the editor asks
// its host for, as a size chosen from the menu is, and it tells the editor when a drag ends.
class LumoraEditor::CaptureOnReleaseCorner : public juce::ResizableCornerComponent
{
public:
    explicit CaptureOnReleaseCorner (LumoraEditor& e) : juce::ResizableCornerComponent (&e, &e.constrainer), editor (e) {}

    std::function<void()> onRelease;

    void mouseDown (const juce::MouseEvent& e) override
    {
        juce::ResizableCornerComponent::mouseDown (e);
        dragStart = editor.getBounds();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        auto size = dragStart.withSize (dragStart.getWidth() + e.getDistanceFromDragStartX(),
                                        dragStart.getHeight() + e.getDistanceFromDragStartY());
        editor.constrainer.checkBounds (size, editor.getBounds(), {}, false, false, true, true);
        editor.askHostForSize ({ size.getWidth(), size.getHeight() });
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::ResizableCornerComponent::mouseUp (e);
        if (onRelease != nullptr)
            onRelease();
    }

private:
    LumoraEditor& editor;
    juce::Rectangle<int> dragStart;
};

//==============================================================================
void LumoraEditor::ProportionalMinHeightConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                                  const juce::Rectangle<int>& previous,
                                                                  const juce::Rectangle<int>& limits,
                                                                  bool stretchingTop, bool stretchingLeft,
                                                                  bool stretchingBottom, bool stretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                   stretchingBottom, stretchingRight);

    const auto setWidth = [&] (int newW) {
        if (stretchingLeft)
            bounds.setLeft (bounds.getX() + (bounds.getWidth() - newW)), bounds.setWidth (juce::jmax (newW, 0));
        else
            bounds.setWidth (newW);
    };
    const auto setHeight = [&] (int newH) {
        if (stretchingTop)
            bounds.setTop (bounds.getY() + (bounds.getHeight() - newH)), bounds.setHeight (juce::jmax (newH, 0));
        else
            bounds.setHeight (newH);
    };

    if (aspectRatio > 0.0)
    {
        const bool horizontal = stretchingLeft || stretchingRight;
        const bool vertical = stretchingTop || stretchingBottom;
        const double dw = std::abs (bounds.getWidth() - previous.getWidth());
        const double dh = std::abs (bounds.getHeight() - previous.getHeight());
        if (horizontal && (! vertical || dw >= dh * aspectRatio))
            setHeight (roundEven (bounds.getWidth() / aspectRatio));
        else
            setWidth (roundEven (bounds.getHeight() * aspectRatio));
        return;
    }

    if (designWidth > 0 && minDesignHeight > 0)
    {
        const int minimumHeight = roundEven ((double) bounds.getWidth() * minDesignHeight / designWidth);
        if (bounds.getHeight() >= minimumHeight)
            return;
        const bool horizontalOnly = (stretchingLeft || stretchingRight) && ! (stretchingTop || stretchingBottom);
        if (horizontalOnly)
            setWidth (roundEven ((double) bounds.getHeight() * designWidth / minDesignHeight));
        else
            setHeight (minimumHeight);
    }
}

//==============================================================================
LumoraEditor::LumoraEditor (LumoraProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), lookAndFeel (std::make_shared<CustomLookAndFeel>())
{
    // The art the first paint needs is decoded on worker threads while the panels are built.
    ChromeImages::prepareInBackground();
    LEDMeter::prepareArt();
    setLookAndFeel (lookAndFeel.get());

    topBar = std::make_unique<TopBar> (p);
    trimMeterRow = std::make_unique<TrimMeterRow> (p);
    eqPanel = std::make_unique<EQPanel> (p);
    eqFreqView = std::make_unique<EQFreqView> (p);
    micLinePanel = std::make_unique<MicLinePanel> (p);
    bottomBar = std::make_unique<BottomBar> (p);
    addAndMakeVisible (*topBar);
    addAndMakeVisible (*trimMeterRow);
    addAndMakeVisible (*eqPanel);
    addChildComponent (*eqFreqView);
    addAndMakeVisible (*micLinePanel);
    addAndMakeVisible (*bottomBar);

    // Panels never know each other: the editor wires them here.
    eqPanel->onActiveChannelChanged = [this] (int channel) {
        eqFreqView->setEqDisplay (channel, eqPanel->isStereoLinked());
        topBar->setActiveEqChannel (channel);
        micLinePanel->refreshCutMuteUI();
    };
    eqFreqView->setEqDisplay (eqPanel->activeChannel, eqPanel->isStereoLinked());
    topBar->setActiveEqChannel (eqPanel->activeChannel);
    eqPanel->onBypassChanged = [this] {
        eqFreqView->triggerAsyncUpdate();
        micLinePanel->refreshCutMuteUI();
    };
    eqFreqView->onBypassToggled = [this] {
        eqPanel->refreshEqGainBypassUI();
        micLinePanel->refreshCutMuteUI();
    };
    eqFreqView->onEditTargetClicked = [this] {
        if (! eqPanel->isStereoLinked())
            eqPanel->setActiveEqChannel (eqPanel->activeChannel == 0 ? 1 : 0);
    };
    micLinePanel->onCutMuteChanged = [this] {
        eqFreqView->triggerAsyncUpdate();
        eqPanel->refreshEqGainBypassUI();
    };
    micLinePanel->getActiveEqChannel = [this] { return eqPanel->activeChannel; };
    micLinePanel->getStereoLinked = [this] { return eqPanel->isStereoLinked(); };
    micLinePanel->refreshCutMuteUI();
    {
        juce::Component::SafePointer<EQFreqView> view (eqFreqView.get());
        processor.onAsyncRefresh = [view] {
            if (view != nullptr)
                view->triggerAsyncUpdate();
        };
    }
    bottomBar->onFftToggled = [this] (bool on) {
        processor.uiFftEnabled.store (on);
        processor.captureSessionUi();
        eqFreqView->setFFTEnabled (on);
        processor.fftCaptureOn.store (curveExpanded && on);
    };
    bottomBar->onDbScaleChanged = [this] (int dB) {
        processor.uiDbScale.store (dB);
        processor.captureSessionUi();
        eqFreqView->setDbScale (dB);
    };
    eqFreqView->onFftViewCycleChanged = [this] (int cycle, bool store) {
        processor.uiFftViewCycle.store (cycle);
        appliedViewCycle = cycle;
        if (store)
            processor.captureSessionUi();
    };
    bottomBar->onFftOrderChanged = [this] (int order) {
        processor.uiFftSize.store (order < 11 ? 0 : juce::jmin (order - 11, 2));
        processor.captureSessionUi();
        eqFreqView->setFftOrder (order);
    };
    bottomBar->onOctCorrChanged = [this] (float slope) {
        processor.uiOctCorr.store (slope <= 0.0f ? 0 : (slope < 4.0f ? 1 : 2));
        processor.captureSessionUi();
        eqFreqView->setOctCorrSlope (slope);
    };
    topBar->onMeterModeChanged = [this] (bool peak) {
        processor.uiPeakMode.store (peak);
        processor.captureSessionUi();
        trimMeterRow->setMeterMode (peak);
    };
    addChildComponent (settingsMenu);
    settingsMenu.typeface = lookAndFeel->playTypeface;
    topBar->onSettingsClicked = [this] { showSettingsMenu(); };
    addChildComponent (presetMenu);
    presetMenu.typeface = lookAndFeel->playTypeface;
    topBar->onPresetBoxClicked = [this] { showPresetMenu(); };

    curveExpanded = processor.uiEqCurveExpanded.load();
    knobsVisible = processor.uiEqKnobVisible.load();
    languageJa = processor.uiLanguageJa.load();
    // A stored "curve hidden, knobs hidden" pair would lay out a knob panel nobody can reach:
    // with the curve hidden the knobs are always shown.
    if (! curveExpanded && ! knobsVisible)
    {
        knobsVisible = true;
        processor.uiEqKnobVisible.store (true);
    }

    lastMono = processor.getTotalNumInputChannels() < 2;
    topBar->setMonoMode (lastMono);
    eqPanel->setMonoMode (lastMono);
    micLinePanel->setMonoMode (lastMono);

    curveButton.setButtonText (curveText (curveExpanded));
    curveButton.getProperties().set ("noBorder", true);
    curveButton.onClick = [this] {
        toggleEQFreqView();
        processor.captureSessionUi();
    };
    addAndMakeVisible (curveButton);

    knobsButton.setButtonText (knobsText (knobsVisible));
    knobsButton.getProperties().set ("noBorder", true);
    knobsButton.getProperties().set ("noTopDivider", true);
    knobsButton.onClick = [this] {
        toggleEQPanel();
        processor.captureSessionUi();
    };
    addChildComponent (knobsButton);

    buildHelpTexts();
    updateConstrainer();

    settleTimer.onTick = [this] { settleStep(); };

    resizeCorner = std::make_unique<CaptureOnReleaseCorner> (*this);
    resizeCorner->onRelease = [this] { processor.captureSessionUi(); };
    addAndMakeVisible (*resizeCorner);

    setResizable (true, false);

    const int pct = clampedPercent (processor.uiScalePercent.load());
    openedPercent = pct;
    setSize (roundEven ((double) (float) (pct * 11)), roundEven ((double) (0.01f * (float) pct * (float) designHeight())));

    applyDisplayState();
    startTimerHz (30);
}

LumoraEditor::~LumoraEditor()
{
    processor.onAsyncRefresh = nullptr;
    processor.fftCaptureOn.store (false);
    stopTimer();
    settleTimer.stopTimer();
    ++*wantedChrome;
    setLookAndFeel (nullptr);
}

void LumoraEditor::setChromeImages (const ChromeImages& images)
{
    chromeImages = &images;
    chromeCache = {};
    scaledStrips.clear();
    repaint();
}

juce::Component* LumoraEditor::getResizeCorner() const noexcept
{
    return resizeCorner.get();
}

int LumoraEditor::designHeight() const noexcept
{
    if (! curveExpanded)
        return hiddenDesignH;
    return knobsVisible ? fullDesignH : compactDesignH;
}

juce::Point<int> LumoraEditor::sizeForPercent (int percent) const
{
    return { roundEven ((double) (float) (percent * 11)), roundEven ((double) (0.01f * (float) percent * (float) designHeight())) };
}

void LumoraEditor::setSizeForPercent (int percent)
{
    const auto size = sizeForPercent (percent);
    setSize (size.x, size.y);
}

void LumoraEditor::askHostForPercent (int percent)
{
    askHostForSize (sizeForPercent (percent));
}

void LumoraEditor::askHostForSize (juce::Point<int> size)
{
    // Only a size below the one the editor opened at, asked for from above it, can meet a host
    // that keeps its window's opening size as its minimum; any other is granted or not, and once
    // granted, a later size the host sets (its opening size too) is the host's own.
    const int percent = percentForWidth (size.x);
    askedSize = size;
    askedPercent = percentForWidth (getWidth()) > openedPercent && percent < openedPercent ? percent : 0;
    timesAskedAgain = 0;
    setSize (size.x, size.y);
}

void LumoraEditor::holdHostToAskedPercent()
{
    // A host may grant a size and then lay its window out again at the size the editor opened
    // with, which it keeps as its window's minimum: a 1.5-scaled window asked to go from 150 to
    // 75 % granted 75 and then set 100 %, whether the size was chosen from the menu or taken by
    // a fast drag of the corner. Asked once more, from there, it keeps it. That DAW lays its window
    // out at its minimum twice for one such shrink, the second time before or after it granted
    // the size asked again, so the editor asks again up to twice. Any other size the host sets
    // (its window dragged, say), or a third return to its minimum, has the last word, and no
    // timing decides which is which.
    if (askedPercent == 0)
        return;
    const int shown = percentForWidth (getWidth());
    if (shown == askedPercent)
        return;
    if (shown != openedPercent || timesAskedAgain == 2)
    {
        askedPercent = 0;
        return;
    }
    ++timesAskedAgain;
    juce::Component::SafePointer<LumoraEditor> safe (this);
    juce::MessageManager::callAsync ([safe, size = askedSize] {
        auto* editor = safe.getComponent();
        if (editor == nullptr || editor->askedPercent == 0 || editor->askedSize != size)
            return;
        editor->processor.uiScalePercent.store (percentForWidth (size.x));
        editor->setSize (size.x, size.y);
    });
}

void LumoraEditor::mouseExit (const juce::MouseEvent&)
{
}

void LumoraEditor::parentHierarchyChanged()
{
    // Put in a window for the first time: shown once its parts are ready, one by one.
    if (getPeer() != nullptr && ! settledOnce && settleStage == SettleStage::settled)
        beginSettling();
}

//==============================================================================
void LumoraEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    // A host's wrapper gives the editor, right after, its window's size converted into the
    // editor's units at the old scale (rounded up: 1650 x 1192 from 2475 x 1787 pixels at 1.5),
    // and then sizes the window to the editor: the editor keeps its size instead, so that the
    // window becomes what a first opening at the new scale gives. No message comes in between.
    followingNewScale = true;
    juce::Component::SafePointer<LumoraEditor> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr)
            safe->followingNewScale = false;
    });
}

bool LumoraEditor::windowHolds (const juce::Component& window, juce::Point<int> size) const
{
    const auto pixels = window.getLocalArea (this, juce::Rectangle<float> ((float) size.x, (float) size.y));
    return std::abs (pixels.getWidth() - (float) window.getWidth()) <= 1.001f
           && std::abs (pixels.getHeight() - (float) window.getHeight()) <= 1.001f;
}

juce::Point<int> LumoraEditor::sizeInWindow (const juce::Component& window) const
{
    // The window's pixels in the editor's units, and those of the size it shows.
    const auto pixels = window.getLocalBounds().toFloat();
    const auto units = getLocalArea (&window, pixels);
    const auto shown = window.getLocalArea (this, juce::Rectangle<float> ((float) laidOutWidth, (float) laidOutHeight));
    const auto pick = [] (int shownUnits, float shownPixels, float windowPixels, float windowUnits, int least, int most) {
        const int size = std::abs (shownPixels - windowPixels) <= 1.001f ? shownUnits : (int) std::floor (windowUnits + 0.001f);
        return juce::jlimit (least, most, size);
    };
    return { pick (laidOutWidth, shown.getWidth(), pixels.getWidth(), units.getWidth(), constrainer.getMinimumWidth(),
                   constrainer.getMaximumWidth()),
             pick (laidOutHeight, shown.getHeight(), pixels.getHeight(), units.getHeight(), constrainer.getMinimumHeight(),
                   constrainer.getMaximumHeight()) };
}

bool LumoraEditor::keepToItsSize()
{
    // The sizes a window gives the editor: a host's wrapper turns the window's pixels into the
    // editor's units rounding up (2475 x 1787 pixels at a content scale of 1.5: 1650 x 1192,
    // where 1191 is what the editor chose), a host may give a pixel less than the editor asked
    // for (2474: 1649.3 units, where 1650 is right), and a host's window may be dragged to any
    // size, below 75 % too. Taken as given, the editor would lay out a unit away from the same
    // size chosen from the menu, every edge half a pixel off, or cut its labels. It shows the size
    // it showed before while the window is within a pixel of it, else the largest the window
    // holds, kept within its 75-200 %; a host's window that does not hold that is asked to.
    // A size the editor takes itself (its menu, its corner) arrives before the window follows,
    // and stands.
    const juce::Point<int> given { getWidth(), getHeight() };
    auto* window = getParentComponent();
    auto size = given;
    bool askWindow = false;
    if (std::exchange (followingNewScale, false))
    {
        if (laidOutWidth > 0)
            size = { laidOutWidth, laidOutHeight };
    }
    else if (window != nullptr)
    {
        const auto windowInUnits = getLocalArea (window, window->getLocalBounds());
        // A window of a pixel or none is a host setting up (one lays the view out at 1 x 1 before
        // its window's size): no size to take, nor to ask the window for, where the editor's answer
        // would become the window's size.
        const bool settingUp = window->getWidth() <= 1 || window->getHeight() <= 1;
        if (windowInUnits.getWidth() == given.x && windowInUnits.getHeight() == given.y && settingUp)
        {
            if (laidOutWidth > 0)
                size = { laidOutWidth, laidOutHeight };
        }
        else if (windowInUnits.getWidth() == given.x && windowInUnits.getHeight() == given.y)
        {
            size = sizeInWindow (*window);
            askWindow = ! windowHolds (*window, size);
        }
    }
    if (size == given)
        return false;
    setSize (size.x, size.y);
    if (askWindow)
        askWindowForSize();
    return true;
}

void LumoraEditor::askWindowForSize()
{
    // The window gives the editor its size inside the change it makes (the wrapper ignores the
    // editor's answer there), so the editor's own size is told to it in the next message, as a
    // resize of the editor tells it, if the window does not hold it by then.
    juce::Component::SafePointer<LumoraEditor> safe (this);
    juce::MessageManager::callAsync ([safe] {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        if (auto* window = editor->getParentComponent();
            window != nullptr && ! editor->windowHolds (*window, { editor->getWidth(), editor->getHeight() }))
            window->childBoundsChanged (editor);
    });
}

void LumoraEditor::resized()
{
    if (keepToItsSize())
        return;
    const int w = getWidth(), h = getHeight();
    const bool newSize = w != laidOutWidth || h != laidOutHeight;
    const float s = (float) w / (float) designW;
    processor.uiScalePercent.store (percentForWidth (w));
    lookAndFeel->uiScale = juce::jlimit (0.75f, 2.0f, s);
    holdHostToAskedPercent();

    const bool compact = curveExpanded && ! knobsVisible;
    const int barH = design (40.0f, s);
    const auto row = [&] (juce::Component& c, float y, float height) {
        c.setBounds (0, design (y, s), w, design (height, s));
    };

    row (*topBar, 0.0f, 40.0f);
    row (*trimMeterRow, 72.0f, 80.0f);
    row (*micLinePanel, 168.0f, compact ? 208.0f : 104.0f);

    knobsButton.setVisible (curveExpanded);
    if (curveExpanded)
        row (knobsButton, compact ? 408.0f : 284.0f, 24.0f);

    eqPanel->setVisible (true);
    eqPanel->setCompactControlsOnly (compact);
    if (! curveExpanded)
        row (*eqPanel, 288.0f, 410.0f);
    else if (knobsVisible)
        row (*eqPanel, 320.0f, 410.0f);
    else
        row (*eqPanel, 272.0f, 104.0f);
    if (compact)
    {
        eqPanel->toFront (false);
        eqPanel->setInterceptsMouseClicks (false, true);
    }
    else
    {
        eqPanel->setInterceptsMouseClicks (true, true);
    }

    curveButton.setVisible (! compact);
    if (! compact)
        row (curveButton, curveExpanded ? 762.0f : 730.0f, 24.0f);

    eqFreqView->setVisible (curveExpanded);
    if (curveExpanded)
    {
        const int y = design (compact ? 432.0f : 786.0f, s);
        eqFreqView->setBounds (0, y, w, juce::jmax (design (120.0f, s), h - barH - y));
    }

    bottomBar->setBounds (0, h - barH, w, barH);
    if (resizeCorner != nullptr)
    {
        resizeCorner->setBounds (w - 16, h - 16, 16, 16);
        resizeCorner->toFront (false);
    }

    // A menu opened at another size would stand where it no longer belongs; one opened at this
    // size (the settings menu after a size chosen from it) stays while a host answers that size.
    if (newSize)
        closeMenus();
    if (! isHiddenOnScreen())
        KnobComponent::prepareArt (*this);

    // A new scale in a window: every layer, piece of art and knob frame changes size. A change of
    // height alone (a layout switched, the curve view made taller) keeps the panels' sizes.
    if (w != laidOutWidth)
    {
        laidOutWidth = w;
        laidOutHeight = h;
        if (getPeer() != nullptr)
            beginSettling();
    }
    else if (h != laidOutHeight)
    {
        laidOutHeight = h;
        if (settleStage != SettleStage::settled)
            beginSettling();
    }

    if (! curveExpanded)
    {
        const int expected = roundEven (w * 0.7218181818181818);
        if (std::abs (h - expected) <= 1)
            pendingFixWidth = pendingFixHeight = 0;
        else
            postHeightFix (w, expected, false);
    }
    else
    {
        const int minimum = roundEven ((double) w / 1100.0 * (knobsVisible ? 946.0 : 592.0));
        if (h >= minimum - 1)
            pendingFixWidth = pendingFixHeight = 0;
        else
            postHeightFix (w, minimum, true);
    }
}

void LumoraEditor::postHeightFix (int width, int height, bool curveShown)
{
    if (pendingFixWidth == width && pendingFixHeight == height)
        return;
    pendingFixWidth = width;
    pendingFixHeight = height;
    juce::Component::SafePointer<LumoraEditor> safe (this);
    juce::MessageManager::callAsync ([safe, width, height, curveShown] {
        auto* editor = safe.getComponent();
        if (editor == nullptr || editor->curveExpanded != curveShown || editor->getWidth() != width)
            return;
        const int current = editor->getHeight();
        if (curveShown ? current < height - 1 : std::abs (current - height) >= 2)
            editor->setSize (width, height);
    });
}

void LumoraEditor::closeMenus()
{
    if (settingsMenu.isVisible())
        settingsMenu.closeRoot();
    if (presetMenu.isVisible())
        presetMenu.closeRoot();
}

void LumoraEditor::updateConstrainer()
{
    constrainer.setFixedAspectRatio (0.0);
    if (curveExpanded)
    {
        constrainer.aspectRatio = 0.0;
        constrainer.designWidth = designW;
        constrainer.minDesignHeight = knobsVisible ? 946 : 592;
        constrainer.setSizeLimits (825, roundEven (0.75 * constrainer.minDesignHeight), 2200, 2304);
    }
    else
    {
        constrainer.designWidth = constrainer.minDesignHeight = 0;
        constrainer.aspectRatio = 1100.0 / 794.0;
        constrainer.setSizeLimits (825, 596, 2200, 1588);
    }
    setConstrainer (&constrainer);
}

void LumoraEditor::toggleEQFreqView()
{
    curveExpanded = ! curveExpanded;
    processor.uiEqCurveExpanded.exchange (curveExpanded);
    if (! curveExpanded)
    {
        knobsVisible = true;
        processor.uiEqKnobVisible.exchange (true);
        knobsButton.setButtonText (knobsText (true));
    }
    processor.fftCaptureOn.store (curveExpanded && eqFreqView->fftEnabled);
    curveButton.setButtonText (curveText (curveExpanded));
    updateConstrainer();
    const float s = (float) getWidth() / (float) designW;
    setSize (getWidth(), roundEven ((double) (s * (float) designHeight())));
}

void LumoraEditor::toggleEQPanel()
{
    knobsVisible = ! knobsVisible;
    processor.uiEqKnobVisible.exchange (knobsVisible);
    knobsButton.setButtonText (knobsText (knobsVisible));
    updateConstrainer();
    const float s = (float) getWidth() / (float) designW;
    setSize (getWidth(), roundEven ((double) (s * (float) designHeight())));
    resized();
    repaint();
}

//==============================================================================
bool LumoraEditor::isHiddenOnScreen() const
{
    return getPeer() != nullptr && ! isShowing();
}

void LumoraEditor::timerCallback()
{
    // A hidden window shows nothing: no meters, lists or curves are polled, rebuilt or painted
    // (what changed meanwhile is picked up on the first tick after it shows again), and the
    // processor stops copying audio for the analyser.
    if (isHiddenOnScreen())
    {
        processor.fftCaptureOn.store (false);
        return;
    }

    if (! presetMenu.isVisible() && processor.presetListDirty.exchange (false))
        topBar->rebuildPresetList();
    topBar->followSwitchedSlot();

    if (languageJa != processor.uiLanguageJa.load())
    {
        languageJa = processor.uiLanguageJa.load();
        if (helpAlpha > 0.0f)
            repaint();
    }

    if (processor.uiEqCurveExpanded.load() != curveExpanded)
        toggleEQFreqView();
    if (processor.uiEqKnobVisible.load() != knobsVisible)
    {
        if (curveExpanded)
            toggleEQPanel();
        else
            processor.uiEqKnobVisible.store (true);
    }

    const int pct = clampedPercent (processor.uiScalePercent.load());
    if (pct != percentForWidth (getWidth()))
        setSizeForPercent (pct);

    applyDisplayState();

    if (++undoTick >= 15)
    {
        undoTick = 0;
        processor.undoManager.beginNewTransaction();
    }

    cpuPercent = 100.0f * processor.cpuLoad.load (std::memory_order_relaxed);
    if (++cpuTick >= 10)
    {
        cpuTick = 0;
        bottomBar->setCpuUsage (cpuPercent);
        const auto* gpu = processor.apvts.getRawParameterValue ("gpuProcessing");
        auto state = BottomBar::gpuOff;
        if (gpu != nullptr && gpu->load() > 0.5f)
            state = processor.gpuFallbackLatched.load() ? BottomBar::gpuFellBack
                  : processor.gpuStageActive.load()     ? BottomBar::gpuActive
                                                        : BottomBar::gpuOn;
        bottomBar->setGpuUiState (state);
    }

    trimMeterRow->updateMeters();
    if (++labelTick >= 3)
    {
        labelTick = 0;
        trimMeterRow->updateNumberLabels();
    }

    micLinePanel->updateMeasurementButtons();

    const bool mono = processor.getTotalNumInputChannels() < 2;
    if (mono != lastMono)
    {
        lastMono = mono;
        topBar->setMonoMode (mono);
        eqPanel->setMonoMode (mono);
        micLinePanel->setMonoMode (mono);
    }

    bool msStereo = false;
    if (auto* ms = processor.apvts.getParameter ("msStereoMode"))
        msStereo = ms->getValue() > 0.5f;
    eqFreqView->setFftChannelContext (mono, msStereo, eqPanel->isStereoLinked(), eqPanel->activeChannel);

    const bool capture = curveExpanded && eqFreqView->fftEnabled;
    processor.fftCaptureOn.store (capture);
    if (capture)
        eqFreqView->updateFFT();

    const float o = juce::jmax (processor.clipGrPeak[0].exchange (0.0f), processor.clipGrPeak[1].exchange (0.0f));
    float dB = o > 0.00001f ? -20.0f * std::log10 (juce::jmax (1.0f - o, 0.000001f)) : 0.0f;
    if (dB > grHeldDb)
    {
        grHeldDb = dB;
        grHoldTicks = 12;
    }
    else if (grHoldTicks > 0)
    {
        --grHoldTicks;
        dB = grHeldDb;
    }
    else
    {
        grHeldDb = juce::jmax (grHeldDb - 1.3333334f, 0.0f);
        dB = grHeldDb;
    }
    bottomBar->setClipperGR (juce::jlimit (0.0f, 1.0f, dB / 6.0f), dB);

    if (helpMode)
        helpHoverStep();
}

void LumoraEditor::applyDisplayState()
{
    const bool help = processor.uiHelpMode.load();
    const bool peak = processor.uiPeakMode.load();
    const bool fftOn = processor.uiFftEnabled.load();
    const int sizeIdx = juce::jlimit (0, 2, processor.uiFftSize.load());
    const int slopeIdx = juce::jlimit (0, 2, processor.uiOctCorr.load());
    const int dB = processor.uiDbScale.load();
    const int cycle = juce::jlimit (0, 2, processor.uiFftViewCycle.load());

    if (help == appliedHelp && peak == appliedPeak && fftOn == appliedFftOn && sizeIdx == appliedFftSize
        && slopeIdx == appliedOctCorr && dB == appliedDbScale && cycle == appliedViewCycle)
        return;

    static constexpr int orders[3] { 11, 12, 13 };
    static constexpr float slopes[3] { 0.0f, 3.0f, 4.5f };

    bottomBar->applyStoredDisplayState (fftOn, sizeIdx, slopeIdx, dB);
    topBar->syncMeterModeState (peak);
    trimMeterRow->setMeterMode (peak);
    eqFreqView->setFFTEnabled (fftOn);
    eqFreqView->setFftOrder (orders[sizeIdx]);
    eqFreqView->setOctCorrSlope (slopes[slopeIdx]);
    eqFreqView->setDbScale (dB);
    eqFreqView->setFftViewCycle (cycle);

    helpMode = help;
    topBar->syncHelpBtnState (help);
    if (! help)
    {
        hoverTarget = nullptr;
        hoverTicks = 0;
        if (helpAlpha > 0.0f)
        {
            helpAlpha = 0.0f;
            repaint();
        }
    }

    processor.fftCaptureOn.store (curveExpanded && fftOn);

    appliedHelp = help;
    appliedPeak = peak;
    appliedFftOn = fftOn;
    appliedFftSize = sizeIdx;
    appliedOctCorr = slopeIdx;
    appliedDbScale = dB;
    appliedViewCycle = cycle;
}

} // namespace velkon
