#include "app/screens/shell/shell_updates.h"

#include "app/components/quatrima_toast.h"
#include "app/screens/shell/views/optional_update_dialog.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/app_update_service.h"

namespace quatrima {
namespace {

RequiredUpdateFlow::Installer installerOf(std::shared_ptr<update::AppUpdateService> updates) {
  return [updates = std::move(updates)](const update::AppUpdateInfo& info) -> qtk::Future<void> {
    auto installing = updates->install(info);
    co_await installing;
  };
}

}  // namespace

ShellUpdates::ShellUpdates(Gtk::Overlay& host, QuatrimaClient& client, std::shared_ptr<update::AppUpdateService> updates)
    : updates_(updates ? std::move(updates) : std::make_shared<update::AppUpdateService>()) {
  required_ = std::make_unique<RequiredUpdateFlow>(std::make_shared<update::RequiredUpdateSearch>(updates_),
                                                   installerOf(updates_));
  OptionalUpdateHooks hooks;
  hooks.forceUpdateRequired = [&client] { return client.session().forceUpdateRequired(); };
  hooks.ask = [&host](const update::AppUpdateInfo& update) { return askToInstallUpdate(host, update); };
  hooks.install = installerOf(updates_);
  hooks.showSnack = [&host](const std::string& text, std::chrono::milliseconds) {
    ui::showQuatrimaToast(host, text, "software-update-available-symbolic");
  };
  optional_ = std::make_unique<OptionalUpdatePrompt>(std::move(hooks));
}

ShellUpdates::~ShellUpdates() { optional_->unmount(); }

qtk::Future<std::optional<OfferedUpdate>> ShellUpdates::check() {
  auto checking = updates_->check();
  const std::optional<update::AppUpdateInfo> found = co_await checking;
  if (!found) co_return std::nullopt;
  co_return OfferedUpdate{found->version, found->notes, *found};
}

qtk::Future<void> ShellUpdates::promptOptional(const OfferedUpdate& update) { return optional_->prompt(update.info); }

}  // namespace quatrima
