/*
 * Listens to mouse presses across the whole desktop for as long as the object lives, and turns a
 * press outside the watched editor into a queued call of the callback.
 */
#include "ValueEditorDismisser.h"

namespace velkon
{

ValueEditorDismisser::ValueEditorDismisser (juce::TextEditor& editorToWatch, std::function<void()> onOutsideClick)
    : editor (editorToWatch),
      callback (std::move (onOutsideClick)),
      openingClickTime (juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime())
{
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

ValueEditorDismisser::~ValueEditorDismisser()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void ValueEditorDismisser::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventTime == openingClickTime)
        return;

    if (event.eventComponent == &editor || editor.isParentOf (event.eventComponent))
        return;

    // Committing destroys the editor (and this listener): never inside the global event itself.
    juce::MessageManager::callAsync ([safeEditor = juce::Component::SafePointer<juce::TextEditor> (&editor),
                                      toCall = callback]
    {
        // Several presses can queue up before the first call runs. The pointer is tested at run
        // time, so the later ones do nothing once the editor is gone.
        if (safeEditor != nullptr && toCall != nullptr)
            toCall();
    });
}

} // namespace velkon
