/*
 * Sends pointer, button and key events to the X server and reads the cursor image's serial, over
 * one connection held for the object's lifetime. Input calls only flush their request, so a caller
 * that relies on the effect calls sync() next. With the display or an extension missing, input is
 * dropped and the serial is 0.
 */
#include "XTestInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

XTestInput::XTestInput() : display (XOpenDisplay (nullptr))
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    auto* d = static_cast<Display*> (display);
    available = d != nullptr && XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor)
                && XFixesQueryExtension (d, &eventBase, &errorBase);
}

XTestInput::~XTestInput()
{
    // Tests the pointer rather than available: the connection can be open with an extension
    // missing.
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

juce::Point<int> XTestInput::screenSize() const
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return {};
    return { DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)) };
}

void XTestInput::moveTo (juce::Point<int> p)
{
    if (! available)
        return;
    const auto screen = screenSize();
    auto* d = static_cast<Display*> (display);
    // On a screen 1280 wide, x = 1500 becomes 1279 and x = -5 becomes 0.
    XTestFakeMotionEvent (d, -1, std::clamp (p.x, 0, screen.x - 1), std::clamp (p.y, 0, screen.y - 1), CurrentTime);
    XFlush (d);
}

void XTestInput::button (int number, bool down)
{
    if (! available)
        return;
    auto* d = static_cast<Display*> (display);
    XTestFakeButtonEvent (d, (unsigned) number, down ? True : False, CurrentTime);
    XFlush (d);
}

void XTestInput::key (unsigned long keysym, bool down)
{
    if (! available)
        return;
    auto* d = static_cast<Display*> (display);
    // A keysym that no key carries gives 0 and sends nothing. Only the key itself is sent, so a
    // shifted symbol needs Shift held by an earlier call.
    if (const auto code = XKeysymToKeycode (d, (KeySym) keysym); code != 0)
    {
        XTestFakeKeyEvent (d, code, down ? True : False, CurrentTime);
        XFlush (d);
    }
}

unsigned long XTestInput::cursorSerial() const
{
    unsigned long serial = 0;
    if (available)
        if (auto* image = XFixesGetCursorImage (static_cast<Display*> (display)))
        {
            serial = image->cursor_serial;
            XFree (image);
        }
    return serial;
}

void XTestInput::sync()
{
    if (display != nullptr)
        XSync (static_cast<Display*> (display), False);
}
