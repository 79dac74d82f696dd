#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Free functions the editor's panels share. Message thread only; they hold no state.
namespace velkon
{

// Nearest integer, halves to the even neighbour (the design grid's rounding).
int roundHalfEven (double value);

// The parameter's current real value (no snapping); 0 when the tree has no such parameter.
float uiParamValue (const juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);

// Double-click (or alt-click) returns the slider to the parameter's default; nothing when the
// parameter does not exist.
void applyDoubleClickDefault (juce::Slider& slider, const juce::AudioProcessorValueTreeState& tree,
                              const juce::String& parameterId);

// Draws the arc, `tickCount` ticks (the one nearest the value highlighted) and the value text
// around `knob`, into its parent's context in parent coordinates. Call it from the parent's
// paint: the knob, painted afterwards, covers the inner ends of the ticks. `scale` is the
// panel's width / 1100. Reads the knob's "x3ValueActive" property (amber value text).
void drawTickArcForKnob (juce::Graphics& g, juce::Slider& knob, int tickCount, float scale);

// Index of the highlighted tick for a value at `proportion` of the travel.
int activeTickIndex (double proportion, int tickCount);

// Stepped positions of the high-pass knobs (0 = Off) and of the low-pass knobs (24000 = Off), in Hz.
std::vector<double> hpfSnapList();
std::vector<double> lpfSnapList();

// Text of a low-pass knob at `hz`: "Off", "16.500 kHz", stepped "12 kHz" / "12.3 kHz", "850 Hz".
juce::String formatLpfKnob (double hz, bool stepped);

// While "stepFreq" is on, the table entry nearest to `hz` on a logarithmic scale (the earlier
// one on a tie); otherwise `hz`. The table must not be empty.
float snapStepMode (const juce::AudioProcessorValueTreeState& tree, float hz, const float* table, int count);

// What a value typed into an inline editor says: "off" in any case, a finite number at its start
// ("4.7k", "-6 dB"), or nothing usable, which leaves the edited value as it was.
enum class TypedValue
{
    off,
    number,
    none
};
TypedValue classifyTypedValue (const juce::String& text);

// The embedded Play face at `height` when the component's look-and-feel carries it, else the
// default typeface.
juce::Font playFontFor (const juce::Component& component, float height);

} // namespace velkon
