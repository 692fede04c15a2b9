// "Hareketli avatarlar": the user picks when GIF avatars play (always, on hover, never).
#pragma once

#include <gtkmm/window.h>

#include "toolkit/async/future.h"

namespace quatrima::ui {

// Opens the dialog over `parent` and completes when it closes. Choosing an option stores it
// and closes; "Kapat" closes without a change.
qtk::Future<void> showAvatarMotionDialog(Gtk::Window& parent);

}  // namespace quatrima::ui
