#pragma once

// What the X server itself reports of a window, over a connection of the test's own. JUCE's
// setVisible returns before the server has mapped or unmapped anything, and isShowing() only says
// what JUCE asked for, so a wait on it returns at once: a window test waits on this instead.
#include <juce_gui_basics/juce_gui_basics.h>

class XServerView
{
public:
    XServerView();
    ~XServerView();

    // Whether the server has the window mapped and viewable, once it has handled every request it
    // has been sent so far.
    bool isViewable (juce::Component& window);

    // The window's size as the server has it, once it has handled every request it has been sent
    // so far; nothing when there is no such window.
    juce::Point<int> sizeOf (juce::Component& window);

    // A round trip: the server has handled every request sent before it, and the events they
    // caused are on their way to the clients.
    bool sync();

    // Makes JUCE's window wait as for a busy server: it paints nothing, as though the server had not
    // yet taken its last image, until the paints are let go. Whether the hold took (JUCE keeps
    // count only when it puts its images through shared memory, as it does on Xvfb).
    static bool holdPaintsOf (juce::Component& window);
    static void letPaintsOf (juce::Component& window);

private:
    void* display;   // Xlib's Display, kept out of this header: its macros clash with test names

    JUCE_DECLARE_NON_COPYABLE (XServerView)
};
