#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BottomBar.h"
#include "ChromeImages.h"
#include "EditorCover.h"
#include "EQFreqView.h"
#include "EQPanel.h"
#include "HelpTargets.h"
#include "MicLinePanel.h"
#include "TopBar.h"
#include "TrimMeterRow.h"
#include "../controls/CustomLookAndFeel.h"
#include "../controls/HelpTexts.h"
#include "../controls/GraphicsUtils.h"
#include "../controls/OptionsMenu.h"

#include <functional>
#include <atomic>
#include <memory>
#include <vector>

namespace velkon
{
class LumoraProcessor;

// Ticks the current preset (an id of 0 never ticks) among the action items, sections included.
void markPresetSelection (std::vector<OptionsMenu::Item>& items, int presetId);

// The plug-in window: the rack chrome, the six panels on a design grid 1100 units wide, the two
// expand buttons that switch between its three layouts (curve hidden, curve and knobs, compact),
// the settings and preset menus, the About box and the help overlay. A 30 Hz timer keeps the
// panels in step with the processor, whose UI-state fields hold the master copy of every
// remembered setting.
class LumoraEditor : public juce::AudioProcessorEditor,
                     public juce::Timer
{
public:
    // Fixed aspect ratio while the curve is hidden; a minimum height proportional to the width
    // while it is shown.
    class ProportionalMinHeightConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                          bool stretchingBottom, bool stretchingRight) override;

        int designWidth = 0;
        int minDesignHeight = 0;
        double aspectRatio = 0.0;
    };

    explicit LumoraEditor (LumoraProcessor&);
    ~LumoraEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void setScaleFactor (float newScale) override;
    // On a desktop (in a window) but not showing: hidden or minimised by the host.
    bool isHiddenOnScreen() const;

    void updateConstrainer();
    void toggleEQFreqView();
    void toggleEQPanel();
    void buildHelpTexts();
    void applyDisplayState();

    void showSettingsMenu();
    void showPresetMenu();
    void showAboutDialog();
    void setHelpMode (bool on);
    bool rebuildHelpLayoutIfNeeded();

    void paintChrome (juce::Graphics&);
    void paintChromeRails (juce::Graphics&);
    juce::String chromeCacheKey() const;

    // Opens a web address; the default launches the user's browser.
    std::function<void (const juce::URL&)> openUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

    // Where the mouse is, in screen coordinates; the main mouse source unless replaced.
    std::function<juce::Point<float>()> mouseScreenPosition = [] {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    };

    // The art the chrome is painted with; the embedded art unless replaced.
    void setChromeImages (const ChromeImages& images);

    // The About box's message text.
    static juce::String aboutText();

    LumoraProcessor& processor;
    std::shared_ptr<CustomLookAndFeel> lookAndFeel;
    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<TrimMeterRow> trimMeterRow;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<EQFreqView> eqFreqView;
    std::unique_ptr<MicLinePanel> micLinePanel;
    std::unique_ptr<BottomBar> bottomBar;
    juce::TextButton curveButton;
    juce::TextButton knobsButton;
    OptionsMenu settingsMenu, presetMenu;
    ProportionalMinHeightConstrainer constrainer;

    bool isCurveExpanded() const noexcept { return curveExpanded; }
    bool areKnobsVisible() const noexcept { return knobsVisible; }
    bool isHelpMode() const noexcept { return helpMode; }
    bool isLanguageJa() const noexcept { return languageJa; }
    juce::Component* getResizeCorner() const noexcept;
    juce::Component* getHoverTarget() const noexcept { return hoverTarget; }
    float getHelpAlpha() const noexcept { return helpAlpha; }
    juce::Rectangle<int> getHelpBand() const noexcept { return helpBand; }
    const WrappedText& getHelpLayout() const noexcept { return helpLayout; }
    float getHelpTextHeight() const noexcept { return helpTextHeight; }
    HelpTargetMap& getHelpTargets() noexcept { return helpTargets; }
    // How often the cached chrome layer has been rendered.
    int getChromeRenders() const noexcept { return chromeRenders; }
    // Whether the editor shows its current size in full. In a window, a change of width (and the
    // first showing) covers the editor with its last settled frame stretched while the chrome
    // layer is painted on a worker thread; then the panels are shown one per message, each once
    // its knob frames have been made on worker threads, so that no message holds the host's
    // message thread for the whole window.
    bool isSettled() const noexcept { return settleStage == SettleStage::settled; }
    // How many steps of settling have run.
    int getSettleSteps() const noexcept { return settleSteps; }

private:
    class CaptureOnReleaseCorner;

    // What the chrome layer is painted from, taken on the message thread so that a worker can
    // paint it: the key it is painted for, the size, the blue texture's rows and origin, and the
    // rails and wood at their drawn size.
    struct ChromePlan
    {
        struct Strip
        {
            const juce::Image* image;
            int width, height;
        };
        juce::String key;
        int width = 0, height = 0, barH = 0;
        juce::Point<int> textureOrigin;
        std::vector<juce::Range<int>> textureRows;
        std::vector<Strip> strips;
    };
    // The rails and wood strips (each drawn stretched to the window's width) and the black gaps.
    struct RailLayout
    {
        struct Strip
        {
            const juce::Image* image;
            int y, height;
        };
        std::vector<Strip> strips;
        std::vector<juce::Range<int>> gaps;
    };
    struct PreparedChrome;
    class SettleTimer : public juce::Timer
    {
    public:
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    enum class SettleStage
    {
        settled,
        waitingForArt,
        paintingChrome,
        revealing,
        repainting,
        capturing
    };

    ChromePlan chromePlan() const;
    static void paintChromePlan (juce::Graphics&, const ChromePlan&, const ChromeImages&);
    static juce::Image scaleStrip (const juce::Image& source, int width, int height);
    RailLayout railLayout() const;
    bool adoptPreparedChrome (const juce::String& key);
    void startChromeJob();
    void beginSettling();
    void showStandIn (bool shown);
    void coverParts();
    void paintSettledFrame (juce::Graphics&);
    void settleStep();
    void paintShownPartNow();
    bool shownPartIsPainted();
    std::vector<juce::Component*> partsToReveal();
    void startCapture();
    bool captureNextBand();


    // Where a window set the editor's size (or converted it at a host's new content scale),
    // resizes the editor to the size it can show there; true when it did (laid out by then).
    bool keepToItsSize();
    // The size the editor shows in a window that gave it its size: the one it showed before while
    // the window's pixels are within a pixel of it, else the largest the window holds, in range.
    juce::Point<int> sizeInWindow (const juce::Component& window) const;
    // Whether the window's pixels are within a pixel of those of the editor at `size`.
    bool windowHolds (const juce::Component& window, juce::Point<int> size) const;
    void askWindowForSize();
    int designHeight() const noexcept;
    juce::Point<int> sizeForPercent (int percent) const;
    void setSizeForPercent (int percent);
    void askHostForPercent (int percent);
    void askHostForSize (juce::Point<int> size);
    void holdHostToAskedPercent();
    void postHeightFix (int width, int height, bool curveShown);
    void closeMenus();
    void helpUpdate();
    void helpHoverStep();
    juce::Component* helpTargetFor (juce::Component* c) const;
    std::vector<StyledRun> helpRuns (float alpha) const;

    bool curveExpanded = false;
    bool knobsVisible = true;
    int pendingFixWidth = 0, pendingFixHeight = 0;
    // A size the editor asked its host for (chosen from the settings menu, or where a drag of its
    // corner took it), while the host's answer to it may still come: the size, its percentage and
    // how often it has been asked for again; and the size the editor opened at, which a host may
    // keep as its window's minimum.
    int askedPercent = 0;
    juce::Point<int> askedSize;
    int timesAskedAgain = 0;
    int openedPercent = 100;
    // Set by a new content scale until the next message: the size the host's wrapper gives the
    // editor meanwhile is its old window converted, which the editor's own size replaces.
    bool followingNewScale = false;
    std::unique_ptr<CaptureOnReleaseCorner> resizeCorner;
    bool languageJa = false;

    float cpuPercent = 0.0f;
    int cpuTick = 0, undoTick = 0, labelTick = 0;
    float grHeldDb = 0.0f;
    int grHoldTicks = 0;
    bool lastMono = false;
    bool helpMode = false;
    bool appliedHelp = false, appliedPeak = false, appliedFftOn = true;
    int appliedFftSize = -1, appliedOctCorr = -1, appliedDbScale = -1, appliedViewCycle = -1;

    juce::Image chromeCache;
    juce::String chromeCacheKeyStored;
    // The rail and wood strips at their drawn size for the current key, so a paint only blits them.
    struct ScaledStrip
    {
        const juce::ImagePixelData* source;
        int width, height;
        juce::Image image;
    };
    std::vector<ScaledStrip> scaledStrips;
    const juce::Image& scaledStrip (const juce::Image& source, int width, int height);
    // The embedded art unless a caller set other; taken at the first paint, so that its decoding
    // (started on a worker thread by the constructor) runs while the panels are built.
    const ChromeImages* chromeImages = nullptr;
    int chromeRenders = 0;

    HelpTargetMap helpTargets;
    juce::Component* hoverTarget = nullptr;
    int hoverTicks = 0;
    float helpAlpha = 0.0f;
    std::vector<HelpTexts::Run> helpSegments;
    float helpTextHeight = 0.0f;
    float helpLineSpacing = 0.0f;
    int helpPadX = 0, helpPadY = 0;
    juce::Font helpFont, helpBoldFont;
    juce::Component* cachedHelpTarget = nullptr;
    bool cachedHelpJa = false;
    int cachedHelpWidth = 0, cachedHelpHeight = 0;
    juce::Rectangle<int> helpBand, lastHelpRepaint;
    WrappedText helpLayout;

    SettleStage settleStage = SettleStage::settled;
    bool settledOnce = false;
    int laidOutWidth = 0;
    SettleTimer settleTimer;
    std::vector<std::unique_ptr<EditorCover>> partCovers;
    std::vector<juce::Component::SafePointer<juce::Component>> revealQueue;
    std::shared_ptr<PreparedChrome> preparedChrome;
    // The chrome layer wanted: a layer queued for a size the editor has since left, or for an
    // editor closed, is dropped before a worker paints it.
    const std::shared_ptr<std::atomic<int>> wantedChrome = std::make_shared<std::atomic<int>> (0);
    // The editor as it last settled, at half its size (opaque), and, while it settles, that frame
    // stretched to the current size, which the covers and the window's background show.
    juce::Image settledFrame, standIn;
    // The settled frame being painted, at the window's pixel scale, one band of rows per message:
    // the rows painted so far, and the scale.
    juce::Image partialFrame;
    int partialFrameRows = 0;
    // The rows of the window painted once more after the last part showed.
    int repaintedRows = 0;
    // Paints of the editor (counted in paintOverChildren, which every paint reaches), and whether
    // the window has yet to paint what the last step of settling showed: the count it had then.
    int paintsSeen = 0, paintsSeenWhenShown = 0;
    bool waitingForPaint = false;
    int settleSteps = 0;
    float partialFrameScale = 1.0f;
    int laidOutHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoraEditor)
};

} // namespace velkon
