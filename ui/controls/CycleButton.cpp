#include "CycleButton.h"

namespace velkon
{

void CycleButton::clicked (const juce::ModifierKeys& modifiers)
{
    if (onCycle == nullptr)
        return;

    // isPopupMenu() only means the right button in JUCE 7; ctrl is the secondary click here too.
    const bool backwards = modifiers.isRightButtonDown() || modifiers.isCtrlDown();
    onCycle (backwards ? -1 : 1);
}

} // namespace velkon
