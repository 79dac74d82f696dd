// JUCE declares its X11 window system (and its connection) only to those who ask for the headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "XServerView.h"

#include <X11/Xlib.h>

XServerView::XServerView() : display (XOpenDisplay (nullptr)) {}

namespace
{
// JUCE leaves its requests (a map, an unmap) in its own connection's buffer until it next talks to
// the server, which a hidden editor may not do for a long time. Asking it where the mouse is takes
// a round trip on that connection, which sends them first.
void sendJucesRequests()
{
    juce::Desktop::getMousePosition();
}
} // namespace

XServerView::~XServerView()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool XServerView::isViewable (juce::Component& window)
{
    if (display == nullptr || window.getWindowHandle() == nullptr)
        return false;
    sendJucesRequests();
    auto* d = static_cast<Display*> (display);
    XSync (d, False);
    XWindowAttributes attributes {};
    return XGetWindowAttributes (d, (Window) (juce::pointer_sized_uint) window.getWindowHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
}

juce::Point<int> XServerView::sizeOf (juce::Component& window)
{
    if (display == nullptr || window.getWindowHandle() == nullptr)
        return {};
    sendJucesRequests();
    auto* d = static_cast<Display*> (display);
    XSync (d, False);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (d, (Window) (juce::pointer_sized_uint) window.getWindowHandle(), &attributes) == 0)
        return {};
    return { attributes.width, attributes.height };
}

bool XServerView::sync()
{
    if (display == nullptr)
        return false;
    sendJucesRequests();
    XSync (static_cast<Display*> (display), False);
    return true;
}

namespace
{
::Window windowOf (juce::Component& window)
{
    return (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
}
} // namespace

bool XServerView::holdPaintsOf (juce::Component& window)
{
    auto* system = juce::XWindowSystem::getInstance();
    system->addPendingPaintForWindow (windowOf (window));
    return system->getNumPaintsPendingForWindow (windowOf (window)) > 0;
}

void XServerView::letPaintsOf (juce::Component& window)
{
    juce::XWindowSystem::getInstance()->removePendingPaintForWindow (windowOf (window));
}
