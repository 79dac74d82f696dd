/*
 * Ties a slider to a parameter in both directions. The constructor first configures the slider
 * from the parameter, then loads the current value, and starts listening last. Afterwards
 * parameter changes enter through setValue with ignoreCallbacks set, and slider changes leave
 * through sliderValueChanged.
 */
#include "PolledSliderAttachment.h"

namespace velkon
{

PolledSliderAttachment::PolledSliderAttachment (juce::AudioProcessorValueTreeState& tree,
                                                const juce::String& parameterId, juce::Slider& s)
    : slider (s),
      attachment (*tree.getParameter (parameterId), [this] (float v) { setValue (v); }, tree.undoManager)
{
    auto& param = *tree.getParameter (parameterId);
    // Both text functions hold the parameter by reference and stay in the slider after this
    // attachment is destroyed, so the parameter must outlive their use.
    slider.valueFromTextFunction = [&param] (const juce::String& text) {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };
    slider.textFromValueFunction = [&param] (double value) {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider maps, and snaps, exactly as the parameter does.
    auto range = param.getNormalisableRange();
    // Each lambda owns a mutable copy of the range, because it overwrites the ends with those the
    // slider passes in.
    auto from0To1 = [range] (double start, double end, double normalised) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0To1 = [range] (double start, double end, double mapped) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) mapped);
    };
    auto snap = [range] (double start, double end, double mapped) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) mapped);
    };
    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (from0To1),
                                                  std::move (to0To1), std::move (snap) };
    // The constructor that takes functions leaves these three at their defaults, so they are
    // copied separately.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    attachment.sendInitialUpdate();
    // setValue notifies only on a change, so this runs the slider's own hook even when it already
    // held the parameter's value.
    slider.valueChanged();
    slider.addListener (this);
}

PolledSliderAttachment::~PolledSliderAttachment()
{
    slider.removeListener (this);
}

void PolledSliderAttachment::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> inside (ignoreCallbacks, true);
    slider.setValue (newValue, juce::sendNotificationSync);
}

void PolledSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValueAsPartOfGesture ((float) slider.getValue());
}

} // namespace velkon
