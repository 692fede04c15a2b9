/*
 * Runs the desktop window around one client. The constructor builds the client, then the app shell
 * with callbacks into this view, and last starts `initDesktopShell`, which connects window events,
 * tray items and hand-overs to their handlers. Those handlers start coroutines and drop the
 * returned futures, so the coroutines share a pattern: copy `alive_`, await a window or tray call,
 * and stop if the view has gone meanwhile. Showing and hiding both end in a tray menu refresh,
 * while `exiting_`, `mainWindowOpened_` and `connectStarted_` keep one-time work from running
 * twice.
 */
#include "app/screens/shell/quatrima_desktop_app.h"

#include "app/components/theme.h"
#include "app/platform/hot_key_channel.h"
#include "app/platform/tray_controller.h"
#include "app/platform/window_controller.h"
#include "app/screens/shell/app_shell.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/media/gst_media_engine.h"
#include "app/services/quatrima_client.h"
#include "app/services/web_view/linux_music_webview.h"
#include "app/shell/music_session.h"
#include "app/shell/tray_menu.h"
#include "app/shell/window_shell_rules.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/social/social_module.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "toolkit/channel/method_channel.h"

namespace quatrima {
namespace {

constexpr std::uint32_t kWindowBackground = 0xFF070913;
constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 820;
constexpr int kMainMinimumWidth = 860;
constexpr int kMainMinimumHeight = 620;
constexpr const char* kWindowChannel = "quatrima/window";
constexpr const char* kTrayIcon = "tray_normal.png";

}  // namespace

QuatrimaDesktopApp::QuatrimaDesktopApp(DesktopAppLaunch launch, qtk::BinaryMessenger& messenger,
                                       std::shared_ptr<platform::WindowController> window,
                                       std::unique_ptr<platform::SingleInstanceServer> singleInstance)
    : launch_(std::move(launch)),
      messenger_(messenger),
      window_(std::move(window)),
      tray_(std::make_unique<platform::TrayController>(messenger)),
      singleInstance_(std::move(singleInstance)) {
  set_hexpand(true);
  set_vexpand(true);
  // The runner's web views (file previews) are reached over this messenger.
  LinuxMusicWebview::useMessenger(&messenger_);
  // Every screen of the app stands under the electric theme with readable text sizes.
  ui::installQuatrimaTheme(Gdk::Screen::get_default());
  ui::applyThemeScope(*this, ui::ThemeKind::electric);

  // The endpoint: $QUATRIMA_SERVER_URL when set, else the one built in.
  QuatrimaClientConfig config;
  config.serverUrl = resolveServerUrl("");
  // The engine voice runs on, recording into the app's diagnostics log.
  media::MediaEngineSettings media = media::MediaEngineSettings::fromEnvironment();
  // Captures nothing of this view, so the engine may keep the callback however long it lives. The
  // record's future is dropped, so the caller does not wait for the entry.
  media.record = [](const std::string& category, const std::string& message, const std::string& level,
                    const nlohmann::json& details) {
    auto recording = DiagnosticsService::instance().record(category, message, level, details);
    (void)recording;
  };
  config.mediaEngine = media::makeGstMediaEngine(std::move(media));
  config.hotKeys = std::make_shared<platform::HotKeyChannel>(messenger);
  client_ = std::make_shared<QuatrimaClient>(std::move(config));
  // Runs ahead of both ways into `ensureClientConnected`, the tray branch below and the shell's
  // callback, so the links are with the social module before a connection starts.
  client_->social().handleLaunchArguments(launch_.launchArguments);

  // A tray start closes the media gates from the outset and connects at once. If the shell's
  // callback asks for the connection later, `connectStarted_` makes that request a no-op.
  if (launch_.startTray) {
    // The window already has its main size; the splash transition is skipped.
    mainWindowOpened_ = true;
    setWindowShownForMedia(false);
    auto connecting = ensureClientConnected();
    (void)connecting;
  }

  AppShellCallbacks callbacks;
  callbacks.onEnsureClientConnected = [this] { return ensureClientConnected(); };
  callbacks.onPrepareMainWindowTransition = [] { return qtk::Future<void>::ready(); };
  callbacks.onOpenMainWindowAfterSplash = [this] { return openMainWindowAfterSplash(); };
  // False before the first connect, when `connecting_` is empty, and false again once that future
  // is ready.
  callbacks.connectionAttemptRunning = [this] { return connecting_.has_value() && !connecting_->isReady(); };
  shell_ = Gtk::manage(new AppShell(client_, !launch_.startTray, std::move(callbacks)));
  shell_->setPendingLaunchArguments(launch_.launchArguments);
  shell_->show();
  pack_start(*shell_, true, true);

  windowToggleSubscription_ = client_->windowToggleRequests().listen([this](const std::monostate&) {
    auto toggling = toggleMainWindow();
    (void)toggling;
  });
  // Comes last because the handlers it installs use `client_` and `shell_`: a hand-over served any
  // earlier would meet a null `shell_`.
  auto initializing = initDesktopShell();
  (void)initializing;
}

// The web view class keeps the messenger pointer outside this object, so no member destructor
// clears it; it is reset by hand once the view has been disposed.
QuatrimaDesktopApp::~QuatrimaDesktopApp() {
  dispose();
  LinuxMusicWebview::useMessenger(nullptr);
}

// Installs all handlers before the first wait, so a close, a tray click or a hand-over that comes
// while the icon is being set is already handled. The menu follows the icon.
qtk::Future<void> QuatrimaDesktopApp::initDesktopShell() {
  const auto alive = alive_;
  window_->setEventHandler([this](const std::string& eventName) { onWindowEvent(eventName); });
  tray_->setMenuItemHandler([this](const std::string& key) { onTrayItem(key); });
  // The server may be null; the process then runs without taking hand-overs.
  if (singleInstance_) singleInstance_->serve([this](const platform::HandOver& handOver) { onHandOver(handOver); });
  auto iconSet = tray_->setIcon(bundledAssetPath(kTrayIcon).string());
  co_await iconSet;
  if (!*alive) co_return;
  auto refreshed = refreshTrayMenu();
  co_await refreshed;
}

void QuatrimaDesktopApp::onHandOver(const platform::HandOver& handOver) {
  auto& log = DiagnosticsService::instance();
  if (handOver.kind == platform::HandOver::Kind::Malformed) {
    auto recorded = log.record("single-instance", "Geçersiz bir başlatma devri reddedildi.", "warning");
    (void)recorded;
  } else if (handOver.kind == platform::HandOver::Kind::Apply) {
    // The links themselves stay out of the log; how many came is enough to follow a problem.
    auto recorded = log.record("single-instance", "Yeni bir başlatma bu pencereye devredildi.", "info",
                               {{"show", handOver.show}, {"arguments", handOver.arguments.size()}});
    (void)recorded;
    // The social module gets the arguments even when the list is empty, but the shell's pending
    // ones are replaced only by a list with something in it. A hand-over that merely shows the
    // window thus leaves earlier pending links alone.
    client_->social().handleLaunchArguments(handOver.arguments);
    if (!handOver.arguments.empty()) shell_->setPendingLaunchArguments(handOver.arguments);
  }
  // Outside the chain above, so the hand-over itself decides about the window whatever its kind, a
  // malformed one included.
  if (handOver.showsWindow()) {
    auto showing = showWindow();
    (void)showing;
  }
}

void QuatrimaDesktopApp::onWindowEvent(const std::string& eventName) {
  // Prevent-close is on: the close button only hides the window; the tray's exit ends the app.
  const WindowEventReaction reaction = windowEventReaction(eventName, exiting_);
  // Any other reaction falls through and does nothing. `exiting_` goes into the decision, so a
  // close during exit can be told from an ordinary one.
  if (reaction == WindowEventReaction::hide) {
    auto hiding = hideWindow();
    (void)hiding;
  } else if (reaction == WindowEventReaction::releaseRemoteInput) {
    client_->desktopTools().releaseRemoteInputCapture();
  }
}

// The keys have to match those `trayMenuItems` puts in the menu; an unknown key is ignored.
void QuatrimaDesktopApp::onTrayItem(const std::string& key) {
  if (key == "toggle-window") {
    auto toggling = toggleMainWindow();
    (void)toggling;
  } else if (key == "overlay") {
    // The independent overlay window is not part of this build.
    client_->setStatusMessage(window_shell_text::kOverlayUnavailable);
  } else if (key == "exit") {
    auto exiting = exitApp();
    (void)exiting;
  }
}

// Starts the connection at most once, since `connectStarted_` is never reset, and returns a ready
// future each time. The real attempt stays in `connecting_`, where the shell's
// `connectionAttemptRunning` callback looks at it.
qtk::Future<void> QuatrimaDesktopApp::ensureClientConnected() {
  if (!connectStarted_) {
    connectStarted_ = true;
    // Not awaited: the window never waits for the network.
    connecting_ = client_->connect();
  }
  return qtk::Future<void>::ready();
}

// Shared by the splash hand-over and `showWindow`. Each step waits for the one before: title bar,
// then the frame through the window channel, then the taskbar entry.
qtk::Future<void> QuatrimaDesktopApp::restoreMainWindowFrame() {
  const auto alive = alive_;
  auto titleBar = window_->setTitleBarStyle("normal");
  co_await titleBar;
  if (!*alive) co_return;
  auto restoring = qtk::MethodChannel(messenger_, kWindowChannel).invoke("restoreFrame");
  co_await restoring;
  if (!*alive) co_return;
  auto taskbar = window_->setSkipTaskbar(false);
  co_await taskbar;
}

// Turns the splash window into the main one, step by step. The flag is set before the first wait,
// so a second call made during the transition returns at once; a tray start has set it already and
// never gets past the first line.
qtk::Future<void> QuatrimaDesktopApp::openMainWindowAfterSplash() {
  if (mainWindowOpened_) co_return;
  mainWindowOpened_ = true;
  const auto alive = alive_;
  // A copy of the shared pointer keeps the controller alive across the waits, even if the view and
  // its `window_` go first.
  const auto window = window_;
  auto step = window->setAlwaysOnTop(false);
  co_await step;
  if (!*alive) co_return;
  step = window->setResizable(true);
  co_await step;
  if (!*alive) co_return;
  step = window->setHasShadow(true);
  co_await step;
  if (!*alive) co_return;
  step = window->setBackgroundColor(kWindowBackground);
  co_await step;
  if (!*alive) co_return;
  step = restoreMainWindowFrame();
  co_await step;
  if (!*alive) co_return;
  // The minimum is set before the size, and the size must not fall below it: 1280 by 820 against
  // 860 by 620. Centring follows because it depends on the final size.
  step = window->setMinimumSize(kMainMinimumWidth, kMainMinimumHeight);
  co_await step;
  if (!*alive) co_return;
  step = window->setSize(kMainWidth, kMainHeight);
  co_await step;
  if (!*alive) co_return;
  step = window->center();
  co_await step;
  if (!*alive) co_return;
  if (!launch_.startTray) {
    setWindowShownForMedia(true);
    step = window->show();
    co_await step;
    if (!*alive) co_return;
    step = window->focus();
    co_await step;
    if (!*alive) co_return;
  }
  if (!*alive) co_return;
  step = refreshTrayMenu();
  co_await step;
}

// Brings the window back from hidden or minimized. The tray menu is refreshed last because it
// reads the window's visibility, which is settled only after `show` has completed.
qtk::Future<void> QuatrimaDesktopApp::showWindow() {
  const auto alive = alive_;
  const auto window = window_;
  auto step = restoreMainWindowFrame();
  co_await step;
  if (!*alive) co_return;
  auto minimized = window->isMinimized();
  const bool wasMinimized = co_await minimized;
  if (!*alive) co_return;
  if (wasMinimized) {
    step = window->restore();
    co_await step;
    if (!*alive) co_return;
  }
  // The gates open before the window is shown, so avatars and players are already released when it
  // appears.
  setWindowShownForMedia(true);
  step = window->show();
  co_await step;
  if (!*alive) co_return;
  step = window->focus();
  co_await step;
  if (!*alive) co_return;
  step = refreshTrayMenu();
  co_await step;
}

// Gives up captured remote input and closes the media gates before the first wait, so both are
// done even if the view goes while the window is hiding.
qtk::Future<void> QuatrimaDesktopApp::hideWindow() {
  const auto alive = alive_;
  client_->desktopTools().releaseRemoteInputCapture();
  setWindowShownForMedia(false);
  auto step = window_->hide();
  co_await step;
  if (!*alive) co_return;
  step = refreshTrayMenu();
  co_await step;
}

// Nobody sees a hidden window: avatars stop animating and music players stop redrawing.
void QuatrimaDesktopApp::setWindowShownForMedia(bool shown) {
  // The two gates have opposite senses: `shown` true sets paused to false and window visible to
  // true; `shown` false reverses both.
  ui::AvatarAnimationGate::paused().setValue(!shown);
  MusicRenderingGate::windowVisible().setValue(shown);
}

// Asks the window itself instead of keeping a flag, so the choice holds however the window was
// last shown or hidden.
qtk::Future<void> QuatrimaDesktopApp::toggleMainWindow() {
  const auto alive = alive_;
  auto visible = window_->isVisible();
  const bool shown = co_await visible;
  if (!*alive) co_return;
  auto step = shown ? hideWindow() : showWindow();
  co_await step;
}

// Builds the menu from the visibility at the moment of the call. Callers therefore await their
// show or hide first, or the toggle entry would describe the old state.
qtk::Future<void> QuatrimaDesktopApp::refreshTrayMenu() {
  const auto alive = alive_;
  auto visible = window_->isVisible();
  const bool shown = co_await visible;
  if (!*alive) co_return;
  auto setting = tray_->setContextMenu(trayMenuItems(shown, overlayShown_));
  co_await setting;
}

// Order matters: `exiting_` is set first, so window events see the exit, and prevent-close is
// lifted before `close`, which would otherwise only report the request. The tray icon goes in
// between.
qtk::Future<void> QuatrimaDesktopApp::exitApp() {
  if (exiting_) co_return;
  exiting_ = true;
  const auto alive = alive_;
  const auto window = window_;
  auto step = window->setPreventClose(false);
  co_await step;
  if (!*alive) co_return;
  if (tray_) {
    step = tray_->destroy();
    co_await step;
    if (!*alive) co_return;
  }
  // With prevent-close off the window really closes, which ends the application; this view is
  // disposed with it.
  step = window->close();
  co_await step;
}

// Clears the shared flag first, so a waiting coroutine stops at its next check. The handlers and
// the subscription, which capture `this`, are detached before the client is disposed. The client
// is disposed explicitly because the shell holds another reference, so dropping `client_` here
// would not end it.
void QuatrimaDesktopApp::dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  window_->setEventHandler(nullptr);
  tray_->setMenuItemHandler(nullptr);
  windowToggleSubscription_.cancel();
  if (singleInstance_) singleInstance_->close();
  client_->dispose();
}

}  // namespace quatrima
