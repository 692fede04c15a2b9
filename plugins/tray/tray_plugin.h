// The tray plugin: serves the channel "tray_manager" for the app module with an Ayatana
// AppIndicator, which registers itself with the desktop's StatusNotifierWatcher on the session
// bus (and degrades to nothing when no tray host runs).
//
// Methods: "setIcon" {iconPath} (creates the indicator on first use), "setContextMenu" {items:
//   a list of maps {key, label, type ("normal"|"separator"), disabled}}, "destroy".
// Calls to the app (fire and forget): "onTrayMenuItemClick" {key}.
// An AppIndicator has no click on the icon itself: every click opens the menu.
#pragma once

#include "toolkit/embedder/plugin_registrar.h"

inline constexpr const char* kTrayChannelName = "tray_manager";

void TrayPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar);
