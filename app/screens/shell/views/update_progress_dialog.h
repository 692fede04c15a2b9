// The modal dialog shown while an update installs: "QUATRIMA güncelleniyor" with the phase,
// a progress bar and the downloaded megabytes. Nothing but the end of the installation closes
// it (no barrier tap, no Escape), so the app cannot be used meanwhile.
#pragma once

#include <functional>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/progressbar.h>

#include "app/services/update/app_update_info.h"
#include "app/services/update/update_file_download.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

namespace update {
class AppUpdateService;
}

// The dialog's body for one progress report.
class UpdateProgressView : public Gtk::Box {
 public:
  UpdateProgressView();
  ~UpdateProgressView() override;
  void setProgress(const update::UpdateProgress& progress);

  const Gtk::Label& phase() const { return phase_; }
  const Gtk::Label& detail() const { return detail_; }
  const Gtk::ProgressBar& bar() const { return bar_; }
  // The bar runs without an end.
  bool indeterminate() const { return pulse_.isActive(); }

 private:
  Gtk::Label phase_;
  Gtk::ProgressBar bar_;
  Gtk::Label detail_;
  qtk::Timer pulse_;
};

using UpdateTask = std::function<qtk::Future<void>(update::UpdateProgressCallback onProgress)>;

// Shows the dialog over `host` and runs `task` with a callback that updates it. Completes when
// the task did, after the dialog closed; fails with the task's error, also after it closed.
qtk::Future<void> showUpdateProgressDialog(Gtk::Overlay& host, UpdateTask task);

// The installation of `info` through `updates` under the progress dialog.
qtk::Future<void> showUpdateInstallationDialog(Gtk::Overlay& host, std::shared_ptr<update::AppUpdateService> updates,
                                               update::AppUpdateInfo info);

}  // namespace quatrima
