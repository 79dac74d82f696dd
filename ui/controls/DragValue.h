#pragma once

#include "PolledParameterAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace velkon
{

class ValueEditorDismisser;

// A compact value box bound to one parameter: label left, value right, a bar in proportion to the
// value and "OFF" at zero. Drag up or right to raise it, double-click the value to type one,
// double-click elsewhere to reset it; a right-click or ctrl-click goes to onRightClick.
class DragValue : public juce::Component
{
public:
    DragValue (juce::RangedAudioParameter& parameter, const juce::String& label, juce::Colour accentColour,
               int decimals);
    ~DragValue() override;

    std::function<void()> onRightClick;
    float fontSize = 12.0f;
    juce::Typeface::Ptr typeface;

    void openValueEditor();
    void commitValueEditor (bool apply);
    juce::Rectangle<int> valueEditorRect() const;
    juce::TextEditor* getValueEditor() const noexcept { return valueEditor.get(); }

    // The box's two text areas for the current size and font.
    juce::Rectangle<int> labelArea() const;
    juce::Rectangle<int> valueArea() const;
    juce::String valueText() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;

private:
    juce::Font font() const;
    int pad() const;
    int innerWidth() const;
    int labelWidth() const;
    void closeValueEditor();
    float realValueOf (float normalised) const;

    std::unique_ptr<juce::TextEditor> valueEditor;
    std::unique_ptr<ValueEditorDismisser> valueEditorDismisser;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::Colour accentColour;
    int decimals;
    std::unique_ptr<PolledParameterAttachment> attachment;
    float maxValue = 1.0f;
    float dragStartValue = 0.0f;
    juce::Point<float> dragStartPosition;
    bool dragMoved = false;
    bool lastGestureWasDrag = false;
    bool secondLastGestureWasDrag = false;
    bool dragging = false;
    float dragValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragValue)
};

} // namespace velkon
