#include "app/screens/app_shell.h"

#include <gtkmm/widget.h>

#include "app/screens/route_placeholder_view.h"
#include "app/screens/startup_splash_view.h"
#include "app/services/quatrima_client.h"
#include "app/shell/launch_arguments.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

constexpr guint kRouteSwapMs = 240;
// A frame that never comes (the window got hidden) must not hold the sequence forever.
constexpr std::chrono::milliseconds kFrameWaitLimit{250};

RouteInputs routeInputsOf(const QuatrimaState& state) {
  RouteInputs inputs;
  inputs.signedIn = state.user().has_value();
  inputs.homeVisible = state.homeVisible();
  inputs.hasCurrentRoom = state.currentRoomId().has_value();
  inputs.hasActiveCallId = state.activeCallId().has_value();
  inputs.hasActiveCallPeer = state.activeCallPeer().has_value();
  inputs.hasPendingInvite = state.pendingInviteRoomId().has_value();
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
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  set_transition_duration(kRouteSwapMs);
  clientListener_ = client_->addListener([this] {
    if (!splashVisible_) showRoute();
  });
  if (showStartupSplash) {
    startSplash();
  } else {
    // A start to the tray: no splash, no update check; the root view started the connection.
    if (callbacks_.onEnsureClientConnected) {
      auto connecting = callbacks_.onEnsureClientConnected();
      (void)connecting;
    }
    showRoute();
  }
}

AppShell::~AppShell() {
  if (sequence_) sequence_->unmount();
  client_->removeListener(clientListener_);
}

void AppShell::startSplash() {
  splash_ = Gtk::manage(new StartupSplashView());
  splash_->show();
  add(*splash_, "splash");
  set_visible_child("splash", Gtk::STACK_TRANSITION_TYPE_NONE);
  splashVisible_ = true;
  startupStatus_ = startup_text::kCheckingUpdates;
  splash_->setStatus(startupStatus_);

  StartupHooks hooks;
  hooks.ensureClientConnected = callbacks_.onEnsureClientConnected;
  hooks.checkForUpdate = callbacks_.checkForUpdate
                             ? callbacks_.checkForUpdate
                             : [] { return qtk::Future<std::optional<OfferedUpdate>>::ready(std::nullopt); };
  hooks.connectionAttemptRunning = [this] {
    return callbacks_.connectionAttemptRunning && callbacks_.connectionAttemptRunning();
  };
  hooks.signedIn = [this] { return client_->state().user().has_value(); };
  hooks.forceUpdateRequired = [] { return false; };
  hooks.setStatus = [this](const std::string& status) {
    startupStatus_ = status;
    if (splash_ != nullptr) splash_->setStatus(status);
  };
  hooks.prepareMainWindowTransition = callbacks_.onPrepareMainWindowTransition;
  hooks.endSplash = [this] {
    splashVisible_ = false;
    startupStatus_.clear();
    showRoute();
  };
  hooks.nextFrame = [this] { return nextFrame(); };
  hooks.openMainWindowAfterSplash = callbacks_.onOpenMainWindowAfterSplash;
  hooks.maybeShowOnboarding = [] {};
  hooks.promptOptionalUpdate = [this](const OfferedUpdate& update) {
    return callbacks_.promptOptionalUpdate ? callbacks_.promptOptionalUpdate(update) : qtk::Future<void>::ready();
  };
  sequence_ = std::make_unique<StartupSequence>(std::move(hooks));
  auto running = sequence_->run();
  (void)running;
}

void AppShell::setPendingLaunchArguments(std::vector<std::string> arguments) {
  pendingLaunchArguments_ = std::move(arguments);
  const std::string link = firstLink(pendingLaunchArguments_);
  for (auto& [key, view] : placeholders_) view->setPendingLink(link);
}

RoutePlaceholderView& AppShell::placeholderFor(RouteKey key) {
  if (auto found = placeholders_.find(key); found != placeholders_.end()) return *found->second;
  auto* view = Gtk::manage(new RoutePlaceholderView(placeholderTitle(key)));
  view->setPendingLink(firstLink(pendingLaunchArguments_));
  view->show();
  add(*view, routeKeyName(key));
  placeholders_[key] = view;
  return *view;
}

void AppShell::showRoute() {
  const QuatrimaState& state = client_->state();
  const RoutePlan plan = route(routeInputsOf(state));
  RoutePlaceholderView& view = placeholderFor(plan.base);
  if (plan.base == RouteKey::Room) view.setDetail(state.currentRoomId().value_or(""));
  if (plan.base == RouteKey::Auth) view.setDetail(state.status());
  // Only a change of route swaps the screen; a rebuild under the same key keeps it.
  if (get_visible_child() != &view) set_visible_child(view);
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
