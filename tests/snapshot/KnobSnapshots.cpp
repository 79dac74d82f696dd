// Snapshot entries of the film-strip knobs: every strip at five values, each knob with the drop
// shadow and tick arc its panel draws around it, the disabled looks and the typed-value editor.
#include "SnapshotEntries.h"

#include "ui/controls/KnobComponent.h"
#include "ui/controls/PanelHelpers.h"

namespace velkon::snapshot
{
namespace
{
struct KnobState
{
    KnobComponent::Style style = KnobComponent::bigYellow;
    bool pointer = false;
    double proportion = 0.0;
    bool enabled = true;
    bool visuallyDisabled = false;
    bool valueEditor = false;
};

// One knob on a panel ground, as a panel paints it: shadows first, then the arc, then the knob.
class KnobScene : public juce::Component
{
public:
    KnobScene (const KnobState& state, juce::Rectangle<int> designBounds)
        : knob (state.style), bounds (designBounds), valueEditor (state.valueEditor)
    {
        knob.usePointerArt = state.pointer;
        knob.setRange (-18.0, 18.0, 0.01);
        knob.setNumDecimalPlacesToDisplay (1);
        knob.setTextValueSuffix (" dB");
        knob.setValue (knob.proportionOfLengthToValue (state.proportion), juce::dontSendNotification);
        knob.setEnabled (state.enabled);
        knob.getProperties().set ("visuallyDisabled", state.visuallyDisabled);
        addAndMakeVisible (knob);
    }

    void resized() override
    {
        const float s = scale();
        knob.setBounds (juce::roundToInt ((float) bounds.getX() * s), juce::roundToInt ((float) bounds.getY() * s),
                        juce::roundToInt ((float) bounds.getWidth() * s),
                        juce::roundToInt ((float) bounds.getHeight() * s));
        if (valueEditor)
            knob.openValueEditor();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff3d4a9e));
        KnobComponent::paintPanelShadows (g, *this);
        drawTickArcForKnob (g, knob, 11, scale());
    }

private:
    float scale() const
    {
        const auto* top = getTopLevelComponent();
        return top != nullptr && top != this ? (float) top->getWidth() / 1100.0f : 1.0f;
    }

    KnobComponent knob;
    juce::Rectangle<int> bounds;
    bool valueEditor;
};

void addKnob (Registry& registry, const juce::String& name, const KnobState& state)
{
    // Big knobs are shown large (100 design pixels), small ones below the large-display size.
    const bool big = state.style != KnobComponent::smallGrey;
    const juce::Point<int> sceneSize = big ? juce::Point<int> { 116, 112 } : juce::Point<int> { 84, 82 };
    const juce::Rectangle<int> knobBounds = big ? juce::Rectangle<int> { 8, 4, 100, 100 }
                                                : juce::Rectangle<int> { 8, 4, 68, 68 };
    registry.add (name, sceneSize, [state, knobBounds] (Stage&) { return std::make_unique<KnobScene> (state, knobBounds); });
}
} // namespace

void addKnobSnapshots (Registry& registry)
{
    struct Strip
    {
        const char* name;
        KnobComponent::Style style;
        bool pointer;
    };
    const auto lit = static_cast<KnobComponent::Style> (2);
    const Strip strips[] = {
        { "bigYellow.plain", KnobComponent::bigYellow, false }, { "bigYellow.pointer", KnobComponent::bigYellow, true },
        { "smallGrey.plain", KnobComponent::smallGrey, false }, { "smallGrey.pointer", KnobComponent::smallGrey, true },
        { "lit.plain", lit, false },                            { "lit.gain", lit, true },
    };
    const std::pair<const char*, double> values[] = {
        { "p000", 0.0 }, { "p025", 0.25 }, { "p050", 0.5 }, { "p075", 0.75 }, { "p100", 1.0 }
    };

    for (const auto& strip : strips)
        for (const auto& [valueName, proportion] : values)
            addKnob (registry, juce::String ("knob.") + strip.name + "." + valueName,
                     { strip.style, strip.pointer, proportion, true, false });

    for (const auto& strip : { strips[0], strips[1], strips[2] })
    {
        addKnob (registry, juce::String ("knob.") + strip.name + ".disabled",
                 { strip.style, strip.pointer, 0.7, false, false });
        addKnob (registry, juce::String ("knob.") + strip.name + ".visuallyDisabled",
                 { strip.style, strip.pointer, 0.7, true, true });
    }

    // The typed-value editor open over the value text, in the text's own font.
    addKnob (registry, "knob.bigYellow.plain.valueEditor", { KnobComponent::bigYellow, false, 0.7, true, false, true });
}

} // namespace velkon::snapshot
