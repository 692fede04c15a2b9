// The prompt after the splash when a newer release is ready: its version and notes, "Daha
// Sonra" or "İndir ve Güncelle". Only a button closes it.
#pragma once

#include <gtkmm/overlay.h>

#include "app/services/update/app_update_info.h"
#include "toolkit/async/future.h"

namespace quatrima {

// True when the user chose to install.
qtk::Future<bool> askToInstallUpdate(Gtk::Overlay& host, const update::AppUpdateInfo& update);

}  // namespace quatrima
