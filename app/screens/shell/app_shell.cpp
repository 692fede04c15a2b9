/*
 * Assembles the shell around one client and routes it. The constructor builds the route stack, the
 * layers and the reactions, then either runs the start-up flow or begins connecting and routes at
 * once. After that, client notifications re-read the route facts, and changed facts become a plan
 * that is passed to the base screen and the layers above it. While the splash is visible,
 * notifications don't route; the flow's endSplash hook does it instead.
 */
#include "app/screens/shell/app_shell.h"

#include <algorithm>

#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/routes/route_table.h"
#include "app/screens/shell/call_layers.h"
#include "app/screens/shell/connection_lost_layer.h"
#include "app/screens/shell/music_layers.h"
#include "app/screens/shell/route_stack.h"
#include "app/screens/shell/shell_reactions.h"
#include "app/screens/shell/shell_updates.h"
#include "app/screens/shell/startup_flow.h"
#include "app/screens/shell/views/app_lifecycle_watch.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/quatrima_client.h"
#include "app/shell/launch_arguments.h"

namespace quatrima {
namespace {

// Returns the first argument that counts as a link and ignores later ones; without a link the
// result is empty.
std::string firstLink(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (isLinkArgument(argument)) return argument;
  }
  return "";
}

}  // namespace

AppShell::AppShell(std::shared_ptr<QuatrimaClient> client, bool showStartupSplash, AppShellCallbacks callbacks)
    : client_(std::move(client)) {
  set_name("quatrima-shell");
  set_hexpand(true);
  set_vexpand(true);
  updates_ = std::make_unique<ShellUpdates>(*this, *client_, std::move(callbacks.updates));
  routes_ = std::make_unique<RouteStack>(routeTable(), ScreenContext{*client_, pendingLink_, updates_->required()});
  routes_->show();
  add(*routes_);
  // The call and invitation panels are the lowest layers over the base screen; the overlays
  // added later (the lost connection, dialogs, toasts) stack above them.
  callLayers_ = std::make_unique<CallLayers>(*this, *client_);
  connectionLost_ = std::make_unique<ConnectionLostLayer>(*this, [this] { (void)client_->reconnectNow(); });
  // Calls showRoute() directly because followRoute() leaves the music layers alone when the route
  // facts are unchanged.
  musicLayers_ = std::make_unique<MusicLayers>(*this, *connectionLost_, [this] {
    if (!splashVisible()) showRoute(routeFactsOf(*client_));
  });
  profileLinkPanel_ = makeProfileLinkPanel(*client_);
  add_overlay(profileLinkPanel_->widget());
  reactions_ = std::make_unique<ShellReactions>(
      *this, *client_,
      ShellReactionHooks{.splashVisible = [this] { return splashVisible(); },
                         .searchRequiredUpdate = [this] { updates_->required().onForcedUpdateNotification(); },
                         .hideVisibleMusicOverlays = [this] { musicLayers_->hideVisibleOverlays(); }});

  // The new verdict depends on the reported state and on the previous verdict, which callLayers_
  // keeps.
  lifecycle_ = std::make_unique<AppLifecycleWatch>(*this, [this](AppLifecycleState state) {
    const bool inForeground = inForegroundAfter(state, callLayers_->appInForeground());
    client_->notifications().setPushForeground(inForeground);
    callLayers_->setAppInForeground(inForeground);
  });
  // Routing comes first, so the reactions run with the new screen already in place. Only routing
  // waits for the splash; the reactions and the call notification are handled during it too.
  clientListener_ = client_->listen([this] {
    if (!splashVisible()) followRoute();
    reactions_->handleClientEvent();
    callLayers_->syncIncomingCallNotification();
  });
  if (showStartupSplash) {
    startup_ = std::make_unique<StartupFlow>(
        *routes_, *this, *client_, *updates_,
        StartupFlowHooks{.ensureClientConnected = std::move(callbacks.onEnsureClientConnected),
                         .connectionAttemptRunning = std::move(callbacks.connectionAttemptRunning),
                         .prepareMainWindowTransition = std::move(callbacks.onPrepareMainWindowTransition),
                         .openMainWindowAfterSplash = std::move(callbacks.onOpenMainWindowAfterSplash),
                         .endSplash =
                             [this] {
                               // Makes up for the routing that the client listener held back while
                               // the splash was visible.
                               showRoute(routeFactsOf(*client_));
                               reactions_->handleClientEvent();
                             },
                         .maybeShowOnboarding = [this] { reactions_->maybeShowOnboarding(); }});
    // Run only once startup_ is assigned, because splashVisible() and startupStatus() read the
    // flow through that pointer.
    startup_->run();
  } else {
    // A start to the tray: no splash, no update check; the root view started the connection.
    if (callbacks.onEnsureClientConnected) {
      // The future is dropped, so the first routing below doesn't wait for the connection and uses
      // the facts as they are now.
      auto connecting = callbacks.onEnsureClientConnected();
      (void)connecting;
    }
    showRoute(routeFactsOf(*client_));
  }
}

// Defined here, where the types that the header only forward-declares are complete, as unique_ptr
// needs to delete them.
AppShell::~AppShell() = default;

const std::string& AppShell::startupStatus() const {
  // Gives the returned reference something lasting to point at when there is no start-up flow.
  static const std::string none;
  return startup_ ? startup_->status() : none;
}

bool AppShell::splashVisible() const { return startup_ && startup_->splashVisible(); }

// Replaces the earlier arguments as a whole: a list without a link also sets the pending link back
// to empty.
void AppShell::setPendingLaunchArguments(std::vector<std::string> arguments) {
  pendingLaunchArguments_ = std::move(arguments);
  pendingLink_.setValue(firstLink(pendingLaunchArguments_));
}

void AppShell::followRoute() {
  readRouteFacts(*client_, readFacts_, readFactsStateRevision_);
  if (routedFacts_.changed(readFacts_)) {
    showRoute(readFacts_);
  } else {
    // The call panel and the invitation follow the call and the invitation, not the route.
    callLayers_->followState();
  }
}

// Routes without asking whether the facts changed. The first call records them as routed, its
// result unused, so that a later followRoute() with equal facts doesn't route again.
void AppShell::showRoute(const RouteFacts& facts) {
  (void)routedFacts_.changed(facts);
  ++routings_;
  plan_ = route(facts.inputs);
  routes_->showRoute(plan_.base);
  callLayers_->show(plan_);
  const bool lost =
      std::find(plan_.layers.begin(), plan_.layers.end(), ShellLayer::ConnectionLost) != plan_.layers.end();
  // Called with false as well, which is what hides the layer once the plan no longer contains it.
  connectionLost_->show(lost, facts.reconnecting);
  musicLayers_->show();
}

}  // namespace quatrima
