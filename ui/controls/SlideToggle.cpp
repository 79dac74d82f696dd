/*
 * Draws a segmented switch and animates its highlight. targetPosition is the chosen segment and
 * position the fractional place where the highlight is drawn; slideTo lets the timer close the gap
 * between them, while jumpTo closes it at once. A click changes neither: it goes to a callback,
 * and the owner answers with slideTo or jumpTo. Painting derives the highlight's place, its colour
 * and the lit label from position alone.
 */
#include "SlideToggle.h"

#include "ControlScale.h"

SlideToggle::SlideToggle() = default;

SlideToggle::~SlideToggle()
{
    stopTimer();
}

int SlideToggle::clampIndex (int index) const noexcept
{
    // The inner jmax keeps the upper limit at 0 when there are no segments.
    return juce::jlimit (0, juce::jmax (0, numSegments - 1), index);
}

void SlideToggle::slideTo (int index)
{
    const int target = clampIndex (index);
    // A slide already heading for this segment simply carries on.
    if (target == targetPosition)
        return;
    targetPosition = target;
    startTimerHz (60);
}

void SlideToggle::jumpTo (int index)
{
    // Stopped first so that a slide in progress does not keep ticking after the jump.
    stopTimer();
    targetPosition = clampIndex (index);
    position = (float) targetPosition;
    repaint();
}

juce::Colour SlideToggle::interpolateColor (float pos) const
{
    if (numSegments <= 2)
        return segmentColours[0].interpolatedWith (segmentColours[1], juce::jlimit (0.0f, 1.0f, pos));

    // Picks the pair of colours around pos: 1.5 gives i = 1 and an even mix of colours 1 and 2.
    // The cap at 2 keeps i + 1 inside the four-entry array.
    const int i = pos <= 1.0f ? 0 : (pos <= 2.0f ? 1 : 2);
    return segmentColours[(size_t) i].interpolatedWith (segmentColours[(size_t) i + 1],
                                                        juce::jlimit (0.0f, 1.0f, pos - (float) i));
}

void SlideToggle::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const int count = juce::jmax (1, numSegments);
    const int width = juce::jmax (1, getWidth());
    // With three segments over 200 pixels, x = 150 gives 2.25 and so segment 2; x = 200 would give
    // 3 and is clamped to 2.
    const int index = juce::jlimit (0, count - 1, (int) ((float) count * e.position.x / (float) width));

    if (onSegmentClick != nullptr)
        onSegmentClick (index, (e.mods.isRightButtonDown() || e.mods.isCtrlDown()) ? -1 : 1);
    else if (onSelect != nullptr)
        onSelect (index);
    else if (onClick != nullptr)
        onClick();
}

void SlideToggle::enablementChanged()
{
    repaint();
}

void SlideToggle::timerCallback()
{
    const float target = (float) targetPosition;
    if (std::abs (target - position) > 0.005f)
    {
        // Each tick covers 28% of the remaining distance, so the slide slows as it arrives: from 0
        // to 1 it passes 0.28, then about 0.48. It would only creep towards the target, hence the
        // snap within 0.005 that also ends the timer.
        position += (target - position) * 0.28f;
    }
    else
    {
        position = target;
        stopTimer();
    }
    repaint();
}

void SlideToggle::paint (juce::Graphics& g)
{
    const float u = velkon::controlScaleOf (*this);
    const float r = 4.0f * u;
    // The property only dims the drawing; mouseDown checks isEnabled alone, so such a toggle still
    // reports clicks.
    const bool dimmed = ! isEnabled() || (bool) getProperties()["visuallyDisabled"];
    const float dim = dimmed ? 0.3f : 1.0f;
    const auto bounds = getLocalBounds().toFloat();
    // Limited to 4 because the label and colour arrays are indexed up to this count.
    const int count = juce::jlimit (1, 4, numSegments);

    g.setColour (juce::Colour (0xff1a1c24));
    g.fillRoundedRectangle (bounds, r);
    const juce::Colour lineColour (0xff2a2c36);
    g.setColour (lineColour);
    // Inset by half the line thickness so that the stroke stays inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f * u), r, u);

    const float sw = bounds.getWidth() / (float) count;
    const juce::Rectangle<float> highlight (bounds.getX() + sw * position, bounds.getY(), sw, bounds.getHeight());
    const auto c = interpolateColor (position);
    g.setColour (c.withAlpha (0.18f * dim));
    g.fillRoundedRectangle (highlight, r);
    g.setColour (c.withAlpha (0.7f * dim));
    g.drawRoundedRectangle (highlight.reduced (0.5f * u), r, u);
    {
        const auto sheen = highlight.withHeight (0.4f * highlight.getHeight());
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.1f * dim), sheen.getCentreX(), sheen.getY(),
                                                 juce::Colours::transparentBlack, sheen.getCentreX(),
                                                 sheen.getY() + 0.4f * bounds.getHeight(), false));
        g.fillRoundedRectangle (sheen, r);
    }

    g.setColour (lineColour.withAlpha (0.5f));
    for (int i = 1; i < count; ++i)
    {
        const float lx = bounds.getX() + (float) i * bounds.getWidth() / (float) count;
        g.drawLine (lx, bounds.getY() + r, lx, bounds.getBottom() - r, u);
    }

    g.setFont (typeface != nullptr ? juce::Font (typeface).withHeight (fontHeight) : juce::Font (fontHeight));
    for (int k = 0; k < count; ++k)
    {
        // The lit label changes halfway through a slide: at 0.4 label 0 has its segment colour, at
        // 0.6 label 1 does, and at exactly 0.5 neither.
        const auto colour = std::abs (position - (float) k) < 0.5f ? segmentColours[(size_t) k]
                                                                   : textColour.withAlpha (0.35f);
        g.setColour (colour.withMultipliedAlpha (dim));
        g.drawText (labels[(size_t) k],
                    juce::Rectangle<float> (bounds.getX() + (float) k * sw, bounds.getY(), sw, bounds.getHeight()),
                    juce::Justification::centred, false);
    }
}
