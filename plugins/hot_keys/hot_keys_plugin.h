// The hot-key plugin: serves the channel "hot_keys" for the app module's global shortcuts.
//
// Methods (map arguments):
//   "register" {identifier, key (an X key name such as "F2", "Tab", "q"), modifiers (list of
//   "CTRL", "SHIFT", "ALT", "LOGO")}: grabs the key system-wide; registering an identifier
//   again replaces its key. Errors: "bad_args", "unavailable" (no X11 display), "refused" (the
//   key is unknown or another program holds it).
//   "unregister" {identifier}: lets the key go; an unknown identifier succeeds.
// Calls to the app (fire and forget): "onKeyDown" {identifier}, once per press: the
// auto-repeats of a held key are not reported, nor are releases.
#pragma once

#include "toolkit/embedder/plugin_registrar.h"

inline constexpr const char* kHotKeysChannelName = "hot_keys";

void HotKeysPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar);
