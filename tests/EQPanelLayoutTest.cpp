// The EQ knob panel's two layouts on the design grid, and what it paints: the highlighted tick
// of each arc, the cached static layer, and no tiles in the compact layout.
#include "PanelTestSupport.h"

#include "ui/editor/EQPanel.h"

#include <gtest/gtest.h>

using namespace paneltest;
using velkon::EQPanel;
using R = juce::Rectangle<int>;

namespace
{
using Stage = PanelStage<EQPanel>;

// How far a pixel near `at` leans to the highlight's yellow (red well above blue): the best of a
// 3 x 3 neighbourhood, since the ticks are anti-aliased lines.
int yellowness (const juce::Image& image, juce::Point<float> at)
{
    int best = -255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = image.getPixelAt (juce::roundToInt (at.x) + dx, juce::roundToInt (at.y) + dy);
            best = std::max (best, (int) c.getRed() - (int) c.getBlue());
        }
    return best;
}

// The point at `distance` along tick i of an n-tick arc around the knob's art centre (the knob's
// bounds less the 2 px art margin, pivot 0.097 of the smaller side above the middle).
juce::Point<float> alongTick (const juce::Component& knob, int i, int n, float distance)
{
    const auto c = knob.getBounds().toFloat().reduced (2.0f);
    const juce::Point<float> centre (c.getCentreX(), c.getCentreY() - 0.097f * std::min (c.getWidth(), c.getHeight()));
    const float angle = juce::degreesToRadians (130.0f + (float) i * 280.0f / (float) (n - 1));
    return centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * distance;
}
} // namespace

TEST (EQPanelLayout, FullLayoutOnTheDesignGrid)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;

    EXPECT_EQ (panel.eqIn().getBounds(), R (43, 226, 110, 38));
    juce::Button* digital[] { &panel.digitalMode(), &panel.digitalFreq(), &panel.digitalQ(), &panel.digitalGain() };
    const int digitalY[] { 268, 300, 332, 364 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (digital[k]->getBounds(), R (43, digitalY[k], 110, 28)) << k;
    EXPECT_EQ (panel.stereoLink().getBounds(), R (943, 226, 110, 38));
    EXPECT_EQ (panel.leftChannel().getBounds(), R (943, 268, 53, 28));
    EXPECT_EQ (panel.rightChannel().getBounds(), R (1000, 268, 53, 28));
    EXPECT_EQ (panel.stepGain().getBounds(), R (943, 364, 110, 28));

    EXPECT_EQ (panel.knob (EQPanel::hpf).getBounds(), R (25, 42, 146, 118));
    EXPECT_EQ (panel.knob (EQPanel::lmfQ).getBounds(), R (414, 204, 88, 68));
    EXPECT_EQ (panel.knob (EQPanel::hfGain).getBounds(), R (745, 282, 146, 118));
    EXPECT_EQ (panel.knob (EQPanel::lpf).getBounds(), R (925, 42, 146, 118));
    EXPECT_TRUE (panel.eqModeCaption().getBounds().isEmpty());

    const int tileX[] { 10, 190, 370, 550, 730, 910 };
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (panel.moduleLabel (t).getBounds(), R (tileX[t], 8, 176, 24)) << t;

    // 75 %: each position rounds from its own scaled value, halves to even.
    stage.resize (825, 308);
    EXPECT_EQ (panel.moduleLabel (0).getX(), 8);
    EXPECT_EQ (panel.moduleLabel (1).getX(), 142);
    EXPECT_EQ (panel.moduleLabel (0).getWidth(), 132);
}

TEST (EQPanelLayout, CompactLayoutIsTwoRowsOfButtons)
{
    Stage stage (1100, 104);
    auto& panel = *stage.panel;
    panel.setCompactControlsOnly (true);

    EXPECT_EQ (panel.eqIn().getBounds(), R (248, 3, 96, 38));
    EXPECT_EQ (panel.stereoLink().getBounds(), R (248, 35, 96, 38));
    juce::Button* digital[] { &panel.digitalMode(), &panel.digitalFreq(), &panel.digitalQ(), &panel.digitalGain() };
    const int digitalX[] { 360, 476, 592, 708 };
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (digital[k]->getBounds(), R (digitalX[k], 8, 112, 28)) << k;
    EXPECT_EQ (panel.leftChannel().getBounds(), R (360, 40, 54, 28));
    EXPECT_EQ (panel.rightChannel().getBounds(), R (418, 40, 54, 28));
    EXPECT_EQ (panel.stepMode().getBounds(), R (476, 40, 112, 28));
    EXPECT_EQ (panel.eqModeCaption().getBounds(), R (248, 72, 96, 16));
    for (int k = 0; k < EQPanel::numKnobs; ++k)
        EXPECT_TRUE (panel.knob ((EQPanel::Knob) k).getBounds().isEmpty()) << k;
    EXPECT_FLOAT_EQ (panel.eqIn().labelFontSize, 12.0f);

    // The same value again does not lay the panel out anew.
    panel.eqIn().setBounds (0, 0, 1, 1);
    panel.setCompactControlsOnly (true);
    EXPECT_EQ (panel.eqIn().getBounds(), R (0, 0, 1, 1));

    panel.setCompactControlsOnly (false);
    stage.resize (1100, 410);
    EXPECT_EQ (panel.eqIn().getBounds(), R (43, 226, 110, 38));
    EXPECT_FLOAT_EQ (panel.eqIn().labelFontSize, 0.0f);
    EXPECT_TRUE (panel.eqModeCaption().getBounds().isEmpty());
}

TEST (EQPanelPaint, ArcsHighlightTheKnobsPosition)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;
    auto& p = stage.processor;
    auto& lf = panel.knob (EQPanel::lfFreq);

    struct Case
    {
        float hz;
        int lit, dark;
    };
    for (const auto& c : { Case { 95.0f, 2, 1 }, Case { 56.0f, 1, 2 }, Case { 270.0f, 4, 0 } })
    {
        lumora_test::setParam (p, "lfStep", c.hz);
        const auto image = stage.paintPanelOnly();
        // Outside the knob's art, near the arc's end of each tick.
        EXPECT_GT (yellowness (image, alongTick (lf, c.lit, 5, 41.0f)), 60) << c.hz << " Hz, tick " << c.lit;
        EXPECT_LT (yellowness (image, alongTick (lf, c.dark, 5, 41.0f)), 30) << c.hz << " Hz, tick " << c.dark;
    }

    // The HMF arc has a tick per measured step: its last one lights at the top of the range.
    lumora_test::setParam (p, "hmfFreq", 18000.0f);
    const auto image = stage.paintPanelOnly();
    auto& hmf = panel.knob (EQPanel::hmfFreq);
    EXPECT_GT (yellowness (image, alongTick (hmf, 18, 19, 41.0f)), 60);
    EXPECT_LT (yellowness (image, alongTick (hmf, 17, 19, 41.0f)), 30);
}

TEST (EQPanelPaint, StaticLayerIsCachedUntilSizeOrPlaceChangesAndCompactPaintsNoTiles)
{
    Stage stage (1100, 410);
    auto& panel = *stage.panel;

    const auto full = stage.paintPanelOnly();
    // The layer is opaque and holds what the window paints under the panel (here nothing: black).
    EXPECT_GT (full.getPixelAt (100, 200).getBrightness(), 0.5f) << "a tile";
    EXPECT_LT (full.getPixelAt (188, 200).getBrightness(), 0.25f) << "the gap between two tiles has only the shading";
    const auto first = panel.cachedStaticLayer();
    ASSERT_TRUE (first.isValid());

    stage.paintPanelOnly();
    EXPECT_TRUE (panel.cachedStaticLayer() == first) << "a repaint rendered the static layer again";

    // Moving the panel inside the window moves the texture's anchor: the layer is rendered again.
    stage.top.setSize (1100, 500);
    panel.setTopLeftPosition (0, 40);
    stage.paintPanelOnly();
    EXPECT_FALSE (panel.cachedStaticLayer() == first);

    panel.setCompactControlsOnly (true);
    panel.setBounds (0, 0, 1100, 104);
    const auto compact = stage.paintPanelOnly();
    for (const auto& at : { juce::Point<int> (100, 50), juce::Point<int> (600, 20), juce::Point<int> (1000, 90) })
        EXPECT_EQ (compact.getPixelAt (at.x, at.y).getAlpha(), 0) << at.toString();
}

// The knobs' arcs, value texts and glyphs are kept painted over a copy of the static layer: the
// window must show what painting them in place over that layer shows, wherever the panel sits, at
// 100 and 200 % (painted at the layer's own origin, JUCE rounded their antialiased edges after a
// different translation: up to two levels off).
TEST (EQPanelPaint, ValuesLayerMatchesPaintingTheValuesInPlace)
{
    struct Case
    {
        int width, height;
        juce::Point<int> place;
    };
    const Case cases[] = { { 1100, 410, { 0, 0 } }, { 1100, 410, { 0, 361 } }, { 2200, 820, { 0, 722 } }, { 2200, 820, { 3, 517 } } };
    for (const auto& c : cases)
    {
        Stage stage (c.width, c.height);
        stage.top.setSize (c.width + c.place.x, c.height + c.place.y);
        stage.panel->setBounds ({ c.place.x, c.place.y, c.width, c.height });

        juce::Image shots[2];
        for (auto& shot : shots)
            shot = juce::Image (juce::Image::ARGB, stage.top.getWidth(), stage.top.getHeight(), true);
        {
            juce::Graphics g (shots[0]);
            g.setOrigin (c.place);
            stage.panel->paint (g);
        }
        {
            juce::Graphics g (shots[1]);
            g.setOrigin (c.place);
            g.drawImageAt (stage.panel->cachedStaticLayer(), 0, 0);
            stage.panel->paintValues (g);
        }
        int worst = 0, differing = 0;
        for (int y = c.place.y; y < shots[0].getHeight(); ++y)
            for (int x = c.place.x; x < shots[0].getWidth(); ++x)
            {
                const auto a = shots[0].getPixelAt (x, y), b = shots[1].getPixelAt (x, y);
                const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
                worst = std::max (worst, d);
                differing += d > 0 ? 1 : 0;
            }
        EXPECT_EQ (worst, 0) << c.width << "x" << c.height << " at " << c.place.toString() << ": " << differing
                             << " pixels differ";
    }
}
