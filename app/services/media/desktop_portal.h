// Screen sharing under Wayland: the desktop portal's ScreenCast interface shows the desktop's own
// picker (it takes the place of the source dialog there), and hands out a PipeWire stream of
// what the user picked. The stream's connection is kept for the engine's capture.
#pragma once

#include <string>

#include "toolkit/async/future.h"

namespace quatrima::media {

// Whether this session runs under Wayland (WAYLAND_DISPLAY set, no X display for GDK to use).
bool waylandSession();

// Asks the portal for one screen or window; completes with the capture source id
// ("portal:NODE"), fails with a readable reason when the portal is missing or the user cancelled.
qtk::Future<std::string> pickPortalScreenSource();

}  // namespace quatrima::media
