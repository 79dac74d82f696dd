// The value pop-up of the EQ response view: its timing, painting and the typed-value editor.
#include "EQFreqView.h"

#include "../../processor/PluginProcessor.h"
#include "../controls/PanelHelpers.h"

#include <cmath>
#include <cstring>

namespace velkon
{
namespace
{
constexpr double kPopupHoldMs = 2000.0;
constexpr double kHoverDelayMs = 300.0;
constexpr double kFadeMs = 180.0;

juce::String popupFreqText (float hz)
{
    // The switch is made on the unrounded value: 999.6 reads "1000 Hz" while 1000 reads "1.000
    // kHz".
    if (hz >= 1000.0f)
        return juce::String (hz / 1000.0f, 3) + " kHz";
    return juce::String ((int) std::round (hz)) + " Hz";
}

// Four decimals with the trailing zeros and then a trailing point removed: 1200, 0.7. The value is
// first cut to six significant digits: a parameter's float read back as 999.99994 opens as 1000.
juce::String editorText (double value)
{
    if (value != 0.0 && std::isfinite (value))
    {
        // The unit is the sixth significant digit: 999.99994 has floor(log10) = 2, so the unit is
        // 10^-3, and 999999.94 units round to 1000000, which gives 1000. Zero and infinite values
        // are kept out because their logarithm has no usable exponent.
        const double unit = std::pow (10.0, std::floor (std::log10 (std::abs (value))) - 5.0);
        value = std::round (value / unit) * unit;
    }
    auto text = juce::String (value, 4);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}
} // namespace

// popupShowTime is the moment from which a hover delay counts, and 0 means that no delay is
// running. A new node starts unseen; for the current node an immediate request ends the delay,
// while a delayed one restarts it only if the pop-up is on its way out. The fade itself is done by
// timerCallback.
void EQFreqView::showValuePopup (DragTarget t, bool delayed)
{
    if (t == none)
    {
        hideValuePopup();
        return;
    }
    // While a value is being typed the pop-up stays on the node it belongs to.
    if (valueEditor == nullptr)
    {
        const double time = now();
        if (t != popupTarget)
        {
            popupTarget = t;
            popupAlpha = 0.0f;
            popupTargetAlpha = delayed ? 0.0f : 1.0f;
            // lastTickTime is moved up as well: the timer may have been idle for seconds, and
            // counting that gap as one step would skip the fade.
            popupShowTime = lastTickTime = time;
        }
        else if (! delayed)
        {
            popupTargetAlpha = 1.0f;
            popupShowTime = 0.0;
        }
        else if (popupTargetAlpha <= 0.0f && popupShowTime <= 0.0)
        {
            popupShowTime = lastTickTime = time;
            if (popupAlpha <= 0.01f)
                popupAlpha = 0.0f;
        }
    }
    startTimerHz (60);
}

// Only aims the fade at zero; timerCallback carries it out and then drops the target. With
// popupShowTime at 0 a pointer still resting on the node does not bring the pop-up back, though an
// unexpired hold time with the pointer off every node can.
void EQFreqView::hideValuePopup()
{
    if (valueEditor == nullptr)
    {
        popupTargetAlpha = 0.0f;
        popupShowTime = 0.0;
        lastTickTime = now();
    }
    startTimerHz (60);
}

void EQFreqView::showPopupNow (DragTarget t)
{
    if (valueEditor == nullptr)
    {
        if (t != popupTarget)
        {
            popupTarget = t;
            popupAlpha = 0.0f;
            lastTickTime = popupShowTime = now();
        }
        else
        {
            popupShowTime = 0.0;
        }
        popupTargetAlpha = 1.0f;
    }
    startTimerHz (60);
}

// Each tick finds the node under the pointer, updates the hold and delay times, picks the alpha to
// aim for, moves popupAlpha towards it, and stops the timer once nothing is left to show.
void EQFreqView::timerCallback()
{
    const double time = now();
    if (lastTickTime <= 0.0)
        lastTickTime = time;

    const auto pointer = pointerPosition();
    // The dragged node wins over the pointer position, which can run ahead of the node or leave
    // the view during a drag.
    DragTarget c = dragTarget;
    if (c == none && getLocalBounds().toFloat().contains (pointer))
        c = nodeAt (pointer).target;

    const bool editing = valueEditor != nullptr;
    const bool popupVisible = popupTarget != none && popupAlpha > 0.01f;
    popupHover = popupVisible && popupRect.contains (pointer);
    if (popupHover || editing)
        popupHoldUntil = time + kPopupHoldMs;

    const bool hoverChanged = c != hoverTarget;
    if (hoverChanged)
    {
        hoverTarget = c;
        // The pop-up of the edited node stays put until the editor closes.
        if (! editing)
        {
            if (c != none)
            {
                popupHoldUntil = 0.0;
                if (c != popupTarget)
                {
                    popupTarget = c;
                    popupAlpha = 0.0f;
                }
                popupTargetAlpha = dragTarget != none ? 1.0f : 0.0f;
                popupShowTime = time;
            }
            else
            {
                // Leaving a node with its pop-up in view grants two seconds to reach the pop-up;
                // hovering over it or typing in it then renews the hold on each tick.
                if (popupVisible && ! popupHover)
                    popupHoldUntil = time + kPopupHoldMs;
                popupShowTime = 0.0;
            }
        }
    }

    // Worked out after the hover block, which may just have set or cleared the hold. When the
    // pointer rests on a node and the delay has not run out, none of the branches below applies
    // and the aim stays as it was.
    const bool keep = popupHover || editing || time < popupHoldUntil;
    if (editing)
        popupTargetAlpha = 1.0f;
    else if (c == none)
        popupTargetAlpha = keep ? 1.0f : 0.0f;
    else if (dragTarget != none)
        popupTargetAlpha = 1.0f;
    else if (popupShowTime > 0.0 && time - popupShowTime >= kHoverDelayMs)
        popupTargetAlpha = 1.0f;

    // A tick of 18 ms moves alpha by 18 / 180 = 0.1. The limits hold a late tick to one full fade
    // and a clock that steps back to no movement.
    const float step = (float) juce::jlimit (0.0, 1.0, (time - lastTickTime) / kFadeMs);
    lastTickTime = time;
    const float before = popupAlpha;
    if (popupAlpha < popupTargetAlpha)
        popupAlpha = std::min (popupTargetAlpha, popupAlpha + step);
    else if (popupAlpha > popupTargetAlpha)
        popupAlpha = std::max (popupTargetAlpha, popupAlpha - step);
    // Steps of a fifth of a frame's fade add up with rounding error; land exactly on the target.
    if (std::abs (popupAlpha - popupTargetAlpha) < 1.0e-4f)
        popupAlpha = popupTargetAlpha;

    if (c == none && ! keep && popupTargetAlpha <= 0.0f && popupAlpha <= 0.0f)
        popupTarget = none;

    if (hoverChanged || popupAlpha != before)
        repaint();
    if (popupTarget == none && popupAlpha <= 0.0f)
        stopTimer();
}

//==============================================================================
void EQFreqView::paintPopup (juce::Graphics& g, const Layout& l)
{
    // Needs popupTarget to be a band. Besides drawing, this method records popupRect, rowRects,
    // rowParamIds and rowCount, which timerCallback, isFreqRow and openValueEditor read, so these
    // describe the last painted pop-up.
    const auto t = popupTarget;
    const float a = popupAlpha;
    const float s = l.s;
    const float f = bandFreqHz (t);

    struct Row
    {
        const char* label;
        juce::String value;
        juce::Colour colour;
        const char* id;
    };
    Row rows[3];
    int n = 0;
    rows[n++] = { "Freq:", popupFreqText (f), juce::Colour (0xff8fd7ff), bandFreqId (t) };
    // The comparisons rely on the enum keeping the gain bands together between lowShelf and
    // highShelf; the cut filters outside them show just the frequency.
    if (digitalQOn() && t >= lowShelf && t <= highShelf)
        rows[n++] = { "Q:", juce::String (uiParamValue (tree(), bandQId (t)), 2), juce::Colour (0xffb9a8ff), bandQId (t) };
    if (t >= lowShelf && t <= highShelf)
    {
        const float dB = bandNodeDb (t);
        rows[n++] = { "Gain:", (dB >= 0.0f ? "+" : "") + juce::String (dB, 2) + " dB", juce::Colour (0xfff6d516),
                      bandGainId (t) };
    }

    const float w = juce::jlimit (132.0f, 178.0f, 142.0f * s);
    const float h = 17.0f * s * (float) n + 12.0f * s;
    const juce::Point<float> node (l.x (f), l.y (bandNodeDb (t)));
    const auto centre = l.plot.getCentre();
    // The box goes on the side of the node that faces the plot's centre. In the limits below the
    // outer max wins, so in a plot too small for the box its left and top edges stay inside.
    float x = node.x < centre.x ? node.x + 22.0f * s : node.x - w - 22.0f * s;
    float y = node.y < centre.y ? node.y + 22.0f * s : node.y - h - 22.0f * s;
    x = std::max (std::min (x, l.plot.getRight() - w - 8.0f * s), l.plot.getX() + 8.0f * s);
    y = std::max (std::min (y, l.plot.getBottom() - h - 8.0f * s), l.plot.getY() + 8.0f * s);

    const juce::Rectangle<float> box (x, y, w, h);
    const auto colour = bandColour (t);
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colour (0xff3b4790).withMultipliedAlpha (0.92f * a));
    g.fillRoundedRectangle (box, 3.0f * s);
    g.setColour (colour.withMultipliedAlpha (0.85f * a));
    g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 3.0f * s, 1.0f);
    g.setColour (colour.withMultipliedAlpha (0.9f * a));
    g.fillRoundedRectangle ({ x, y + 4.0f * s, 3.0f * s, std::max (h - 8.0f * s, 0.0f) }, 1.5f * s);

    g.setFont (playFontFor (*this, juce::jlimit (10.0f, 16.0f, 12.0f * s)));
    // The width stops growing at 178 px and the font at 16 px: the margins and the label column follow
    // the pop-up's own width, or at 200 % the values would be left 26 px and cut off.
    const float sx = w / 142.0f;
    auto content = box.reduced (10.0f * sx, 6.0f * s);
    content.removeFromLeft (std::min (4.0f * sx, content.getWidth()));
    for (int i = 0; i < n; ++i)
    {
        auto row = content.removeFromTop (std::min (content.getHeight(), 17.0f * s));
        // Stored before the label strip is taken off, so the editor later covers the whole row.
        rowRects[i] = row;
        rowParamIds[i] = rows[i].id;
        auto labelArea = row.removeFromLeft (std::min (row.getWidth(), 52.0f * sx));
        g.setColour (rows[i].colour.withMultipliedAlpha (a));
        g.drawText (rows[i].label, labelArea, juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (0xfff0f0f0).withMultipliedAlpha (a));
        g.drawText (rows[i].value, row, juce::Justification::centredRight, false);
    }
    popupRect = box;
    rowCount = n;
}

//==============================================================================
bool EQFreqView::isFreqRow (int row) const
{
    if (row < 0 || row > 2 || rowParamIds[row] == nullptr || popupTarget < highPass || popupTarget > lowPass)
        return false;
    const char* id = bandFreqId (popupTarget);
    return id != nullptr && std::strcmp (rowParamIds[row], id) == 0;
}

void EQFreqView::openValueEditor (int row)
{
    // An editor that is still open is closed first, without applying its text.
    commitValueEditor (false);
    if (row < 0 || row >= rowCount)
        return;
    const char* id = rowParamIds[row];
    if (parameter (id) == nullptr)
        return;

    editorRow = row;
    editorTarget = popupTarget;
    editorParamId = id;

    valueEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *valueEditor;
    const auto colour = bandColour (editorTarget);
    addAndMakeVisible (editor);
    editor.setBounds (rowRects[row].toNearestInt());
    editor.setJustification (juce::Justification::centredRight);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff3b4790));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    editor.setColour (juce::TextEditor::outlineColourId, colour);
    editor.setColour (juce::TextEditor::highlightColourId, colour.withAlpha (0.4f));

    const float hz = bandFreqHz (editorTarget);
    const bool freqRow = isFreqRow (row);
    // A frequency row opens with the band's value in hertz, falling back to the plain parameter
    // value when that is not finite. The text is set before the listener is added and without a
    // change message.
    editor.setText (editorText (freqRow && std::isfinite (hz) ? hz : uiParamValue (tree(), id)), false);
    editor.addListener (&editorKeys);
    editor.selectAll();
    if (editor.isShowing())
        editor.grabKeyboardFocus();
    valueEditorDismisser = std::make_unique<ValueEditorDismisser> (editor, [this] { commitValueEditor (true); });
    repaint();
}

void EQFreqView::commitValueEditor (bool apply)
{
    if (valueEditor == nullptr)
        return;

    // Everything needed is copied out first, because destroying the editor can fire focus lost and
    // call this method again; reset has by then set valueEditor to null, so that second call
    // returns at once. The dismisser goes first since it was built on the editor.
    const auto text = valueEditor->getText();
    const int row = editorRow;
    const auto target = editorTarget;
    const char* id = editorParamId;
    valueEditorDismisser.reset();
    valueEditor.reset();
    editorRow = -1;
    editorTarget = none;
    editorParamId = nullptr;

    auto* param = parameter (id);
    // Text that is neither a number nor "off" leaves the value as it was.
    const auto typed = classifyTypedValue (text);
    if (apply && row >= 0 && row <= 2 && param != nullptr && typed != TypedValue::none)
    {
        // The row is the edited parameter's, whatever node the pop-up shows by now.
        const char* freqId = bandFreqId (target);
        const bool freqRow = freqId != nullptr && std::strcmp (freqId, id) == 0;
        if (freqRow && typed == TypedValue::off)
        {
            // Only the cut filters have an Off; it lies outside the frequencies the row shows.
            if (target == highPass || target == lowPass)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (param->getValueForText (text));
                param->endChangeGesture();
            }
        }
        else if (freqRow)
        {
            const auto trimmed = text.trim();
            float v = trimmed.getFloatValue();
            const auto range = bandFreqDisplayRange (target);
            // A k multiplies by 1000, so "1.2k" is 1200. Without it, a number below the range is
            // read as kHz only if it then fits: 4.7 becomes 4700 where the range is 3300 to 15000,
            // and 400 stays 400.
            if (trimmed.containsAnyOf ("kK"))
                v *= 1000.0f;
            else if (v < range.getStart() && v * 1000.0f >= range.getStart() && v * 1000.0f <= range.getEnd())
                v *= 1000.0f;
            param->beginChangeGesture();
            setBandFreq (target, v);
            param->endChangeGesture();
        }
        else
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getValueForText (text));
            param->endChangeGesture();
        }
        processor.forceParameterUpdate (id);
    }
    repaint();
}

// Return and loss of focus apply the text, Escape drops it. Whichever comes first closes the
// editor, and a later call finds none.
void EQFreqView::EditorKeys::textEditorReturnKeyPressed (juce::TextEditor&) { view.commitValueEditor (true); }
void EQFreqView::EditorKeys::textEditorEscapeKeyPressed (juce::TextEditor&) { view.commitValueEditor (false); }
void EQFreqView::EditorKeys::textEditorFocusLost (juce::TextEditor&) { view.commitValueEditor (true); }

} // namespace velkon
