// The update check and the account deletion of the settings dialog's application page, as one
// section widget with its binding.
#pragma once

#include <functional>
#include <memory>

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include "app/services/update/app_update_service.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

struct AccountActionsHooks {
  // The signed-update service; empty: the build's web host and key.
  std::shared_ptr<update::AppUpdateService> updates;
  // Installs a release under the progress dialog; empty: the shell's installation dialog.
  std::function<qtk::Future<void>(const update::AppUpdateInfo&)> install;
  // Closes the settings dialog after the account was deleted.
  std::function<void()> closeSettings;
};

// The section, managed, for the settings dialog to pack. Its binding lives as long as the
// widget; dialogs it opens go on `host`.
Gtk::Widget& makeAccountActionsSection(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks = {});

// The same two actions for a page that has buttons of its own (the settings dialog's
// application page); each completes when its flow has ended.
qtk::Future<void> checkForUpdatesOver(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks = {});
qtk::Future<void> deleteAccountOver(Gtk::Overlay& host, QuatrimaClient& client, AccountActionsHooks hooks = {});

}  // namespace quatrima
