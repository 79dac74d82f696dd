#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace velkon
{

// Commits an inline value editor when the user clicks anywhere outside it. Listens to every
// mouse-down of the desktop while it exists; the callback runs later on the message thread, and
// only while the editor still exists.
class ValueEditorDismisser : public juce::MouseListener
{
public:
    ValueEditorDismisser (juce::TextEditor& editorToWatch, std::function<void()> onOutsideClick);
    ~ValueEditorDismisser() override;

    void mouseDown (const juce::MouseEvent& event) override;

private:
    juce::TextEditor& editor;
    std::function<void()> callback;
    // The click that opened the editor reaches global listeners too; it must not close it.
    juce::Time openingClickTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueEditorDismisser)
};

} // namespace velkon
