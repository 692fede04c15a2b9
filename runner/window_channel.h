// "quatrima/window": gives the main window its frame back after the splash.
#pragma once

#include <gtk/gtk.h>

namespace qtk {
class BinaryMessenger;
}

inline constexpr const char* kWindowChannelName = "quatrima/window";

// Installs the channel's handler on the messenger; the window is the handler's user data.
void RegisterWindowChannel(qtk::BinaryMessenger& messenger, GtkWindow* window);
