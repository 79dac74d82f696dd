/*
 * Shows help for the control under the mouse in a translucent band across the window's top or
 * bottom. Mouse moves pick the target, the hover step turns resting time into an opacity, and
 * painting draws a cached text layout over the panels at that opacity. These stages share
 * hoverTarget, hoverTicks and helpAlpha, while the layout and band are rebuilt only when the
 * target, language or editor size changes. Targets have to be registered first, since an
 * unregistered component yields no help.
 */
#include "LumoraEditor.h"

#include "../../processor/PluginProcessor.h"

#include <cmath>

namespace velkon
{

namespace
{
// Added or removed per hover step: a full fade takes seven steps, six reaching 0.90 and the
// seventh clamped to 1.
constexpr float fadeStep = 0.15f;
// The counter runs while it is at most 14, so fifteen steps pass before the fade starts on the
// sixteenth.
constexpr int dwellTicks = 14;
const juce::Colour dividerColour { 0xff5c5f6d };

int scaledPixels (float v, int width)
{
    return (int) std::nearbyint ((double) (v * (float) width / 1100.0f));
}
} // namespace

void LumoraEditor::buildHelpTexts()
{
    topBar->registerHelpTargets (helpTargets);
    trimMeterRow->registerHelpTargets (helpTargets);
    eqPanel->registerHelpTargets (helpTargets);
    micLinePanel->registerHelpTargets (helpTargets);
    bottomBar->registerHelpTargets (helpTargets);

    // Listening to nested children too is needed because a knob or combo box inside a panel
    // receives the mouse events, not the panel.
    for (juce::Component* panel : { (juce::Component*) topBar.get(), (juce::Component*) trimMeterRow.get(),
                                    (juce::Component*) eqPanel.get(), (juce::Component*) micLinePanel.get(),
                                    (juce::Component*) bottomBar.get() })
        panel->addMouseListener (this, true);
    curveButton.addMouseListener (this, false);
    knobsButton.addMouseListener (this, false);
}

void LumoraEditor::setHelpMode (bool on)
{
    helpMode = on;
    processor.uiHelpMode.store (on);
    processor.captureSessionUi();
    topBar->syncHelpBtnState (on);
    if (! on)
    {
        // With the mode off nothing fades out step by step, so the state is cleared at once and a
        // full repaint removes the band.
        hoverTarget = nullptr;
        helpAlpha = 0.0f;
        hoverTicks = 0;
        repaint();
    }
}

juce::Component* LumoraEditor::helpTargetFor (juce::Component* c) const
{
    // A control's inner parts (a combo box's label, a knob's text box) receive the mouse events:
    // the help belongs to the nearest registered ancestor.
    for (; c != nullptr && c != this; c = c->getParentComponent())
        if (helpTargets.find (c) != helpTargets.end())
            return c;
    return nullptr;
}

void LumoraEditor::mouseMove (const juce::MouseEvent& e)
{
    if (! helpMode)
        return;
    auto* target = helpTargetFor (e.eventComponent);
    // Moves within one control leave the dwell count running; only a change of target restarts it.
    if (target == hoverTarget)
        return;
    hoverTarget = target;
    hoverTicks = 0;
    // A band already on show switches text at its current opacity, then waits out a new dwell
    // before brightening further. With no new target it keeps the old text and fades.
    if (helpAlpha > 0.0f)
        helpUpdate();
}

void LumoraEditor::helpHoverStep()
{
    // The position is polled because hoverTarget changes on mouse moves alone, which stop once the
    // mouse has left the window.
    const auto mouse = mouseScreenPosition();
    const bool inside = getScreenBounds().toFloat().contains (mouse);

    if (inside && hoverTarget != nullptr && helpTargets.count (hoverTarget) != 0)
    {
        if (hoverTicks <= dwellTicks)
        {
            ++hoverTicks;
            return;
        }
        if (helpAlpha < 1.0f)
        {
            helpAlpha = juce::jmin (helpAlpha + fadeStep, 1.0f);
            helpUpdate();
        }
        return;
    }

    if (! inside && hoverTarget != nullptr)
    {
        hoverTarget = nullptr;
        hoverTicks = 0;
    }
    if (helpAlpha > 0.0f)
    {
        helpAlpha = juce::jmax (helpAlpha - fadeStep, 0.0f);
        helpUpdate();
    }
    else
    {
        hoverTicks = 0;
    }
}

void LumoraEditor::helpUpdate()
{
    rebuildHelpLayoutIfNeeded();
    auto r = helpBand;
    // A band at the top has its divider on the row just below it, so the repainted area is one row
    // taller.
    if (r.getY() == 0)
        r.setHeight (r.getHeight() + 1);
    // When the band changes place or height, its old area is repainted too, or the previous band
    // would stay on screen.
    if (r != lastHelpRepaint)
        repaint (lastHelpRepaint);
    repaint (r);
    lastHelpRepaint = r;
}

std::vector<StyledRun> LumoraEditor::helpRuns (float alpha) const
{
    std::vector<StyledRun> runs;
    for (const auto& segment : helpSegments)
    {
        StyledRun run;
        run.text = segment.text;
        run.font = segment.warning ? helpBoldFont : helpFont;
        run.colour = (segment.warning ? juce::Colours::orangered : juce::Colours::white).withMultipliedAlpha (alpha);
        run.bold = segment.warning;
        runs.push_back (std::move (run));
    }
    return runs;
}

bool LumoraEditor::rebuildHelpLayoutIfNeeded()
{
    const auto found = helpTargets.find (hoverTarget);
    if (hoverTarget == nullptr || found == helpTargets.end())
        return helpAlpha > 0.0f && cachedHelpTarget != nullptr;   // fading out: the last text stays

    const int w = getWidth(), h = getHeight();
    // Fade steps and repaints end here, as opacity is not part of what the layout depends on.
    if (hoverTarget == cachedHelpTarget && languageJa == cachedHelpJa && w == cachedHelpWidth
        && h == cachedHelpHeight)
        return true;
    cachedHelpTarget = hoverTarget;
    cachedHelpJa = languageJa;
    cachedHelpWidth = w;
    cachedHelpHeight = h;

    const auto& text = found->second;
    const auto part = HelpTexts::languagePart (text, languageJa);

    // Type scales with the window: 14 units high at a width of 1100, 28 at 2200.
    const float fontHeight = (float) w * 0.0127272727f;
    auto typeface = languageJa && lookAndFeel->japaneseTypeface != nullptr ? lookAndFeel->japaneseTypeface
                                                                            : lookAndFeel->playTypeface;
    helpFont = CustomLookAndFeel::makeFont (typeface, fontHeight);
    helpBoldFont = helpFont;

    helpSegments = HelpTexts::runsOf (part);

    helpLineSpacing = (float) w * 0.00545454537f;
    helpPadX = scaledPixels (16.0f, w);
    helpPadY = scaledPixels (8.0f, w);

    // Laid out at full opacity; the current fade is applied when drawing, so one layout serves the
    // whole fade.
    helpLayout.layout (helpRuns (1.0f), (float) (w - 2 * helpPadX), helpLineSpacing);
    helpTextHeight = helpLayout.getHeight();

    // At width 1100, text 40 high gives a band of 40 + 56 = 96, but never more than a third of the
    // editor's height.
    const int bandH = juce::jmin (h / 3, (int) std::nearbyint (helpTextHeight) + 2 * scaledPixels (28.0f, w));
    const auto target = getLocalArea (hoverTarget->getParentComponent(), hoverTarget->getBounds());
    // The band sits at the bottom unless it would cover the target: with height 600 and band 96, a
    // target ending at 504 keeps it there, one ending at 505 sends it to the top.
    const int y = target.getBottom() <= h - bandH ? h - bandH : 0;
    helpBand = { 0, y, w, bandH };
    return true;
}

void LumoraEditor::paintOverChildren (juce::Graphics& g)
{
    // Counted before the early returns, so paints without help are included.
    ++paintsSeen;
    if (! helpMode || helpAlpha <= 0.0f || ! rebuildHelpLayoutIfNeeded())
        return;

    auto area = helpBand;
    if (area.getY() == 0)
        area.setHeight (area.getHeight() + 1);
    if (! g.clipRegionIntersects (area))
        return;

    const int w = getWidth();
    g.setColour (juce::Colours::black.withAlpha (0.85f * helpAlpha));
    g.fillRect (helpBand);

    g.setColour (dividerColour.withAlpha (helpAlpha));
    const int dividerY = helpBand.getY() == 0 ? helpBand.getHeight() : helpBand.getY();
    g.fillRect (0, dividerY, w, 1);

    // The layout is made for the inner width; a text taller than the band is cut at both ends.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (helpBand);
    const int innerH = juce::jmax (helpBand.getHeight() - 2 * helpPadY, 0);
    // Centres the text between the paddings: band 96, padding 8 and text 40 give a start 8 + (80 -
    // 40) / 2 = 28 below the band's top.
    helpLayout.draw (g,
                     { (float) helpPadX,
                       (float) (helpBand.getY() + helpPadY) + ((float) innerH - helpTextHeight) * 0.5f },
                     helpAlpha);
}

} // namespace velkon
