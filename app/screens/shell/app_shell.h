// The only screen of the root view. It assembles the shell's parts: the start-up splash
// (`StartupFlow`) of a normal start, the route stack showing the screen of the route table the
// router picks (routed again only when a route fact changed), the call, lost-connection and music
// layers above it, the reactions to client notifications (`ShellReactions`: toasts, the runtime
// patch, onboarding, the privacy notice) and the update flows (`ShellUpdates`). Until the real
// screens arrive, the sign-in, home and room routes show a placeholder naming where the user is.
#pragma once

#include <gtkmm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/shell/route_facts.h"
#include "app/shell/router.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

class CallLayers;
class ConnectionLostLayer;
class MusicLayers;
class ProfileLinkPanel;
class AppLifecycleWatch;
class QuatrimaClient;
class RouteStack;
class ShellReactions;
class ShellUpdates;
class StartupFlow;
namespace update {
class AppUpdateService;
}

// What the shell asks of the root view and of the rest of the app.
struct AppShellCallbacks {
  std::function<qtk::Future<void>()> onEnsureClientConnected;
  std::function<qtk::Future<void>()> onPrepareMainWindowTransition;
  std::function<qtk::Future<void>()> onOpenMainWindowAfterSplash;
  // A connection attempt of the client is still running.
  std::function<bool()> connectionAttemptRunning;
  // The update check at start, the forced update's package search and the installations.
  std::shared_ptr<update::AppUpdateService> updates;
};

class AppShell : public Gtk::Overlay {
 public:
  AppShell(std::shared_ptr<QuatrimaClient> client, bool showStartupSplash, AppShellCallbacks callbacks);
  ~AppShell() override;

  // Launch arguments waiting to be opened (shown by the placeholder until the panels exist).
  void setPendingLaunchArguments(std::vector<std::string> arguments);
  // The start-up sequence's status line, or empty once the router shows.
  const std::string& startupStatus() const;
  // How often the shell routed (the benchmark shows that a heartbeat does not).
  std::uint64_t routings() const { return routings_; }

 private:
  bool splashVisible() const;
  // Routes again only when a fact the route depends on changed; the layers follow their own.
  void followRoute();
  void showRoute(const RouteFacts& facts);

  std::shared_ptr<QuatrimaClient> client_;
  std::vector<std::string> pendingLaunchArguments_;
  qtk::ValueNotifier<std::string> pendingLink_;
  // The route facts of the last notification and the state revision they were read at.
  RouteFacts readFacts_;
  std::uint64_t readFactsStateRevision_ = 0;
  ShownValue<RouteFacts> routedFacts_;
  RoutePlan plan_;
  std::uint64_t routings_ = 0;
  // Before the route stack: the required-update screen holds its flow.
  std::unique_ptr<ShellUpdates> updates_;
  std::unique_ptr<RouteStack> routes_;
  std::unique_ptr<CallLayers> callLayers_;
  std::unique_ptr<ConnectionLostLayer> connectionLost_;
  std::unique_ptr<MusicLayers> musicLayers_;
  // Over every screen while a profile link is pending.
  std::unique_ptr<ProfileLinkPanel> profileLinkPanel_;
  std::unique_ptr<ShellReactions> reactions_;
  std::unique_ptr<StartupFlow> startup_;
  qtk::Subscription clientListener_;
  // The main window's lifecycle: push notifications and the call notification follow it.
  std::unique_ptr<AppLifecycleWatch> lifecycle_;
};

}  // namespace quatrima
