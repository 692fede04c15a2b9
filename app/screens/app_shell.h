// The only screen of the root view: runs the start-up splash sequence of a normal start, then
// shows the screen the router picks for the client's state, rebuilt on every notification, with
// the layers the router stacks above it. It turns the client's one-shot notices into toasts,
// keeps the runtime patch in step, prompts for an optional update and runs the required-update
// screen. Until the real screens arrive, the sign-in, home and room routes show a placeholder
// naming where the user is.
#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/music_session.h"
#include "app/shell/router.h"
#include "app/shell/shell_events.h"
#include "app/shell/update_flows.h"
#include "app/shell/startup_sequence.h"
#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

class CallLayers;
class AnimatedMusicOverlay;
class AppLifecycleWatch;
class QuatrimaClient;
class RequiredUpdateView;
class RoutePlaceholderView;
class StartupSplashView;
namespace update {
class AppUpdateService;
}
namespace ui {
class ConnectionLostOverlay;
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
  const std::string& startupStatus() const { return startupStatus_; }

 private:
  void startSplash();
  void showRoute();
  void showLayers(const RoutePlan& plan);
  void showRequiredUpdate();
  RoutePlaceholderView& placeholderFor(RouteKey key);
  qtk::Future<void> nextFrame();
  ShellEventHooks eventHooks();
  OptionalUpdateHooks optionalUpdateHooks();
  qtk::Future<std::optional<OfferedUpdate>> checkForUpdate();

  std::shared_ptr<QuatrimaClient> client_;
  AppShellCallbacks callbacks_;
  Gtk::Stack routes_;
  qtk::ListenerId clientListener_ = 0;
  StartupSplashView* splash_ = nullptr;
  bool splashVisible_ = false;
  std::string startupStatus_;
  std::map<RouteKey, RoutePlaceholderView*> placeholders_;
  std::vector<std::string> pendingLaunchArguments_;
  std::unique_ptr<StartupSequence> sequence_;
  std::unique_ptr<ShellEvents> events_;
  std::unique_ptr<OptionalUpdatePrompt> optionalUpdate_;
  std::unique_ptr<RequiredUpdateFlow> requiredUpdate_;
  qtk::ListenerId requiredUpdateListener_ = 0;
  RequiredUpdateView* requiredUpdateView_ = nullptr;
  ui::ConnectionLostOverlay* connectionLost_ = nullptr;
  std::unique_ptr<CallLayers> callLayers_;
  // The main window's lifecycle: push notifications and the call notification follow it.
  std::unique_ptr<AppLifecycleWatch> lifecycle_;
  // One per web music service, in stacking order; each layer exists while its session is
  // active. Empty until the music players arrive.
  struct MusicPlayer {
    std::shared_ptr<MusicSession> session;
    // The player's overlay view (managed), made when its layer is stacked.
    std::function<Gtk::Widget*()> makeOverlay;
    AnimatedMusicOverlay* layer = nullptr;
    qtk::ListenerId listener = 0;
  };
  std::vector<MusicPlayer> musicPlayers_;
  qtk::ListenerId musicGateListener_ = 0;
  void showMusicLayers();
  void hideVisibleMusicOverlays();
  void onMusicChanged();
  // Tells callbacks still queued on the loop that the shell is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
