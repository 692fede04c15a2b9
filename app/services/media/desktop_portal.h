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
// A pick that fails after the portal opened its session closes that session again.
qtk::Future<std::string> pickPortalScreenSource();

// Ends what a pick handed out for `sourceId`: the PipeWire connection and the portal's session,
// so the desktop stops casting (and takes down its sharing indicator). The capture made from the
// source calls it when it stops or fails; whoever picked calls it when no capture was made.
// Nothing for another kind of source or one already released.
void releasePortalScreenSource(const std::string& sourceId);

}  // namespace quatrima::media
