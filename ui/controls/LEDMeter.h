#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace velkon
{

// Stereo LED meter: two rows of 36 LEDs, 1 dB each from -36 dB, left channel on top. Every state
// of a row is rendered once into a cache (the row lit, the row dark, and a window around the
// highest LEDs of each state), so painting only blits a few images; after a change of
// size or scale the stale cache is drawn stretched until the size has been still for 60 ms.
class LEDMeter : public juce::Component,
                 public juce::Timer
{
public:
    static constexpr int numLeds = 36;
    static constexpr int numSteps = 38;

    // Where everything lies for a meter of width x height at UI scale `sc`, in component pixels.
    struct Layout
    {
        float margin, labelHeight;
        float innerWidth, innerHeight;
        float ledGap, rowGap;
        float ledWidth, pitch;
        float rowsHeight, rowHeight;
        float ledSize;
        int glowPad;
        juce::Point<float> topOrigin, bottomOrigin;

        static Layout compute (int width, int height, float sc);
        // Centre of LED j, relative to its row's origin.
        juce::Point<float> ledCentre (int j) const;
    };

    LEDMeter();
    ~LEDMeter() override;

    // 1 shows the peak pair, anything else the level pair.
    int mode = 0;

    void setLevels (float leftDb, float rightDb);
    void setPeakLevels (float leftDb, float rightDb);

    // 0 below -36 dB (or not a number), then one step per dB: -36 gives 1, -1 gives 36, -0.5 and
    // above 37.
    static int levelToStep (float dB);
    // How strongly LED j of a row at `step` shows its "on" image: 1 lit, 0.42 and 0.16 for the
    // two LEDs bleeding above the highest lit one, 0 dark.
    static float ledOnOpacity (int step, int led);

    // LED image `index` (off: cyan, green, yellow, red; then on, in the same order) at
    // pixels x pixels, as the rows draw it: the pixels downscaleImage gives from the whole art.
    static juce::Image ledArt (int index, int pixels);

    void repaintIfDisplayChanged();
    // Starts decoding the LED art on a worker thread, once per process, so that the first
    // meter's first paint finds it decoded or being decoded. Returns whether it is decoded,
    // without waiting.
    static bool prepareArt();

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void rebuildCache (float sc, float ps);
    // Builds the cache for the meter's size and scale now, so that its next paint only blits:
    // a window showing a new size calls it just before the meter shows, rather than showing the
    // old cache stretched and rebuilding it 60 ms later.
    void prepareCache();

    // The cached background; replaced on every rebuild.
    const juce::Image& cachedBackground() const { return backgroundImage; }
    // For checks: the top or bottom row at `step` as the cache gives it, and drawn whole, in one
    // piece, as the cache stands for (empty before the first build).
    juce::Image cachedRow (bool top, int step);
    juce::Image wholeRow (bool top, int step) const;

private:
    float levelL = -36.0f, levelR = -36.0f;
    float peakL = -36.0f, peakR = -36.0f;
    std::array<int, 4> shownSteps { -1, -1, -1, -1 };

    // One row's cache: the row all lit and all dark, and for each step the window around its
    // highest LEDs drawn in that state; the row shown is put together from them, the lit row left
    // of the window and the dark row right of it, when its step changes, and drawn in one piece
    // (pieces drawn side by side under a transform that is not a whole-pixel shift would leave
    // seams where their antialiased edges meet).
    struct RowWindow
    {
        juce::Range<int> columns;
        juce::Image image;
    };
    struct RowCache
    {
        juce::Image lit, dark;
        std::array<RowWindow, numSteps> windows;
        juce::Image shown;
        int shownStep = -1;
    };

    juce::Image backgroundImage;
    RowCache topRow, bottomRow;
    int cacheWidth = 0, cacheHeight = 0;
    float cacheScale = 0.0f, cachePixelScale = 0.0f;
    bool rebuildRequested = false;
    int rowX = 0, topRowY = 0, bottomRowY = 0;
    float rowFractionX = 0.0f, topRowFractionY = 0.0f, bottomRowFractionY = 0.0f;
    int glowPad = 0;

    float uiScale() const;
    // Draws the LEDs of a row at `step` that reach columns `columns` (in physical pixels) into
    // `canvas`, an image of the whole row's size.
    void renderRow (const Layout& layout, int step, juce::Point<float> fraction, float ps,
                    const std::array<juce::Image, 8>& leds, juce::Range<int> columns, juce::Image& canvas) const;
    // The row at `step`, put together from the cache.
    static const juce::Image& rowAt (RowCache& row, int step);
    juce::Image renderBackground (const Layout& layout, float sc, float ps) const;
    // The LED art at the size a layout's LEDs are drawn at.
    static std::array<juce::Image, 8> ledsFor (const Layout& layout, float ps);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LEDMeter)
};

} // namespace velkon
