/*
 * Assembles the default set of entry points by binding each callback to the dialog, screen or
 * chooser that serves it. Only the folder chooser and the update check hand their future back to
 * the caller; the security, deletion and diagnostics callbacks let theirs go when they return, so
 * nothing here waits for them.
 */
#include "app/screens/settings/settings_entry_points.h"

#include "app/screens/diagnostics/diagnostics_screen.h"
#include "app/screens/files/chat_wallpaper_settings.h"
#include "app/screens/security/account_actions_screen.h"
#include "app/screens/security/account_security_screen.h"
#include "app/screens/settings/views/folder_chooser.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

SettingsEntryPoints defaultSettingsEntryPoints() {
  SettingsEntryPoints entries;
  entries.chooseFolder = settings::chooseFolder;
  entries.chatWallpaperSettings = [] { return makeChatWallpaperSettings(); };
  entries.openAccountSecurity = [](Gtk::Overlay& host, QuatrimaClient& client) {
    const qtk::Future<void> shown = openAccountSecurityDialog(host, client);
    (void)shown;
  };
  entries.checkForUpdates = [](Gtk::Overlay& host, QuatrimaClient& client) { return checkForUpdatesOver(host, client); };
  entries.deleteAccount = [](Gtk::Overlay& host, QuatrimaClient& client, std::function<void()> closeSettings) {
    const qtk::Future<void> deleting = deleteAccountOver(host, client, {.closeSettings = std::move(closeSettings)});
    (void)deleting;
  };
  entries.openDiagnostics = [](Gtk::Overlay& host, QuatrimaClient& client) {
    DiagnosticsScreenPorts ports;
    // This port can be called after the entry has returned, and it holds the client by reference,
    // so the client must outlive the diagnostics screen.
    ports.setGlobalInputCapture = [&client](bool on) { client.desktopTools().setGlobalInputCapture(on); };
    const qtk::Future<void> shown = openDiagnosticsScreen(host, client, std::move(ports));
    (void)shown;
  };
  return entries;
}

}  // namespace quatrima
