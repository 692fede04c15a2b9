/*
 * Stacks the app's screens and layers and connects them to the client, the start-up sequence, the
 * update flows and the music sessions through hooks and listeners. While the splash is up, client
 * notifications leave the routes alone; the end of the splash hands over to showRoute. That method
 * reduces the client's state to flags, gets a plan from the router, selects the base screen and
 * then brings the layers in line, so a repeated run with an unchanged plan keeps the same screen.
 * Hooks hold a plain pointer to the shell, which is why the destructor unmounts their users and
 * removes the listeners.
 */
#include "app/screens/app_shell.h"

#include <gtkmm/widget.h>

#include "app/account_views/onboarding_dialog.h"
#include "app/account_views/privacy_notice_page.h"
#include "app/components/connection_lost_overlay.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/quatrima_toast.h"
#include "app/platform/preference_store.h"
#include "app/screens/call_layers.h"
#include "app/screens/route_placeholder_view.h"
#include "app/screens/startup_splash_view.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/app_update_service.h"
#include "app/services/update/runtime_patch_service.h"
#include "app/shell/launch_arguments.h"
#include "app/shell/shell_client_facts.h"
#include "app/shell_views/animated_music_overlay.h"
#include "app/shell_views/app_lifecycle_watch.h"
#include "app/shell_views/optional_update_dialog.h"
#include "app/shell_views/required_update_view.h"
#include "app/shell_views/snack_bar.h"
#include "app/shell_views/update_progress_dialog.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

constexpr guint kRouteSwapMs = 240;
// A frame that never comes (the window got hidden) must not hold the sequence forever.
constexpr std::chrono::milliseconds kFrameWaitLimit{250};

// The router sees nothing of the client but these flags, so a new routing condition has to be
// copied here as well as handled there. Optional values are passed as present or absent, without
// their contents.
RouteInputs routeInputsOf(QuatrimaClient& client) {
  const QuatrimaState& state = client.state();
  RouteInputs inputs;
  inputs.forceUpdateRequired = client.session().forceUpdateRequired();
  inputs.signedIn = state.user().has_value();
  inputs.homeVisible = state.homeVisible();
  inputs.hasCurrentRoom = state.currentRoomId().has_value();
  inputs.hasActiveCallId = state.activeCallId().has_value();
  inputs.hasActiveCallPeer = state.activeCallPeer().has_value();
  inputs.hasPendingInvite = state.pendingInviteRoomId().has_value();
  inputs.hasPendingProfileQuery = client.social().pendingProfileQuery().has_value();
  inputs.connectionLost = client.connectionLost();
  return inputs;
}

std::string placeholderTitle(RouteKey key) {
  switch (key) {
    case RouteKey::RequiredUpdate:
      return "Zorunlu Güncelleme";
    case RouteKey::Auth:
      return "Giriş";
    case RouteKey::Home:
      return "Ana Sayfa";
    case RouteKey::Room:
      return "Oda";
  }
  return "";
}

// Later links are ignored, and the result is empty when no argument is a link.
std::string firstLink(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (isLinkArgument(argument)) return argument;
  }
  return "";
}

}  // namespace

AppShell::AppShell(std::shared_ptr<QuatrimaClient> client, bool showStartupSplash, AppShellCallbacks callbacks)
    : client_(std::move(client)), callbacks_(std::move(callbacks)) {
  set_name("quatrima-shell");
  set_hexpand(true);
  set_vexpand(true);
  routes_.set_hexpand(true);
  routes_.set_vexpand(true);
  routes_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  routes_.set_transition_duration(kRouteSwapMs);
  routes_.show();
  add(routes_);
  // The call and invitation panels are the lowest layers over the base screen; the overlays
  // added later (the lost connection, dialogs, toasts) stack above them.
  callLayers_ = std::make_unique<CallLayers>(*this, *client_);
  // Must come before the hooks and flows below, because optionalUpdateHooks and the
  // required-update flow copy this pointer when they are built. Sharing one service also lets the
  // start-up check use it.
  if (!callbacks_.updates) callbacks_.updates = std::make_shared<update::AppUpdateService>();

  events_ = std::make_unique<ShellEvents>(eventHooks());
  optionalUpdate_ = std::make_unique<OptionalUpdatePrompt>(optionalUpdateHooks());
  const auto updates = callbacks_.updates;
  requiredUpdate_ = std::make_unique<RequiredUpdateFlow>(
      std::make_shared<update::RequiredUpdateSearch>(updates),
      [this, updates](const update::AppUpdateInfo& info) { return showUpdateInstallationDialog(*this, updates, info); });
  requiredUpdateListener_ = requiredUpdate_->addListener([this] { showRequiredUpdate(); });
  for (MusicPlayer& player : musicPlayers_) {
    player.listener = player.session->addListener([this] { onMusicChanged(); });
  }
  // Acts only when the window becomes visible: changes skipped by onMusicChanged while it was
  // hidden are picked up here in one pass.
  musicGateListener_ = MusicRenderingGate::windowVisible().addListener([this] {
    if (MusicRenderingGate::windowVisible().value()) onMusicChanged();
  });

  // The new foreground state is derived from the lifecycle event and the previous state, which
  // callLayers_ holds. The previous value is therefore read before setAppInForeground replaces it,
  // and push notifications and call layers receive the same result.
  lifecycle_ = std::make_unique<AppLifecycleWatch>(*this, [this](AppLifecycleState state) {
    const bool inForeground = inForegroundAfter(state, callLayers_->appInForeground());
    client_->notifications().setPushForeground(inForeground);
    callLayers_->setAppInForeground(inForeground);
  });
  // Registered after events_ and callLayers_ exist, since the callback uses both. Events are
  // handled during the splash too; only the route change waits for its end.
  clientListener_ = client_->addListener([this] {
    if (!splashVisible_) showRoute();
    events_->handleClientEvent();
    callLayers_->syncIncomingCallNotification();
  });
  // After the first frame the runtime patch gets the client's policy as it stands.
  const auto alive = alive_;
  // The frame may arrive after the shell is destroyed. The callback owns a copy of the alive_
  // pointer, so it can read the flag without touching the shell.
  nextFrame().then([this, alive](const qtk::Future<void>&) {
    if (*alive) events_->syncRuntimePatch();
  });
  if (showStartupSplash) {
    startSplash();
  } else {
    // A start to the tray: no splash, no update check; the root view started the connection.
    if (callbacks_.onEnsureClientConnected) {
      // The connection runs on without being awaited; the route below is shown from the state as
      // it is now, and client notifications update it later.
      auto connecting = callbacks_.onEnsureClientConnected();
      (void)connecting;
    }
    showRoute();
  }
}

// Clears the flag first so that queued frame work turns into a no-op, then detaches what could
// still call back. The client is shared and the music gate is reached through a static accessor,
// so both can outlive the shell, and a listener left on them would hold a dangling pointer. A
// start without the splash has no sequence to unmount.
AppShell::~AppShell() {
  *alive_ = false;
  if (sequence_) sequence_->unmount();
  events_->unmount();
  optionalUpdate_->unmount();
  requiredUpdate_->removeListener(requiredUpdateListener_);
  client_->removeListener(clientListener_);
  MusicRenderingGate::windowVisible().removeListener(musicGateListener_);
  for (MusicPlayer& player : musicPlayers_) player.session->removeListener(player.listener);
}

ShellEventHooks AppShell::eventHooks() {
  const auto alive = alive_;
  ShellEventHooks hooks;
  hooks.facts = [this] { return shellFactsOf(*client_); };
  // Work runs after the next frame or after the wait limit, whichever comes first, and is dropped
  // if the shell has gone by then.
  hooks.afterFrame = [this, alive](std::function<void()> work) {
    nextFrame().then([alive, work = std::move(work)](const qtk::Future<void>&) {
      if (*alive) work();
    });
  };
  hooks.showToast = [this](const ShellToast& toast) { ui::showQuatrimaToast(*this, toast.text, toast.icon); };
  hooks.syncRuntimePatch = [](const update::RuntimePatchPolicy& policy) {
    auto syncing = update::RuntimePatchService::instance().sync(policy);
    (void)syncing;
  };
  // A preference that was never stored counts as not completed.
  hooks.onboardingCompleted = [] {
    return platform::processPreferenceStore()->getBool(shell_text::kOnboardingCompletedKey).value_or(false);
  };
  hooks.splashVisible = [this] { return splashVisible_; };
  hooks.searchRequiredUpdate = [this] { requiredUpdate_->onForcedUpdateNotification(); };
  hooks.showOnboarding = [this] { return showQuatrimaOnboarding(*this, platform::processPreferenceStore()); };
  hooks.showPrivacyNotice = [this](const std::string& origin) { return showPrivacyNotice(*this, origin, true); };
  hooks.acknowledgePrivacyNotice = [this](const std::string& version) {
    client_->session().acknowledgePrivacyNotice(version);
  };
  hooks.hideVisibleMusicOverlays = [this] { hideVisibleMusicOverlays(); };
  // The call notifications arrive with the call panels; until then that hook stays empty.
  return hooks;
}

OptionalUpdateHooks AppShell::optionalUpdateHooks() {
  OptionalUpdateHooks hooks;
  hooks.forceUpdateRequired = [this] { return client_->session().forceUpdateRequired(); };
  hooks.ask = [this](const update::AppUpdateInfo& update) { return askToInstallUpdate(*this, update); };
  hooks.install = [this, updates = callbacks_.updates](const update::AppUpdateInfo& info) {
    return showUpdateInstallationDialog(*this, updates, info);
  };
  hooks.showSnack = [this](const std::string& text, std::chrono::milliseconds shownFor) {
    showSnackBar(*this, text, shownFor);
  };
  return hooks;
}

// Gives an empty result when the service finds nothing. Otherwise the version and notes are copied
// out for the offer, and the full update info travels along because the optional prompt and its
// installation need it.
qtk::Future<std::optional<OfferedUpdate>> AppShell::checkForUpdate() {
  auto checking = callbacks_.updates->check();
  const std::optional<update::AppUpdateInfo> found = co_await checking;
  if (!found) co_return std::nullopt;
  co_return OfferedUpdate{found->version, found->notes, *found};
}

void AppShell::startSplash() {
  splash_ = Gtk::manage(new StartupSplashView());
  splash_->show();
  routes_.add(*splash_, "splash");
  // Switches without the crossfade set in the constructor, so the splash is there from the start
  // instead of fading in.
  routes_.set_visible_child("splash", Gtk::STACK_TRANSITION_TYPE_NONE);
  splashVisible_ = true;
  startupStatus_ = startup_text::kCheckingUpdates;
  splash_->setStatus(startupStatus_);

  StartupHooks hooks;
  hooks.ensureClientConnected = callbacks_.onEnsureClientConnected;
  hooks.checkForUpdate = [this] { return checkForUpdate(); };
  // The callback is optional; without one, no attempt counts as running.
  hooks.connectionAttemptRunning = [this] {
    return callbacks_.connectionAttemptRunning && callbacks_.connectionAttemptRunning();
  };
  hooks.signedIn = [this] { return client_->state().user().has_value(); };
  hooks.forceUpdateRequired = [this] { return client_->session().forceUpdateRequired(); };
  hooks.setStatus = [this](const std::string& status) {
    startupStatus_ = status;
    if (splash_ != nullptr) splash_->setStatus(status);
  };
  hooks.prepareMainWindowTransition = callbacks_.onPrepareMainWindowTransition;
  // The flag has to drop first: the client listener, onMusicChanged and the splashVisible hook all
  // read it. The event pass then runs again with the splash reported as gone and the route already
  // in place.
  hooks.endSplash = [this] {
    splashVisible_ = false;
    startupStatus_.clear();
    showRoute();
    events_->handleClientEvent();
  };
  hooks.nextFrame = [this] { return nextFrame(); };
  hooks.openMainWindowAfterSplash = callbacks_.onOpenMainWindowAfterSplash;
  hooks.maybeShowOnboarding = [this] { events_->maybeShowOnboarding(); };
  hooks.promptOptionalUpdate = [this](const OfferedUpdate& update) { return optionalUpdate_->prompt(update.info); };
  // Kept as a member before run starts, because the sequence goes on after this method returns and
  // the destructor must be able to unmount it.
  sequence_ = std::make_unique<StartupSequence>(std::move(hooks));
  auto running = sequence_->run();
  (void)running;
}

// Updates the placeholders that already exist; one created later reads the stored arguments in
// placeholderFor.
void AppShell::setPendingLaunchArguments(std::vector<std::string> arguments) {
  pendingLaunchArguments_ = std::move(arguments);
  const std::string link = firstLink(pendingLaunchArguments_);
  for (auto& [key, view] : placeholders_) view->setPendingLink(link);
}

// Creates one view per route on first use and then reuses it. The views are managed, so routes_
// owns them and the map merely borrows the pointers.
RoutePlaceholderView& AppShell::placeholderFor(RouteKey key) {
  if (auto found = placeholders_.find(key); found != placeholders_.end()) return *found->second;
  auto* view = Gtk::manage(new RoutePlaceholderView(placeholderTitle(key)));
  view->setPendingLink(firstLink(pendingLaunchArguments_));
  view->show();
  routes_.add(*view, routeKeyName(key));
  placeholders_[key] = view;
  return *view;
}

// The update flow can notify before its screen was ever shown; there is no card to fill then, and
// showRoute calls this again once the view exists. The card joins the version policy and message
// from the session with the progress from the flow.
void AppShell::showRequiredUpdate() {
  if (requiredUpdateView_ == nullptr) return;
  const SessionModule& session = client_->session();
  RequiredUpdateFacts facts;
  facts.minimumVersion = session.updatePolicy().minimumVersion;
  facts.latestVersion = session.updatePolicy().latestVersion;
  facts.serverMessage = session.requiredUpdateMessage();
  facts.hasUpdate = requiredUpdate_->update().has_value();
  facts.loading = requiredUpdate_->loading();
  facts.installing = requiredUpdate_->installing();
  facts.flowMessage = requiredUpdate_->message();
  requiredUpdateView_->setCard(requiredUpdateCard(facts));
}

void AppShell::showRoute() {
  const QuatrimaState& state = client_->state();
  const RoutePlan plan = route(routeInputsOf(*client_));
  Gtk::Widget* base = nullptr;
  if (plan.base == RouteKey::RequiredUpdate) {
    if (requiredUpdateView_ == nullptr) {
      requiredUpdateView_ = Gtk::manage(new RequiredUpdateView([this] { (void)requiredUpdate_->retry(); },
                                                               [this] { (void)requiredUpdate_->install(); }));
      requiredUpdateView_->show();
      routes_.add(*requiredUpdateView_, routeKeyName(RouteKey::RequiredUpdate));
    }
    // Runs on each pass with this route, not just on creation, so a changed policy or server
    // message reaches a card already on screen.
    showRequiredUpdate();
    base = requiredUpdateView_;
  } else {
    RoutePlaceholderView& view = placeholderFor(plan.base);
    // Details are refreshed even when the route stays the same, for example when the user moves
    // from one room straight to another.
    if (plan.base == RouteKey::Room) view.setDetail(state.currentRoomId().value_or(""));
    if (plan.base == RouteKey::Auth || plan.base == RouteKey::Home) view.setDetail(state.status());
    base = &view;
  }
  // Only a change of route swaps the screen; a rebuild under the same key keeps it.
  if (routes_.get_visible_child() != base) routes_.set_visible_child(*base);
  showLayers(plan);
  showMusicLayers();
}

// Skipping a change here loses nothing: the end of the splash and the gate listener both run
// showRoute, which reads the sessions' current state.
void AppShell::onMusicChanged() {
  // While the main window is hidden the players' changes do not rebuild the shell; showing
  // it catches up once.
  if (!splashVisible_ && MusicRenderingGate::windowVisible().value()) showRoute();
}

void AppShell::hideVisibleMusicOverlays() {
  for (MusicPlayer& player : musicPlayers_) {
    if (player.session->visible()) player.session->hide();
  }
}

// Compares each session with its layer and changes only what differs, so repeated calls do not
// stack a second overlay. A new overlay lands on top, hence the reordering: position -1 moves the
// connection-lost overlay to the end of the list, which is drawn last.
void AppShell::showMusicLayers() {
  for (MusicPlayer& player : musicPlayers_) {
    const bool active = player.session->active();
    if (active && player.layer == nullptr) {
      player.layer = Gtk::manage(new AnimatedMusicOverlay(player.session, *player.makeOverlay()));
      add_overlay(*player.layer);
      player.layer->show_all();
      // The connection-lost overlay stays above the players.
      if (connectionLost_ != nullptr) reorder_overlay(*connectionLost_, -1);
    } else if (!active && player.layer != nullptr) {
      // A stopped player leaves at once, without sliding out.
      Gtk::Container::remove(*player.layer);
      // The layer is managed, so removing it from its container can delete it. Clearing the
      // pointer prevents its reuse and lets the next active session build a new layer.
      player.layer = nullptr;
    }
  }
}

void AppShell::showLayers(const RoutePlan& plan) {
  callLayers_->show(plan);
  const bool lost =
      std::find(plan.layers.begin(), plan.layers.end(), ShellLayer::ConnectionLost) != plan.layers.end();
  // Built at the first loss of connection and afterwards just shown or hidden, unlike the music
  // layers, which are removed. Visibility is set after show_all, so the plan has the last word.
  if (lost && connectionLost_ == nullptr) {
    connectionLost_ = Gtk::manage(new ui::ConnectionLostOverlay([this] { (void)client_->reconnectNow(); }));
    add_overlay(*connectionLost_);
    connectionLost_->show_all();
  }
  if (connectionLost_ != nullptr) {
    connectionLost_->set_visible(lost);
    connectionLost_->setReconnecting(client_->isConnecting());
  }
}

// Completes on the next frame clock tick or after 250 ms, whichever comes first. With a tick after
// 16 ms the timer is cancelled; in a hidden window without ticks the timer completes the future.
qtk::Future<void> AppShell::nextFrame() {
  qtk::Completer<void> drawn;
  // Returning false removes the tick callback after one run; otherwise it would fire on every
  // frame.
  add_tick_callback([drawn](const Glib::RefPtr<Gdk::FrameClock>&) {
    drawn.complete();
    return false;
  });
  // The continuation below holds the shared pointer, which keeps the timer alive after this method
  // returns. The timer's own callback captures just the completer, so the timer does not hold
  // itself.
  auto limit = std::make_shared<qtk::Timer>(qtk::Timer::oneShot(kFrameWaitLimit, [drawn] { drawn.complete(); }));
  drawn.future().then([limit](const qtk::Future<void>&) { limit->cancel(); });
  return drawn.future();
}

}  // namespace quatrima
