// The tray's context menu, rebuilt whole on every refresh from two facts.
#pragma once

#include <vector>

#include "app/platform/tray_controller.h"

namespace quatrima {

// "toggle-window", "overlay", a disabled separator, "exit"; the labels follow the window's
// visibility and whether the voice overlay is open.
std::vector<platform::TrayMenuItem> trayMenuItems(bool windowVisible, bool overlayShown);

}  // namespace quatrima
