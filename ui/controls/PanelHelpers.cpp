/*
 * Shared helpers for panels with knobs: they turn parameter states into slider values, draw a
 * knob's tick scale and value text, and format, classify or snap frequencies. Parameters are
 * looked up by id in the value tree, and an unknown id leads to a neutral result instead of a
 * failure. The drawing takes its highlighted tick from activeTickIndex(), which rounds with
 * roundHalfEven(), and its font from playFontFor(). No state is kept between calls.
 */
#include "PanelHelpers.h"

#include "CustomLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velkon
{

// A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4. Starting from floor makes this hold
// below zero too, as -2.5 has lower -3 and fraction 0.5 and ends at -2.
int roundHalfEven (double value)
{
    const double lower = std::floor (value);
    const double fraction = value - lower;
    auto result = (long long) lower;

    if (fraction > 0.5 || (fraction == 0.5 && (result % 2 != 0)))
        ++result;

    return (int) result;
}

// The stored 0 to 1 value is clamped before the range converts it to real units; an unknown id
// gives 0.
float uiParamValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId)
{
    const auto* parameter = tree.getParameter (parameterId);
    if (parameter == nullptr)
        return 0.0f;

    return tree.getParameterRange (parameterId).convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
}

void applyDoubleClickDefault (juce::Slider& slider, const juce::AudioProcessorValueTreeState& tree,
                              const juce::String& parameterId)
{
    const auto* parameter = tree.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const auto value = tree.getParameterRange (parameterId)
                           .convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
    // With this modifier a single Alt-click resets the slider as well as a double-click.
    slider.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier);
}

// With 6 ticks a proportion of 0.5 falls on 2.5 and selects tick 2. Fewer than two ticks give 0.
int activeTickIndex (double proportion, int tickCount)
{
    if (tickCount < 2)
        return 0;

    const auto p = juce::jlimit (0.0, 1.0, proportion);
    return juce::jlimit (0, tickCount - 1, roundHalfEven ((tickCount - 1) * p));
}

// Uses knob.getBounds(), so g must be drawing in the coordinates of the knob's parent.
void drawTickArcForKnob (juce::Graphics& g, juce::Slider& knob, int tickCount, float scale)
{
    const float s = scale;
    const auto bounds = knob.getBounds().toFloat();

    const auto* top = knob.getTopLevelComponent();
    // The margin follows the width of the top-level component: 1650 gives a factor of 1.5 and a
    // margin of 3, and the limits keep it between 1.5 and 4.
    const float m = top != nullptr ? 2.0f * juce::jlimit (0.75f, 2.0f, (float) top->getWidth() / 1100.0f) : 2.0f;

    auto c = bounds.reduced (m);
    c.setSize (std::max (0.0f, c.getWidth()), std::max (0.0f, c.getHeight()));
    const auto textBox = knob.getTextBoxPosition();
    const float textBoxShrink = m + (float) knob.getTextBoxHeight();
    if (textBox == juce::Slider::TextBoxBelow)
        c.setHeight (std::max (0.0f, c.getHeight() - textBoxShrink));
    else if (textBox == juce::Slider::TextBoxAbove)
        c = c.withTrimmedTop (std::min (textBoxShrink, c.getHeight()));

    const float d = std::min (c.getWidth(), c.getHeight());
    const juce::Point<float> centre (c.getCentreX(), c.getCentreY() - 0.097f * d);
    const float r = 0.44f * d;

    juce::Path arc;
    // Arc angles run clockwise from the top: 220 to 500 degrees, a sweep of 280. The ticks below
    // use cosine and sine, which start at the right, so the same start is 130 degrees there.
    arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, 3.8397243f, 8.7266464f, true);
    g.setColour (juce::Colour (0xfff0f0f0).withAlpha (0.78f));
    g.strokePath (arc, juce::PathStrokeType (std::max (1.25f * s, 1.0f)));

    const auto proportion = knob.valueToProportionOfLength (knob.getValue());
    const int active = activeTickIndex (proportion, tickCount);

    for (int i = 0; i < tickCount; ++i)
    {
        // A single tick is handled apart to avoid dividing by zero. Six ticks lie 56 degrees
        // apart, from 130 to 410.
        const float degrees = tickCount == 1 ? 130.0f : 130.0f + (float) i * 280.0f / (float) (tickCount - 1);
        const float theta = juce::degreesToRadians (degrees);
        const juce::Line<float> tick (centre, centre + juce::Point<float> (std::cos (theta), std::sin (theta)) * r);

        if (i != active)
        {
            g.setColour (juce::Colour (0xfff0f0f0).withAlpha (0.62f));
            g.drawLine (tick, std::max (1.2f * s, 1.0f));
            continue;
        }

        // The active tick is drawn three times, from wide and faint to narrow and solid, which
        // gives it a glow.
        const juce::Colour lit (0xfffae062);
        g.setColour (lit.withAlpha (0.28f));
        g.drawLine (tick, std::max (3.5f * s, 3.0f));
        g.setColour (lit.withAlpha (0.72f));
        g.drawLine (tick, std::max (2.2f * s, 2.0f));
        g.setColour (lit);
        g.drawLine (tick, std::max (1.35f * s, 1.2f));
    }

    const bool x3Active = (bool) knob.getProperties().getWithDefault ("x3ValueActive", false);
    const float textWidth = std::max (120.0f * s, 90.0f);
    const auto textArea = juce::Rectangle<float> (centre.x - 0.5f * textWidth, centre.y + r - std::max (4.0f * s, 2.0f),
                                                  textWidth, std::max (15.0f * s, 12.0f));
    g.setColour (juce::Colour (x3Active ? 0xfff6d516 : 0xfff0f0f0));
    g.setFont (playFontFor (knob, std::max (12.0f * s, 9.0f)));
    g.drawText (knob.getTextFromValue (knob.getValue()), textArea, juce::Justification::centred, true);
}

std::vector<double> hpfSnapList()
{
    return { 0.0, 36.0, 60.0, 105.0, 185.0, 330.0 };
}

std::vector<double> lpfSnapList()
{
    // The last entry is the value that formatLpfKnob() shows as "Off".
    return { 3900.0, 5600.0, 8200.0, 12000.0, 16000.0, 24000.0 };
}

TypedValue classifyTypedValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return TypedValue::off;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    // At least one character must have been read, and text after the number is ignored, so "8.2k"
    // counts as a number. "inf" is parsed but is not finite and gives none.
    return end != utf8.c_str() && std::isfinite (v) ? TypedValue::number : TypedValue::none;
}

// 8200 reads "8.200 kHz" when not stepped and "8.2 kHz" when stepped, where 12000 becomes "12
// kHz". Values from 20000 up to just below 24000 all read as 20 kHz, and below 1000 the fraction
// is cut off.
juce::String formatLpfKnob (double hz, bool stepped)
{
    if (hz >= 24000.0)
        return "Off";

    const double v = std::min (hz, 20000.0);
    if (v >= 1000.0 && ! stepped)
        return juce::String (v / 1000.0, 3) + " kHz";

    const auto vf = (float) v;
    if (vf >= 1000.0f)
    {
        const float k = vf * 0.001f;
        if (std::abs (k - std::round (k)) <= 0.005f)
            return juce::String ((int) std::round (k)) + " kHz";
        return juce::String (k, 1) + " kHz";
    }

    return juce::String ((int) vf) + " Hz";
}

float snapStepMode (const juce::AudioProcessorValueTreeState& tree, float hz, const float* table, int count)
{
    jassert (table != nullptr && count > 0);

    const auto* stepFreq = tree.getParameter ("stepFreq");
    if (stepFreq == nullptr || ! (stepFreq->getValue() > 0.5f))
        return hz;

    // Distances are taken between logarithms, so the nearest entry is the one with the closest
    // ratio: 6800 between 5600 and 8200 goes to 8200, although 5600 is fewer hertz away. For hz 0
    // no distance beats the starting value, and table[0] is returned. On a tie the earlier entry
    // stays.
    const auto target = std::log (hz);
    float best = table[0];
    float bestDistance = 1.0e30f;

    for (int i = 0; i < count; ++i)
    {
        const float distance = std::abs (std::log (table[i]) - target);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = table[i];
        }
    }

    return best;
}

// Falls back to the default font when the component's look-and-feel is of another type or has no
// typeface loaded.
juce::Font playFontFor (const juce::Component& component, float height)
{
    if (auto* lookAndFeel = dynamic_cast<CustomLookAndFeel*> (&component.getLookAndFeel()))
        if (lookAndFeel->playTypeface != nullptr)
            return CustomLookAndFeel::makeFont (lookAndFeel->playTypeface, height);

    return juce::Font (height);
}

} // namespace velkon
