#include "app/screens/shell/app_shell.h"

#include <gtkmm/widget.h>

#include "app/components/quatrima_dialog.h"
#include "app/components/quatrima_toast.h"
#include "app/platform/preference_store.h"
#include "app/screens/auth/views/onboarding_dialog.h"
#include "app/screens/auth/views/privacy_notice_page.h"
#include "app/screens/routes/route_table.h"
#include "app/screens/shell/call_layers.h"
#include "app/screens/shell/connection_lost_layer.h"
#include "app/screens/shell/music_layers.h"
#include "app/screens/shell/route_stack.h"
#include "app/screens/shell/startup_splash_view.h"
#include "app/screens/shell/views/optional_update_dialog.h"
#include "app/screens/shell/views/app_lifecycle_watch.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/screens/shell/views/update_progress_dialog.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/app_update_service.h"
#include "app/services/update/runtime_patch_service.h"
#include "app/shell/launch_arguments.h"
#include "app/shell/shell_client_facts.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

// A frame that never comes (the window got hidden) must not hold the sequence forever.
constexpr std::chrono::milliseconds kFrameWaitLimit{250};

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
  if (!callbacks_.updates) callbacks_.updates = std::make_shared<update::AppUpdateService>();
  const auto updates = callbacks_.updates;
  requiredUpdate_ = std::make_unique<RequiredUpdateFlow>(
      std::make_shared<update::RequiredUpdateSearch>(updates),
      [this, updates](const update::AppUpdateInfo& info) { return showUpdateInstallationDialog(*this, updates, info); });
  routes_ = std::make_unique<RouteStack>(routeTable(), ScreenContext{*client_, pendingLink_, *requiredUpdate_});
  routes_->show();
  add(*routes_);
  // The call and invitation panels are the lowest layers over the base screen; the overlays
  // added later (the lost connection, dialogs, toasts) stack above them.
  callLayers_ = std::make_unique<CallLayers>(*this, *client_);
  connectionLost_ = std::make_unique<ConnectionLostLayer>(*this, [this] { (void)client_->reconnectNow(); });
  musicLayers_ = std::make_unique<MusicLayers>(*this, *connectionLost_, [this] {
    if (!splashVisible_) showRoute(routeFactsOf(*client_));
  });

  events_ = std::make_unique<ShellEvents>(eventHooks());
  optionalUpdate_ = std::make_unique<OptionalUpdatePrompt>(optionalUpdateHooks());

  lifecycle_ = std::make_unique<AppLifecycleWatch>(*this, [this](AppLifecycleState state) {
    const bool inForeground = inForegroundAfter(state, callLayers_->appInForeground());
    client_->notifications().setPushForeground(inForeground);
    callLayers_->setAppInForeground(inForeground);
  });
  clientListener_ = client_->listen([this] {
    if (!splashVisible_) followRoute();
    events_->handleClientEvent();
    callLayers_->syncIncomingCallNotification();
  });
  // After the first frame the runtime patch gets the client's policy as it stands.
  const auto alive = alive_;
  nextFrame().then([this, alive](const qtk::Future<void>&) {
    if (*alive) events_->syncRuntimePatch();
  });
  if (showStartupSplash) {
    startSplash();
  } else {
    // A start to the tray: no splash, no update check; the root view started the connection.
    if (callbacks_.onEnsureClientConnected) {
      auto connecting = callbacks_.onEnsureClientConnected();
      (void)connecting;
    }
    showRoute(routeFactsOf(*client_));
  }
}

AppShell::~AppShell() {
  *alive_ = false;
  if (sequence_) sequence_->unmount();
  events_->unmount();
  optionalUpdate_->unmount();
}

ShellEventHooks AppShell::eventHooks() {
  const auto alive = alive_;
  ShellEventHooks hooks;
  hooks.facts = [this] { return shellFactsOf(*client_); };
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
  hooks.onboardingCompleted = [] {
    return platform::processPreferenceStore()->getBool(shell_text::kOnboardingCompletedKey).value_or(false);
  };
  hooks.splashVisible = [this] { return splashVisible_; };
  hooks.searchRequiredUpdate = [this] { requiredUpdate_->onForcedUpdateNotification(); };
  hooks.showOnboarding = [this] { return showQuatrimaOnboarding(*this, platform::processPreferenceStore()); };
  hooks.showPrivacyNotice = [this](const std::string& origin) {
    // The notice comes from the server's HTTP origin, which trusts the bundled root only.
    const std::filesystem::path root = bundledAssetPath("certificates/isrg-root-x1.pem");
    return showPrivacyNotice(*this, [origin, root] { return fetchPrivacyNotice(origin, root); }, true);
  };
  hooks.acknowledgePrivacyNotice = [this](const std::string& version) {
    client_->session().acknowledgePrivacyNotice(version);
  };
  hooks.hideVisibleMusicOverlays = [this] { musicLayers_->hideVisibleOverlays(); };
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

qtk::Future<std::optional<OfferedUpdate>> AppShell::checkForUpdate() {
  auto checking = callbacks_.updates->check();
  const std::optional<update::AppUpdateInfo> found = co_await checking;
  if (!found) co_return std::nullopt;
  co_return OfferedUpdate{found->version, found->notes, *found};
}

void AppShell::startSplash() {
  splash_ = Gtk::manage(new StartupSplashView());
  splash_->show();
  routes_->showSplash(*splash_);
  splashVisible_ = true;
  startupStatus_ = startup_text::kCheckingUpdates;
  splash_->setStatus(startupStatus_);

  StartupHooks hooks;
  hooks.ensureClientConnected = callbacks_.onEnsureClientConnected;
  hooks.checkForUpdate = [this] { return checkForUpdate(); };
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
  hooks.endSplash = [this] {
    splashVisible_ = false;
    startupStatus_.clear();
    showRoute(routeFactsOf(*client_));
    events_->handleClientEvent();
  };
  hooks.nextFrame = [this] { return nextFrame(); };
  hooks.openMainWindowAfterSplash = callbacks_.onOpenMainWindowAfterSplash;
  hooks.maybeShowOnboarding = [this] { events_->maybeShowOnboarding(); };
  hooks.promptOptionalUpdate = [this](const OfferedUpdate& update) { return optionalUpdate_->prompt(update.info); };
  sequence_ = std::make_unique<StartupSequence>(std::move(hooks));
  auto running = sequence_->run();
  (void)running;
}

void AppShell::setPendingLaunchArguments(std::vector<std::string> arguments) {
  pendingLaunchArguments_ = std::move(arguments);
  pendingLink_.setValue(firstLink(pendingLaunchArguments_));
}

void AppShell::followRoute() {
  RouteFacts facts = routeFactsOf(*client_);
  if (routedFacts_.changed(facts)) {
    showRoute(facts);
  } else {
    // The call panel and the invitation follow the call and the invitation, not the route.
    callLayers_->show(plan_);
  }
}

void AppShell::showRoute(const RouteFacts& facts) {
  (void)routedFacts_.changed(facts);
  ++routings_;
  plan_ = route(facts.inputs);
  routes_->showRoute(plan_.base);
  callLayers_->show(plan_);
  const bool lost =
      std::find(plan_.layers.begin(), plan_.layers.end(), ShellLayer::ConnectionLost) != plan_.layers.end();
  connectionLost_->show(lost, facts.reconnecting);
  musicLayers_->show();
}

qtk::Future<void> AppShell::nextFrame() {
  qtk::Completer<void> drawn;
  add_tick_callback([drawn](const Glib::RefPtr<Gdk::FrameClock>&) {
    drawn.complete();
    return false;
  });
  auto limit = std::make_shared<qtk::Timer>(qtk::Timer::oneShot(kFrameWaitLimit, [drawn] { drawn.complete(); }));
  drawn.future().then([limit](const qtk::Future<void>&) { limit->cancel(); });
  return drawn.future();
}

}  // namespace quatrima
