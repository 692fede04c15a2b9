// The settings dialog ("Ses ve Kontrol Ayarları"), opened from the home and room screens with
// the one client. It edits a private copy of the settings; only "Kaydet ve Kapat" hands them to
// the client, apart from the overlay size, which is previewed live and undone when the dialog
// closes unsaved. Every way of closing it (its buttons, Escape, a click beside it) also stops a
// running microphone test and ends key capture.
#pragma once

#include <gtkmm/overlay.h>

#include "app/screens/settings/settings_entry_points.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

// Shows the dialog over `host` (the window's top overlay); completes once it has closed.
qtk::Future<void> openSettingsDialog(Gtk::Overlay& host, QuatrimaClient& client);
qtk::Future<void> openSettingsDialog(Gtk::Overlay& host, QuatrimaClient& client, SettingsEntryPoints entries);

}  // namespace quatrima
