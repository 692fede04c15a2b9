// The shell's update flows over its window: the check at a normal start, the optional-update
// prompt after the splash (the dialog, then a notice of how the installation went) and the
// forced update's flow the required-update screen shows. Both flows install through one
// update service.
#pragma once

#include <gtkmm/overlay.h>

#include <memory>
#include <optional>

#include "app/shell/startup_sequence.h"
#include "app/shell/update_flows.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
namespace update {
class AppUpdateService;
}

class ShellUpdates {
 public:
  // `updates` may be empty: the shell then uses the real update service.
  ShellUpdates(Gtk::Overlay& host, QuatrimaClient& client, std::shared_ptr<update::AppUpdateService> updates);
  // The optional prompt still running ends quietly at its next step.
  ~ShellUpdates();
  ShellUpdates(const ShellUpdates&) = delete;
  ShellUpdates& operator=(const ShellUpdates&) = delete;

  // A newer verified release, or nothing.
  qtk::Future<std::optional<OfferedUpdate>> check();
  qtk::Future<void> promptOptional(const OfferedUpdate& update);
  RequiredUpdateFlow& required() { return *required_; }

 private:
  std::shared_ptr<update::AppUpdateService> updates_;
  std::unique_ptr<RequiredUpdateFlow> required_;
  std::unique_ptr<OptionalUpdatePrompt> optional_;
};

}  // namespace quatrima
