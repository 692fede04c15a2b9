// The system's choose-folder dialog (a native chooser, so the desktop portal serves it in a
// sandbox or on Wayland). Completes with the chosen folder, or nothing when cancelled.
#pragma once

#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "toolkit/async/future.h"

namespace quatrima::settings {

qtk::Future<std::optional<std::string>> chooseFolder(Gtk::Window* parent, const std::string& startFolder);

}  // namespace quatrima::settings
