// The window controller plugin: serves the channel "window_manager" for the app module.
//
// Methods (map arguments, read by key with a type check; unknown methods: not implemented):
//   "ensureInitialized", "setPreventClose" {isPreventClose}, "waitUntilReadyToShow" {width,
//   height, minimumWidth, minimumHeight, center, backgroundColor (0xAARRGGBB), title,
//   titleBarStyle ("normal"|"hidden")}, "setResizable" {isResizable}, "center", "show", "hide",
//   "focus", "isVisible", "isMinimized", "restore", "setAlwaysOnTop" {isAlwaysOnTop},
//   "setHasShadow" {hasShadow}, "setBackgroundColor" {color}, "setTitleBarStyle" {style},
//   "setSkipTaskbar" {isSkipTaskbar}, "setMinimumSize" {width, height}, "setSize" {width,
//   height}, "close".
// Calls to the app (fire and forget): "onEvent" {eventName}: "close" (only while prevent-close
//   is on; the window stays), "minimize", "restore", "maximize", "unmaximize",
//   "enter-full-screen", "leave-full-screen".
#pragma once

#include <gtk/gtk.h>

#include "toolkit/embedder/plugin_registrar.h"

inline constexpr const char* kWindowManagerChannelName = "window_manager";

void WindowManagerPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar);

// True when the app asked to keep the window hidden before it was ever shown (a start to the
// tray): the runner then leaves it hidden at the first frame instead of showing it.
bool WindowManagerKeepsWindowHidden(GtkWindow* window);
