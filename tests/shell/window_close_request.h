// Asks an X11 window to close the way a window manager's close button does (WM_DELETE_WINDOW).
// Kept apart from the tests: Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

namespace quatrima {

// `window` is the decimal window id xdotool prints. False when the display cannot be opened.
bool sendCloseRequest(const std::string& window);

}  // namespace quatrima
