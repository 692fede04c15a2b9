/*
 * Joins the update service to the dialogs over the host window. `check` turns a found release into
 * an `OfferedUpdate`, which the caller later hands to `promptOptional`; the forced flow searches
 * for its package itself. Both share `updates_` and the same kind of installer.
 */
#include "app/screens/shell/shell_updates.h"

#include "app/screens/shell/views/optional_update_dialog.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/screens/shell/views/update_progress_dialog.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/app_update_service.h"

namespace quatrima {
namespace {

// Both flows install under the progress dialog, which blocks the app until the installation ends.
RequiredUpdateFlow::Installer installerOf(Gtk::Overlay& host, std::shared_ptr<update::AppUpdateService> updates) {
  // The installer holds a share of the service but only a reference to the host, so the host must
  // outlive both flows.
  return [&host, updates = std::move(updates)](const update::AppUpdateInfo& info) {
    return showUpdateInstallationDialog(host, updates, info);
  };
}

}  // namespace

ShellUpdates::ShellUpdates(Gtk::Overlay& host, QuatrimaClient& client, std::shared_ptr<update::AppUpdateService> updates)
    : updates_(updates ? std::move(updates) : std::make_shared<update::AppUpdateService>()) {
  // The parameter `updates` may have been moved from by now, so the body works with `updates_`.
  required_ = std::make_unique<RequiredUpdateFlow>(std::make_shared<update::RequiredUpdateSearch>(updates_),
                                                   installerOf(host, updates_));
  OptionalUpdateHooks hooks;
  hooks.forceUpdateRequired = [&client] { return client.session().forceUpdateRequired(); };
  hooks.ask = [&host](const update::AppUpdateInfo& update) { return askToInstallUpdate(host, update); };
  hooks.install = installerOf(host, updates_);
  hooks.showSnack = [&host](const std::string& text, std::chrono::milliseconds shownFor) {
    showSnackBar(host, text, shownFor);
  };
  optional_ = std::make_unique<OptionalUpdatePrompt>(std::move(hooks));
}

ShellUpdates::~ShellUpdates() { optional_->unmount(); }

// Gives nothing when the service finds no release. No member is touched after the wait.
qtk::Future<std::optional<OfferedUpdate>> ShellUpdates::check() {
  auto checking = updates_->check();
  const std::optional<update::AppUpdateInfo> found = co_await checking;
  if (!found) co_return std::nullopt;
  // The full info travels beside the version and the notes, because `promptOptional` needs it to
  // install.
  co_return OfferedUpdate{found->version, found->notes, *found};
}

qtk::Future<void> ShellUpdates::promptOptional(const OfferedUpdate& update) { return optional_->prompt(update.info); }

}  // namespace quatrima
