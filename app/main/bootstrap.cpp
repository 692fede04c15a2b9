/*
 * Takes the process from its launch arguments to a root view inside the host widget. The instance
 * claim comes first, so a second start ends before any window step. Otherwise the window is
 * prepared in awaited steps, each finished before the next begins, and the root view then receives
 * the window controller and the claim's server. Tray and normal starts share this path but differ
 * in window size and in whether the window is hidden or shown.
 */
#include <gtk/gtk.h>
#include <gtkmm/bin.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/main/app_start.h"
#include "app/platform/single_instance.h"
#include "app/platform/window_controller.h"
#include "app/screens/shell/quatrima_desktop_app.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/shell/launch_arguments.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

constexpr std::uint32_t kWindowBackground = 0xFF070913;

// A tray start gets the large window straight away, 1280x820 and no smaller than 860x620. The
// splash has its minimum equal to its size.
platform::WindowOptions windowOptions(bool startTray) {
  platform::WindowOptions options;
  if (startTray) {
    options.width = 1280;
    options.height = 820;
    options.minimumWidth = 860;
    options.minimumHeight = 620;
  } else {
    // The splash.
    options.width = options.minimumWidth = 380;
    options.height = options.minimumHeight = 420;
  }
  options.center = true;
  options.backgroundColor = kWindowBackground;
  options.title = "QUATRIMA";
  options.titleBarStyle = "normal";
  return options;
}

// Records the start-up metric once, when the view has its first frame.
void recordStartupMetricAtFirstFrame(GtkWidget* host) {
  g_signal_connect(host, "first-frame", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     // One flag for the whole process, so a further first-frame signal records
                     // nothing.
                     static bool recorded = false;
                     if (recorded) return;
                     recorded = true;
                     g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, nullptr, nullptr);
                     // The steady clock, like startupWatch, is not moved by changes to the system
                     // time.
                     const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - startupWatch);
                     auto recording = DiagnosticsService::instance().record(
                         "startup-metric", "İlk uygulama ekranı hazır.", "info", {{"durationMs", elapsed.count()}});
                     (void)recording;
                   }),
                   nullptr);
}

// A second start of the same user: hand the arguments over, let the log finish writing, and
// end with status 0 whether or not the message arrived. No window, no message.
qtk::Future<void> handOverAndExit(const std::filesystem::path& folder, bool show,
                                  const std::vector<std::string>& arguments) {
  platform::handOverToRunningInstance(folder, platform::encodeHandOver(show, arguments));
  auto written = DiagnosticsService::instance().writesIdle();
  co_await written;
  // _exit() runs no exit handlers or static destructors and does not flush stdio, so buffered
  // output is written out by hand first.
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

qtk::Future<void> bootstrap(AppLaunch launch) {
  const bool startTray = isTrayStart(launch.arguments);

  const std::filesystem::path folder = platform::privateInstanceFolder();
  platform::SingleInstanceClaim claim = platform::claimSingleInstance(folder);
  if (claim.outcome == platform::SingleInstanceClaim::Outcome::AnotherInstance) {
    // An ordinary second start asks the running instance to show itself; a second tray start does
    // not.
    auto ending = handOverAndExit(folder, !startTray, launch.arguments);
    co_await ending;
    co_return;
  }
  // Without a lock the app still starts. The warning is not awaited, so it does not hold up the
  // window.
  if (claim.outcome == platform::SingleInstanceClaim::Outcome::Unavailable) {
    auto recorded = DiagnosticsService::instance().record(
        "single-instance", "Tek pencere kilidi alınamadı; uygulama kilitsiz çalışıyor.", "warning",
        {{"folder", folder.string()}});
    (void)recorded;
  }

  // The messenger is dereferenced here and again for the root view, so the launch must carry one;
  // its default is null.
  auto window = std::make_shared<platform::WindowController>(*launch.messenger);
  auto step = window->ensureInitialized();
  co_await step;
  // From now on closing the window only raises a close event; the root view hides it.
  step = window->setPreventClose(true);
  co_await step;
  step = window->waitUntilReadyToShow(windowOptions(startTray));
  co_await step;
  if (startTray) {
    step = window->hide();
    co_await step;
  } else {
    // The splash is fixed in size and centred before it is shown, so the user does not see it
    // move.
    step = window->setResizable(false);
    co_await step;
    step = window->center();
    co_await step;
    step = window->show();
    co_await step;
    step = window->focus();
    co_await step;
  }

  // The host must be a GtkBin, which holds a single child.
  auto* host = Glib::wrap(GTK_BIN(launch.host));
  // manage() leaves the root view's lifetime to the container it is added to below. The server is
  // moved out of the claim, so the root view has it from here on.
  auto* root = Gtk::manage(new QuatrimaDesktopApp({startTray, launch.arguments}, *launch.messenger, window,
                                                  std::move(claim.server)));
  // Connected before the root view is added, so a first frame that it brings is not missed.
  recordStartupMetricAtFirstFrame(launch.host);
  root->show();
  host->add(*root);
}

}  // namespace quatrima
