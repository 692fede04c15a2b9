// The question before the last-seen switch goes off: "Vazgeç" answers false, "Kapat" true,
// and a dismissal nothing.
#pragma once

#include <optional>

#include <gtkmm/overlay.h>

#include "toolkit/async/future.h"

namespace quatrima::settings {

qtk::Future<std::optional<bool>> askTurnOffLastSeen(Gtk::Overlay& host);

}  // namespace quatrima::settings
