// The system's open dialog for a profile picture (one type group "Görseller": png, jpg, jpeg,
// webp, gif). Completes with the chosen file, or nothing when cancelled.
#pragma once

#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "toolkit/async/future.h"

namespace quatrima::profile {

qtk::Future<std::optional<std::string>> choosePictureFile(Gtk::Widget& near);

}  // namespace quatrima::profile
