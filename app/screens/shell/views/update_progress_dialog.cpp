/*
 * Runs an update task under a modal dialog and hands its outcome on only after the dialog has
 * closed. The installation entry point wraps the update service in a task; the general one builds
 * the card and passes both to a coroutine that starts the task, feeds its reports to the view,
 * pops the route and waits for the close. The card builder, the progress callback and the
 * coroutine share one OpenDialog: the builder fills it in, and the coroutine clears the view when
 * the task ends.
 */
#include "app/screens/shell/views/update_progress_dialog.h"

#include "app/components/quatrima_dialog.h"
#include "app/components/theme.h"
#include "app/services/update/app_update_service.h"
#include "app/shell/update_progress_text.h"

namespace quatrima {
namespace {

constexpr int kContentWidth = 360;

// The bar in the theme's accent on its dark container colour.
constexpr const char* kUpdateProgressCss = R"(
.q-update-progress progressbar trough { background-color: #0C3440; border: none; min-height: 4px; }
.q-update-progress progressbar progress { background-color: #55E7FF; border: none; min-height: 4px; }
)";
constexpr std::chrono::milliseconds kProgressPulseEvery{90};

// The dialog's content for as long as it is open; progress that comes later is dropped.
struct OpenDialog {
  // Borrowed: the card owns the managed widget, so this must be null before the dialog is torn
  // down.
  UpdateProgressView* view = nullptr;
  std::shared_ptr<ui::DialogRoute<bool>> route;
};

// The parameters are taken by value because the coroutine frame has to own them across its
// suspensions; references could dangle once the caller returns.
qtk::Future<void> runUnderDialog(qtk::Future<std::optional<bool>> closed, std::shared_ptr<OpenDialog> open,
                                 UpdateTask task) {
  // C++ forbids co_await inside a catch handler, so the error is kept here and rethrown after the
  // dialog has closed.
  std::exception_ptr failure;
  try {
    auto running = task([open](const update::UpdateProgress& progress) {
      if (open->view != nullptr) open->view->setProgress(progress);
    });
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the pop: the task may keep its callback, and a late report would otherwise
  // reach a destroyed widget.
  open->view = nullptr;
  // The popped value only ends the route; the result of `closed` is awaited and discarded.
  if (open->route) open->route->pop(true);
  co_await closed;
  if (failure) std::rethrow_exception(failure);
}

// As a coroutine parameter, `updates` keeps the service alive until the installation has finished,
// even if the caller drops its own pointer.
qtk::Future<void> installFile(std::shared_ptr<update::AppUpdateService> updates, update::AppUpdateInfo info,
                              update::UpdateProgressCallback onProgress) {
  auto installing = updates->install(std::move(info), std::move(onProgress));
  co_await installing;
}

}  // namespace

UpdateProgressView::UpdateProgressView() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
  ui::installStylesheetOnce(kUpdateProgressCss);
  get_style_context()->add_class("q-update-progress");
  set_size_request(kContentWidth, -1);
  phase_.set_xalign(0);
  phase_.set_line_wrap(true);
  detail_.set_xalign(0);
  detail_.set_line_wrap(true);
  pack_start(phase_, false, false);
  pack_start(bar_, false, false);
  pack_start(detail_, false, false);
  show_all_children();
  // An empty report gives the labels and the bar a defined state before the task sends its first
  // one.
  setProgress({});
}

// The pulse callback captures `this`, so it must not fire once the view is going away.
UpdateProgressView::~UpdateProgressView() { pulse_.cancel(); }

void UpdateProgressView::setProgress(const update::UpdateProgress& progress) {
  const UpdateProgressLines lines = updateProgressLines(progress);
  phase_.set_text(lines.phase);
  if (lines.fraction) {
    pulse_.cancel();
    bar_.set_fraction(*lines.fraction);
  } else if (!pulse_.isActive()) {
    pulse_ = qtk::Timer::periodic(kProgressPulseEvery, [this] { bar_.pulse(); });
  }
  detail_.set_text(lines.detail);
  detail_.set_visible(!lines.detail.empty());
}

qtk::Future<void> showUpdateProgressDialog(Gtk::Overlay& host, UpdateTask task) {
  auto open = std::make_shared<OpenDialog>();
  ui::DialogOptions options;
  options.barrierDismissible = false;
  auto closed = ui::showQuatrimaDialog<bool>(
      host,
      [open](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        open->route = std::move(route);
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
        card->get_style_context()->add_class("q-dialog-card");
        auto* heading = Gtk::make_managed<Gtk::Label>(update_progress_text::kTitle);
        heading->set_xalign(0);
        heading->get_style_context()->add_class("q-dialog-title");
        card->pack_start(*heading, false, false);
        open->view = Gtk::make_managed<UpdateProgressView>();
        card->pack_start(*open->view, false, false);
        card->show_all();
        return card;
      },
      options);
  return runUnderDialog(std::move(closed), std::move(open), std::move(task));
}

qtk::Future<void> showUpdateInstallationDialog(Gtk::Overlay& host, std::shared_ptr<update::AppUpdateService> updates,
                                               update::AppUpdateInfo info) {
  return showUpdateProgressDialog(host, [updates = std::move(updates), info = std::move(info)](
                                            update::UpdateProgressCallback onProgress) {
    return installFile(updates, info, std::move(onProgress));
  });
}

}  // namespace quatrima
