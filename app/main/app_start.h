// The app's start: crash capture, the process-wide services in their fixed order, the single
// instance, the window's first look and the root view.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "toolkit/async/future.h"

typedef struct _GtkWidget GtkWidget;

namespace qtk {
class BinaryMessenger;
struct AppEntryContext;
}  // namespace qtk

namespace quatrima {

// What the entry keeps of the view's context (the context itself lives only during the call).
struct AppLaunch {
  std::vector<std::string> arguments;
  qtk::BinaryMessenger* messenger = nullptr;
  GtkWidget* host = nullptr;
};

// Started as the very first step of the entry; the start-up metric counts from here.
inline std::chrono::steady_clock::time_point startupWatch;

// Starts the app and returns at once; the steps run on the loop.
void startApp(const qtk::AppEntryContext& context);

// Decides a tray start, claims the single instance (a second instance hands over and ends the
// process with status 0 here), prepares the window and starts the root view.
qtk::Future<void> bootstrap(AppLaunch launch);

}  // namespace quatrima
