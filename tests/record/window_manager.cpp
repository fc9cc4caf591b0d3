/*
 * Sends one close request over a connection opened for that call alone, without waiting for the
 * window to react.
 */
#include "tests/record/window_manager.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace record_tests {

bool press_close_button(const std::string& display, const std::string& window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const ::Window w = std::strtoul(window.c_str(), nullptr, 10);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the event to the client that created the window, whatever
    // events it selected.
    XSendEvent(d, w, False, NoEventMask, &e);
    XCloseDisplay(d);  // sends what is buffered
    return true;
}

}  // namespace record_tests
