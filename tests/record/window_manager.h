// What a window manager does for the person at the screen, for the window tests: the
// window's close button.
#pragma once

#include <string>

namespace record_tests {

// Asks the X11 window `window` (its id in decimal, as xdotool prints it) on `display` to
// close, as a window manager's close button does: a WM_DELETE_WINDOW message of the
// WM_PROTOCOLS protocol. false when the display cannot be opened.
bool press_close_button(const std::string& display, const std::string& window);

}  // namespace record_tests
