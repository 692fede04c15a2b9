// The only screen of the root view: runs the start-up splash sequence of a normal start, then
// shows the screen the router picks for the client's state, rebuilt on every notification.
// Until the real screens arrive, each route shows a placeholder naming where the user is.
#pragma once

#include <gtkmm/stack.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/router.h"
#include "app/shell/startup_sequence.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
class RoutePlaceholderView;
class StartupSplashView;

// What the shell asks of the root view and of the rest of the app.
struct AppShellCallbacks {
  std::function<qtk::Future<void>()> onEnsureClientConnected;
  std::function<qtk::Future<void>()> onPrepareMainWindowTransition;
  std::function<qtk::Future<void>()> onOpenMainWindowAfterSplash;
  // A connection attempt of the client is still running.
  std::function<bool()> connectionAttemptRunning;
  // The start-up update check; "no update" when empty.
  std::function<qtk::Future<std::optional<OfferedUpdate>>()> checkForUpdate;
  // The optional-update prompt; nothing happens when empty.
  std::function<qtk::Future<void>(const OfferedUpdate&)> promptOptionalUpdate;
};

class AppShell : public Gtk::Stack {
 public:
  AppShell(std::shared_ptr<QuatrimaClient> client, bool showStartupSplash, AppShellCallbacks callbacks);
  ~AppShell() override;

  // Launch arguments waiting to be opened (shown by the placeholder until the panels exist).
  void setPendingLaunchArguments(std::vector<std::string> arguments);
  // The start-up sequence's status line, or empty once the router shows.
  const std::string& startupStatus() const { return startupStatus_; }

 private:
  void startSplash();
  void showRoute();
  RoutePlaceholderView& placeholderFor(RouteKey key);
  qtk::Future<void> nextFrame();

  std::shared_ptr<QuatrimaClient> client_;
  AppShellCallbacks callbacks_;
  qtk::ListenerId clientListener_ = 0;
  StartupSplashView* splash_ = nullptr;
  bool splashVisible_ = false;
  std::string startupStatus_;
  std::map<RouteKey, RoutePlaceholderView*> placeholders_;
  std::vector<std::string> pendingLaunchArguments_;
  std::unique_ptr<StartupSequence> sequence_;
};

}  // namespace quatrima
