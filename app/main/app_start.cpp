#include "app/main/app_start.h"

#include <glibmm/exceptionhandler.h>
#include <gtkmm/main.h>

#include <cstdio>

#include "app/platform/preference_store.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/diagnostics/stack_trace.h"
#include "app/services/update/runtime_patch_service.h"
#include "toolkit/async/unhandled_error.h"
#include "toolkit/embedder/app_entry.h"

namespace quatrima {
namespace {

// The source label of errors raised by the widget toolkit while building, laying out or
// painting views.
constexpr const char* kToolkitSource = "gtkmm";

// Starts a crash record without waiting; a record that cannot be written is printed, never
// reported again (that would loop).
void recordCrash(std::exception_ptr error, StackTrace stack, std::string source, bool fatal) {
  auto recording = DiagnosticsService::instance().recordCrash(error, std::move(stack), std::move(source), fatal);
  recording.then([](const qtk::Future<void>& done) {
    if (const auto failure = done.error()) {
      std::fprintf(stderr, "A crash could not be recorded: %s\n", describeError(failure).text.c_str());
    }
  });
}

qtk::Future<void> runApp(AppLaunch launch) {
  // The guarded scope: every error that nothing else handles, in these steps or in any job
  // they start, ends here and the program goes on.
  qtk::setUnhandledErrorHandler([](std::exception_ptr error) {
    const ErrorDescription described = describeError(error);
    std::fprintf(stderr, "Unhandled error: %s: %s\n", described.typeName.c_str(), described.text.c_str());
    recordCrash(error, StackTrace::current(1), "root-zone", true);
  });

  Gtk::Main::init_gtkmm_internals();

  auto logReady = DiagnosticsService::instance().initialize();
  co_await logReady;
  // The reports queue listens to the log, so it starts after it. It keeps the store it is given.
  static const auto preferences = platform::processPreferenceStore();
  auto reportsReady = RemoteReports::instance().initialize(*preferences);
  co_await reportsReady;
  // The stored runtime patch is loaded (and verified again) before any screen reads it.
  auto patchReady = update::RuntimePatchService::instance().initialize();
  co_await patchReady;
  // Registering the link scheme with the desktop needs nothing on Linux: the installed
  // .desktop file declares it.

  // Errors escaping widget code (gtkmm signal handlers): printed, then recorded as non-fatal;
  // the toolkit goes on drawing.
  Glib::add_exception_handler([] {
    const std::exception_ptr error = std::current_exception();
    const ErrorDescription described = describeError(error);
    std::fprintf(stderr, "%s error: %s: %s\n", kToolkitSource, described.typeName.c_str(), described.text.c_str());
    recordCrash(error, StackTrace::current(1), kToolkitSource, false);
  });
  // Asynchronous errors that reach the loop unhandled (failed jobs nobody awaited, exceptions
  // escaping loop callbacks and channel handlers) all arrive at the one handler installed
  // above; this runtime has no second, separate dispatcher hook.

  auto started = bootstrap(std::move(launch));
  co_await started;
}

}  // namespace

void startApp(const qtk::AppEntryContext& context) {
  startupWatch = std::chrono::steady_clock::now();
  AppLaunch launch;
  launch.arguments = context.arguments;
  launch.messenger = context.messenger;
  launch.host = context.host;
  auto running = runApp(std::move(launch));
  (void)running;
}

}  // namespace quatrima
