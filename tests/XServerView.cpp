#include "XServerView.h"

#include <X11/Xlib.h>

XServerView::XServerView() : display (XOpenDisplay (nullptr)) {}

XServerView::~XServerView()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

bool XServerView::isViewable (juce::Component& window)
{
    if (display == nullptr || window.getWindowHandle() == nullptr)
        return false;
    auto* d = static_cast<Display*> (display);
    XSync (d, False);
    XWindowAttributes attributes {};
    return XGetWindowAttributes (d, (Window) (juce::pointer_sized_uint) window.getWindowHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
}

bool XServerView::sync()
{
    if (display == nullptr)
        return false;
    XSync (static_cast<Display*> (display), False);
    return true;
}
