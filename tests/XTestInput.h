#pragma once

// Pointer and key input sent through the X server's XTest extension, as a user's hand sends it:
// the server delivers it to whatever window lies under the pointer, a plug-in's own window inside
// a host's too. Over a connection of its own.
#include <juce_gui_basics/juce_gui_basics.h>

class XTestInput
{
public:
    XTestInput();
    ~XTestInput();

    // Whether the display is there with the XTest and XFixes extensions.
    bool isAvailable() const noexcept { return available; }

    // The screen's size in pixels; input is sent only inside it.
    juce::Point<int> screenSize() const;

    void moveTo (juce::Point<int> screenPosition);
    void button (int number, bool down);
    void key (unsigned long keysym, bool down);

    // The server's serial of the pointer's current cursor image: it changes when a window under
    // the pointer shows another cursor.
    unsigned long cursorSerial() const;

    // A round trip: the server has handled the input sent so far, and the events it made are on
    // their way to the clients they went to.
    void sync();

private:
    void* display;   // Xlib's Display, kept out of this header: its macros clash with test names
    bool available = false;

    JUCE_DECLARE_NON_COPYABLE (XTestInput)
};
