// The desktop's native save dialog for the diagnostic package: one type group "ZIP arşivi"
// (*.zip), the suggested name, no initial folder. Completes with the chosen path, or none when
// the user cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtkmm/window.h>

#include "toolkit/async/future.h"

namespace quatrima::diagnostics_screen {

qtk::Future<std::optional<std::filesystem::path>> choosePackagePath(Gtk::Window* parent, const std::string& suggestedName);

}  // namespace quatrima::diagnostics_screen
