/*
 * Opens its own display connection, sends the given window a WM_DELETE_WINDOW client message and
 * disconnects, which leaves the closing itself to the program that owns the window.
 */
#include "shell/window_close_request.h"

#include <X11/Xlib.h>

namespace quatrima {

bool sendCloseRequest(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || window.empty()) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  // Closing the connection also flushes the queued event to the X server.
  XCloseDisplay(display);
  return true;
}

}  // namespace quatrima
