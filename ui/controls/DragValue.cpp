/*
 * Binds a small box to one host parameter, drawing its label, value and bar and turning mouse
 * gestures and typed text into parameter changes. A drag keeps its own normalised value in
 * dragValue, and painting uses that until the mouse is released; at other times it reads the
 * parameter, and the attachment's callback asks for a repaint. Parameter writes sit between
 * beginChangeGesture() and endChangeGesture(), with the dragging flag marking a gesture left open
 * across mouse events. The text editor exists only while a value is being typed, and committing or
 * closing destroys it.
 */
#include "DragValue.h"

#include "ControlScale.h"
#include "PanelHelpers.h"
#include "ValueEditorDismisser.h"

#include <cmath>

namespace velkon
{

DragValue::DragValue (juce::RangedAudioParameter& p, const juce::String& labelText, juce::Colour accent,
                      int numDecimals)
    : parameter (p), label (labelText), accentColour (accent), decimals (numDecimals)
{
    // The real value at normalised 1 is the full length of the bar in paint(). A range whose top
    // is zero or negative falls back to 1, which keeps that division finite and its sign right.
    const float top = parameter.convertFrom0to1 (1.0f);
    maxValue = top > 0.0f ? top : 1.0f;
    attachment = std::make_unique<PolledParameterAttachment> (parameter, [this] (float) { repaint(); });
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

DragValue::~DragValue()
{
    // A box removed in the middle of a drag must not leave the host's gesture open.
    if (dragging)
        parameter.endChangeGesture();
    attachment.reset();
    typeface = nullptr;
    // The dismisser was built on a reference to the editor, so it has to go first, here and
    // wherever the two are destroyed.
    valueEditorDismisser.reset();
    valueEditor.reset();
}

juce::Font DragValue::font() const
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (fontSize) : juce::Font (fontSize);
}

int DragValue::pad() const
{
    // About one character of margin on each side: a font size of 12 gives round(10.8) = 11 pixels.
    return juce::roundToInt (0.9f * fontSize);
}

int DragValue::innerWidth() const
{
    // A box narrower than its two margins gives 0, so the text areas become empty instead of
    // negative.
    return juce::jmax (getWidth() - 2 * pad(), 0);
}

int DragValue::labelWidth() const
{
    // The label takes 52% and valueArea() the rest. A box 100 wide at font size 12 has 78 pixels
    // inside its margins: round(40.56) = 41 for the label and 37 for the value.
    const int iw = innerWidth();
    return juce::jmin (iw, juce::roundToInt (0.52f * (float) iw));
}

juce::Rectangle<int> DragValue::labelArea() const
{
    return { pad(), 0, labelWidth(), getHeight() };
}

juce::Rectangle<int> DragValue::valueArea() const
{
    return { pad() + labelWidth(), 0, innerWidth() - labelWidth(), getHeight() };
}

float DragValue::realValueOf (float normalised) const
{
    return parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

juce::String DragValue::valueText() const
{
    // Makes the same choice of source as paint(), so the number and the bar agree during a drag.
    // The OFF test looks at the real value before rounding: 0.04 with one decimal reads "0.0", and
    // negative values read "OFF".
    const float real = realValueOf (dragging ? dragValue : parameter.getValue());
    return real > 0.0001f ? juce::String (real, decimals) : juce::String ("OFF");
}

juce::Rectangle<int> DragValue::valueEditorRect() const
{
    // Sized for the widest expected text, that of maxValue, and not for the current value. With a
    // box 100 wide, font size 12 and 30 pixels of text, o is 10 and the editor spans x 54 to 99,
    // reaching 10 pixels past the inner area into the right margin.
    const int b = (int) std::ceil (font().getStringWidthFloat (juce::String (maxValue, decimals)));
    const int o = juce::roundToInt (0.8f * fontSize);
    const int t = juce::roundToInt (1.5f * fontSize);
    return { pad() + innerWidth() - (o + b) + 5, getHeight() / 2 - t / 2, o + b + 5, t };
}

void DragValue::mouseDown (const juce::MouseEvent& e)
{
    // Tested before isEnabled(), so onRightClick also runs for a disabled box. No gesture is
    // opened and dragging stays false, which makes the following mouseDrag() and mouseUp() return
    // at once.
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        if (onRightClick != nullptr)
            onRightClick();
        return;
    }
    if (! isEnabled())
        return;

    dragMoved = false;
    parameter.beginChangeGesture();
    // Seeding dragValue matters because painting switches to it as soon as dragging is set, before
    // the mouse has moved.
    dragStartValue = dragValue = parameter.getValue();
    dragging = true;
    dragStartPosition = e.position;
}

void DragValue::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // The threshold only classifies the gesture for mouseDoubleClick(); the value already changes
    // below it. Once set, the flag stays set even if the mouse returns to its start.
    if (e.position.getDistanceFrom (dragStartPosition) > 3.0f)
        dragMoved = true;

    const float dy = dragStartPosition.y - e.position.y;
    const float dx = e.position.x - dragStartPosition.x;
    // The axis with the larger movement decides, vertical on a tie. The offset is taken from the
    // start of the drag, so steps do not accumulate error: from 0.5, 40 pixels up gives 0.5 +
    // 0.005 x 40 = 0.7, and 200 pixels cover the whole range.
    const float distance = std::abs (dx) > std::abs (dy) ? dx : dy;
    const float v = juce::jlimit (0.0f, 1.0f, dragStartValue + 0.005f * distance);
    dragValue = v;
    parameter.setValueNotifyingHost (v);
    repaint();
}

void DragValue::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    // Two gestures are remembered because a double-click consists of two, and both have ended by
    // the time mouseDoubleClick() looks at them.
    secondLastGestureWasDrag = lastGestureWasDrag;
    lastGestureWasDrag = dragMoved;
    dragging = false;
    parameter.endChangeGesture();
    repaint();
}

void DragValue::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto pos = e.getPosition();
    // Typing is offered whatever the last two gestures were; only the reset below is refused when
    // either of them moved more than 3 pixels.
    if (valueArea().contains (pos))
    {
        openValueEditor();
        return;
    }
    if (lastGestureWasDrag || secondLastGestureWasDrag)
        return;

    // JUCE reports the double-click after the second mouse-up, when that click's gesture has
    // already ended: the reset is a gesture of its own.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.getDefaultValue());
    parameter.endChangeGesture();
    dragStartValue = dragValue = parameter.getValue();
}

void DragValue::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DragValue::closeValueEditor()
{
    valueEditorDismisser.reset();
    valueEditor.reset();
    repaint();
}

void DragValue::openValueEditor()
{
    if (valueEditor != nullptr)
        closeValueEditor();

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *valueEditor;
    addAndMakeVisible (ed);
    ed.setBounds (valueEditorRect());
    ed.setJustification (juce::Justification::centredRight);
    ed.setFont (font());
    // The editor is only about one and a half lines high: JUCE's default top indent would push
    // the text below its vertical centre and cut it at small scales.
    ed.setIndents (ed.getLeftIndent(), 0);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff121220));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    ed.setColour (juce::TextEditor::outlineColourId, accentColour);
    // Shows the number even where the box reads "OFF", so a zero with one decimal opens as "0.0".
    ed.setText (juce::String (realValueOf (parameter.getValue()), decimals), juce::dontSendNotification);
    ed.onReturnKey = [this] { commitValueEditor (true); };
    ed.onEscapeKey = [this] { closeValueEditor(); };
    // Losing focus commits just as Return does; of these callbacks only Escape drops the text.
    ed.onFocusLost = [this] { commitValueEditor (true); };
    ed.selectAll();
    ed.grabKeyboardFocus();
    valueEditorDismisser = std::make_unique<ValueEditorDismisser> (ed, [this] { commitValueEditor (true); });
}

void DragValue::commitValueEditor (bool apply)
{
    // Several callbacks can ask for a commit. unique_ptr clears itself before deleting, so one
    // arriving while the editor is being destroyed finds null here and does not commit twice.
    if (valueEditor == nullptr)
        return;

    // The text is copied out first because the editor is gone before the parameter changes.
    const auto text = valueEditor->getText();
    valueEditorDismisser.reset();
    valueEditor.reset();

    // Text that is neither a number nor "off" would read as 0: it leaves the value as it was.
    if (apply && classifyTypedValue (text) != TypedValue::none)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (parameter.getValueForText (text.trim()));
        parameter.endChangeGesture();
    }
    repaint();
}

void DragValue::paint (juce::Graphics& g)
{
    const float u = controlScaleOf (*this);
    const float r = 4.0f * u;
    // The fill is inset by half a unit and the outline by another half, so the outer edge of the
    // one-unit stroke meets the edge of the fill.
    const auto R = getLocalBounds().toFloat().reduced (0.5f * u);

    const float real = realValueOf (dragging ? dragValue : parameter.getValue());
    // The bar follows the real value, not the normalised one: 25 with a maxValue of 100 fills a
    // quarter even when the range is skewed. Negative values give an empty bar.
    const float fraction = juce::jlimit (0.0f, 1.0f, real / maxValue);
    const bool on = real > 0.0001f;

    g.setColour (juce::Colour (0xff121220));
    g.fillRoundedRectangle (R, r);

    if (fraction > 0.001f)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getLocalBounds());
        g.setColour (accentColour.withAlpha (0.15f));
        g.fillRoundedRectangle (R.withWidth (fraction * R.getWidth()), r);
    }

    g.setColour (on ? accentColour.withAlpha (0.55f) : juce::Colour (0xff2a2c36));
    g.drawRoundedRectangle (R.reduced (0.5f * u), r, u);

    const auto dimText = juce::Colour (0xfff0f0f0).withAlpha (0.5f);
    g.setFont (font());
    g.setColour (on ? accentColour : dimText);
    g.drawText (label, labelArea(), juce::Justification::centredLeft, false);
    g.setColour (on ? juce::Colour (0xfff0f0f0) : dimText);
    g.drawText (valueText(), valueArea(), juce::Justification::centredRight, false);

    // The "visuallyDisabled" property only dims the box; the mouse handlers test isEnabled() alone
    // and keep working.
    if (! isEnabled() || (bool) getProperties()["visuallyDisabled"])
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (R, r);
    }
}

} // namespace velkon
