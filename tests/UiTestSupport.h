#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "MessagePump.h"

// Mouse events built by hand, so controls can be driven through their own handlers without a
// display. Positions are in the target component's coordinates.
namespace uitest
{

// On X11 the framework builds these two from embedded GIFs, whose decoder reads before its buffer;
// every other standard cursor is one the X server draws.
inline bool drawnByTheWindowSystem (const juce::MouseCursor& cursor)
{
    return cursor != juce::MouseCursor::DraggingHandCursor && cursor != juce::MouseCursor::CopyingCursor;
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlLeftButton { juce::ModifierKeys::leftButtonModifier
                                                 | juce::ModifierKeys::ctrlModifier };

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = leftButton, juce::Point<float> downPosition = {},
                                 int clicks = 1, juce::Time when = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, when,
                             downPosition, when, clicks, position != downPosition);
}

// A press and release at one point, as a click. JUCE's mouse-up carries the released button.
inline void click (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = leftButton)
{
    c.mouseDown (mouseAt (c, position, mods, position));
    c.mouseUp (mouseAt (c, position, mods, position));
}

// A press at `from`, a drag to `to` and a release there.
inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    c.mouseDown (mouseAt (c, from, leftButton, from));
    c.mouseDrag (mouseAt (c, to, leftButton, from));
    c.mouseUp (mouseAt (c, to, leftButton, from));
}

inline juce::MouseWheelDetails wheelStep (float deltaY)
{
    juce::MouseWheelDetails w {};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

} // namespace uitest
