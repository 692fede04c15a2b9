// What the application page opens that lives in other areas: the account security dialog, the
// update check, the account deletion and the diagnostics screen. Each gets the dialog's host
// overlay and the client. An entry left empty leaves its button without an effect; the areas
// that build them fill `defaultSettingsEntryPoints` (settings_entry_points.cpp).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

namespace update {
class RuntimePatchService;
}

struct SettingsEntryPoints {
  // Opens over the settings dialog; the page does not wait for it.
  std::function<void(Gtk::Overlay& host, QuatrimaClient& client)> openAccountSecurity;
  // The update check; the button shows a spinner until the future completes.
  std::function<qtk::Future<void>(Gtk::Overlay& host, QuatrimaClient& client)> checkForUpdates;
  // The deletion flow; it calls `closeSettings` once the account is gone.
  std::function<void(Gtk::Overlay& host, QuatrimaClient& client, std::function<void()> closeSettings)> deleteAccount;
  std::function<void(Gtk::Overlay& host, QuatrimaClient& client)> openDiagnostics;
  // The folder dialog: the chosen folder, or nothing when cancelled. Empty: the system's.
  std::function<qtk::Future<std::optional<std::string>>(Gtk::Window* parent, const std::string& start)> chooseFolder;
  // The chat wallpaper's settings row, placed first in the appearance settings. Empty: none.
  std::function<Gtk::Widget*()> chatWallpaperSettings;
  // The runtime patch the last line shows. Null: the process-wide service.
  update::RuntimePatchService* runtimePatch = nullptr;
};

SettingsEntryPoints defaultSettingsEntryPoints();

}  // namespace quatrima
