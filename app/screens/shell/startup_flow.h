// The splash of a normal start: the splash view in the route stack with the start-up sequence's
// status line, until the sequence hands over to the router and the main window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/startup_sequence.h"
#include "toolkit/async/future.h"

namespace Gtk {
class Widget;
}

namespace quatrima {

class QuatrimaClient;
class RouteStack;
class ShellUpdates;
class StartupSplashView;

// What the splash asks of the root view and of the shell.
struct StartupFlowHooks {
  std::function<qtk::Future<void>()> ensureClientConnected;
  std::function<bool()> connectionAttemptRunning;
  std::function<qtk::Future<void>()> prepareMainWindowTransition;
  std::function<qtk::Future<void>()> openMainWindowAfterSplash;
  // The splash is gone: the router shows.
  std::function<void()> endSplash;
  std::function<void()> maybeShowOnboarding;
};

class StartupFlow {
 public:
  // Shows the splash in `routes`; `frames` is the widget whose frames the sequence waits for.
  StartupFlow(RouteStack& routes, Gtk::Widget& frames, QuatrimaClient& client, ShellUpdates& updates,
              StartupFlowHooks hooks);
  // The running sequence ends quietly at its next step.
  ~StartupFlow();
  StartupFlow(const StartupFlow&) = delete;
  StartupFlow& operator=(const StartupFlow&) = delete;

  // Starts the sequence. Apart from the constructor: its first steps may already notify the
  // shell, which then has to find the splash up.
  void run();
  bool splashVisible() const { return splashVisible_; }
  // The sequence's status line, or empty once the router shows.
  const std::string& status() const { return status_; }

 private:
  StartupHooks sequenceHooks(Gtk::Widget& frames, QuatrimaClient& client, ShellUpdates& updates);

  StartupFlowHooks hooks_;
  StartupSplashView* splash_ = nullptr;
  bool splashVisible_ = true;
  std::string status_ = startup_text::kCheckingUpdates;
  std::unique_ptr<StartupSequence> sequence_;
};

}  // namespace quatrima
