/*
 * Builds the client, joins its parts and then forwards calls to them. The constructor fills the
 * gaps in the configuration, makes the core, makes the modules on the core's context, hands them
 * to one another, and at the end attaches them to the core. The order matters: a module has to
 * exist before it can be handed on. The methods below the constructor mostly pass a call to the
 * core or to the module that answers it, and both dispose() and the destructor shut down through
 * the core.
 */
#include "app/services/quatrima_client.h"

#include "app/platform/preference_store.h"
#include "app/platform/process_launcher.h"
#include "app/platform/secure_store.h"
#include "app/services/client/core/client_core.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "app/services/client/e2e/e2e_module.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/outbox/outbox_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/settings/settings_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/client/rooms/tournament_voice.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/desktop_notifications/desktop_notifier.h"

namespace quatrima {
namespace {

// A value the caller gave wins; a gap gets the real implementation. The fallback secure store and
// launcher are made anew for each client, while the diagnostics log and the report queue fall back
// to process-wide instances. Those two travel as plain pointers, so an injected one stays its
// caller's to keep alive.
ClientCoreDependencies resolve(const QuatrimaClientConfig& config) {
  ClientCoreDependencies result;
  result.serverUrl = resolveServerUrl(config.serverUrl);
  result.trustedRootPem = config.trustedRootPem.empty() ? bundledAssetPath("certificates/isrg-root-x1.pem")
                                                        : config.trustedRootPem;
  // A function instead of a store: processPreferenceStore() is not called until the preferences
  // are asked for, and not at all when the caller gave a store. The lambda holds its own shared
  // pointer, so it does not depend on config.
  result.openPreferences = [given = config.preferences] { return given ? given : platform::processPreferenceStore(); };
  result.secureStore = config.secureStore ? config.secureStore : std::make_shared<platform::LibsecretSecureStore>();
  result.launcher = config.launcher ? config.launcher : std::make_shared<platform::SubprocessLauncher>();
  result.diagnostics = config.diagnostics != nullptr ? config.diagnostics : &DiagnosticsService::instance();
  result.remoteReports = config.remoteReports != nullptr ? config.remoteReports : &RemoteReports::instance();
  return result;
}

}  // namespace

// The callback names the base class's notifyListeners, because this class's own one forwards to
// core_->notify() and would lead back into the core. config is used up in steps: resolve() reads
// it first, and later lines move the settings devices and the player factory out, so neither may
// be read after its move.
QuatrimaClient::QuatrimaClient(QuatrimaClientConfig config)
    : core_(std::make_unique<ClientCore>(resolve(config), [this] { qtk::ChangeNotifier::notifyListeners(); })) {
  // The modules are built on this reference to the core. Members are destroyed in reverse order of
  // declaration, so with core_ declared first the modules go before it.
  ClientContext& context = *core_;
  session_ = std::make_unique<SessionModule>(context);
  social_ = std::make_unique<SocialModule>(context);
  rooms_ = std::make_unique<RoomsModule>(context);
  outbox_ = std::make_unique<OutboxModule>(context);
  e2e_ = std::make_unique<E2eModule>(context);
  voice_ = std::make_unique<VoiceModule>(context);
  files_ = std::make_unique<FilesModule>(context);
  desktopTools_ = std::make_unique<DesktopToolsModule>(context);
  // The one attach point of the media engine: the voice channel runs on it, and the settings
  // drive its capture and playback unless the caller gave them their own.
  voice_->useCommunicationRestriction(*session_);
  // The rooms lambdas capture a plain pointer, as rooms_ is already made. stopMicTest goes through
  // this instead: settings_ is still null here, and until it is set a request to stop the test
  // completes at once. The engine is copied, not moved, since the files module is given the same
  // one further down.
  voice_->useMediaEngine(config.mediaEngine, VoiceMeshNeighbours{
      .roomFrozen = [rooms = rooms_.get()] { return rooms->currentRoomFrozen(); },
      .hiddenVoicePeerIds = [rooms = rooms_.get()] { return rooms->hiddenVoicePeerIds(); },
      .serverSpeakingIds = [rooms = rooms_.get()] { return rooms->serverSpeakingIds(); },
      .tournamentManagementTalk = [this] { return inTournamentVoiceChannel(state()) && isTournamentVoiceManagement(state()); },
      .stopMicTest = [this] { return settings_ ? settings_->stopMicTest() : qtk::Future<void>::ready(); },
  });
  // Belongs between its neighbours: the voice module was given its engine just above, and the
  // settings devices are moved away just below. Media the caller supplied is left alone, and
  // without a realtime engine the field stays empty.
  if (!config.settingsDevices.media && voice_->realtimeMedia() != nullptr) {
    // Not owned: the voice module outlives the settings module's use of it.
    config.settingsDevices.media = std::shared_ptr<RealtimeMedia>(std::shared_ptr<RealtimeMedia>(), voice_->realtimeMedia());
  }
  settings_ = std::make_unique<SettingsModule>(context, std::move(config.settingsDevices));
  DesktopAlertSources alerts;
  alerts.assetFolder = bundledAssetPath("");
  alerts.logoPath = bundledAssetPath(kQuatrimaLogoAsset);
  if (config.makeAudioPlayer) alerts.makePlayer = std::move(config.makeAudioPlayer);
  notifications_ = std::make_unique<NotificationsModule>(context, std::move(alerts));

  // What the modules need of each other.
  rooms_->useOutbox(*outbox_);
  // The same outbox is handed over again through a second hook, and the encryption module follows
  // in the same way. Neither call of a pair replaces the other.
  rooms_->useOutboxPump(*outbox_);
  rooms_->useEncryption(*e2e_);
  rooms_->useChannelKeys(*e2e_);
  rooms_->useAlerts(*notifications_);
  rooms_->useCommunicationRestriction(*session_);
  rooms_->useMemberListeners(*social_);
  rooms_->useVoiceRosterNotices(*notifications_);
  social_->useOutbox(*outbox_);
  social_->useEncryption(*e2e_);
  social_->useAlerts(*notifications_);
  social_->useCommunicationRestriction(*session_);
  session_->useSignInPassword(*e2e_);
  session_->useAlerts(*notifications_);
  session_->useAppActivityPruning(*social_);
  outbox_->useEncryption(*e2e_);
  // Keys that queued messages waited for have arrived: try the queue again.
  e2e_->whenKeysArrive([outbox = outbox_.get()](const std::optional<std::string>&) { outbox->startPump(); });
  voice_->useAlerts(*notifications_);
  // Rooms and voice need each other, so the links are made after both exist: voice gets this
  // callback, and rooms get the voice module next.
  voice_->onClearTournamentTalkKeys([rooms = rooms_.get()] { rooms->clearTournamentTalkKeys(); });
  rooms_->useVoice(*voice_);
  // A communication restriction silences the microphone of a running voice session.
  session_->onMuteLocalMicrophone([voice = voice_.get()] { voice->setLocalMuted(true); });
  desktopTools_->useAlerts(*notifications_);
  voice_->video().useRemoteControl(*desktopTools_);
  desktopTools_->useHotKeys(config.hotKeys);
  desktopTools_->useVoiceShortcuts(VoiceShortcuts{
      .pushToTalkPressed = [voice = voice_.get()] { return voice->pushToTalkPressed(); },
      .pushToTalkKeyPressed = [voice = voice_.get()] { voice->pushToTalkKeyPressed(); },
      .releasePushToTalk = [voice = voice_.get()] { voice->releasePushToTalk(); },
      .toggleMute = [voice = voice_.get()] { voice->toggleMute(); },
      .toggleDeafen = [voice = voice_.get()] { voice->toggleDeafen(); },
  });
  settings_->usePresence(*session_);
  settings_->useDesktopInput(*desktopTools_);
  // Live file transfers connect on the same engine, after the same ICE freshness check.
  files_->useMediaEngine(config.mediaEngine, [voice = voice_.get()] { return voice->iceFreshness_.ensureFresh(); });
  // The origin is passed as a function, so it is asked of the core at the time of use; the root's
  // path is handed over once, here.
  files_->useHttpOrigin([core = core_.get()] { return core->httpOrigin(); }, core_->trustedRootPem());
  core_->onRejoinVoice([voice = voice_.get()](const std::string& channelId) { voice->joinVoice(channelId); });
  core_->onSessionTokenChanged([files = files_.get()](const std::string& token, const std::optional<std::string>& id) {
    files->configureAvatarCache(token, id);
  });

  // The one hook order (the core's own steps follow last). It is the order of a sign-in's work
  // (keys first, then the requests of rooms, friends and the account, then the tools, the
  // outbox, and the heartbeat and restore at the end), of a session's end and of dispose, and
  // settings come before the desktop tools so the shortcuts are registered with loaded keys.
  core_->attachModules({e2e_.get(), rooms_.get(), social_.get(), session_.get(), notifications_.get(), settings_.get(),
                        desktopTools_.get(), outbox_.get(), files_.get(), voice_.get()});
}

// The body runs while the modules still exist, so the core can end them before the members are
// destroyed. After an explicit dispose() this is the core's second call, which it has to tolerate.
QuatrimaClient::~QuatrimaClient() { core_->dispose(); }

const QuatrimaState& QuatrimaClient::state() const { return core_->state(); }
const QuatrimaStatePtr& QuatrimaClient::statePtr() const { return core_->statePtr(); }
std::uint64_t QuatrimaClient::stateRevision() const { return core_->stateRevision(); }
// Hides the base class's function of the same name, so that a notification asked for through the
// client passes the core first.
void QuatrimaClient::notifyListeners() { core_->notify(); }
void QuatrimaClient::setStatusMessage(std::string text) { core_->setStatusMessage(std::move(text)); }

qtk::Future<void> QuatrimaClient::connect() { return core_->connect(); }
qtk::Future<void> QuatrimaClient::reconnectNow() { return core_->reconnectNow(); }
// Listeners are still subscribed while the core shuts down, and are dropped after it.
void QuatrimaClient::dispose() {
  core_->dispose();
  // The last step: nobody stays subscribed to a client that will never change again.
  removeAllListeners();
}

ConnectionPhase QuatrimaClient::connectionPhase() const { return core_->phase(); }
bool QuatrimaClient::isConnecting() const { return core_->isConnecting(); }
bool QuatrimaClient::connectionLost() const { return core_->connectionLost(); }
bool QuatrimaClient::disposed() const { return core_->disposed(); }
const std::string& QuatrimaClient::serverUrl() const { return core_->serverUrl(); }
std::string QuatrimaClient::httpOrigin() const { return core_->httpOrigin(); }
const std::filesystem::path& QuatrimaClient::trustedRootPem() const { return core_->trustedRootPem(); }
const std::string& QuatrimaClient::deviceId() const { return core_->deviceId(); }
int QuatrimaClient::reconnectAttempt() const { return core_->reconnectAttempt(); }
bool QuatrimaClient::restorePending() const { return core_->restorePending(); }
const ServerCapabilities& QuatrimaClient::capabilities() const { return core_->capabilities(); }
std::shared_ptr<platform::ProcessLauncher> QuatrimaClient::processLauncher() const { return core_->sharedLauncher(); }
bool QuatrimaClient::privacyNoticePending() const { return session_->privacyNoticePending(); }
nlohmann::ordered_json QuatrimaClient::diagnosticSnapshot() const { return core_->diagnosticSnapshot(); }

// A reference, as with the streams below: a screen must stop using it before the client is
// destroyed.
TickCounter& QuatrimaClient::levelTick() { return voice_->levelTick(); }
TickCounter& QuatrimaClient::speakingTick() { return voice_->speakingTick(); }
qtk::BroadcastStream<GlobalInputEvent>& QuatrimaClient::globalInputEvents() { return desktopTools_->globalInputEvents(); }
qtk::BroadcastStream<std::monostate>& QuatrimaClient::windowToggleRequests() {
  return desktopTools_->windowToggleRequests();
}
qtk::BroadcastStream<std::monostate>& QuatrimaClient::remoteInputReleaseRequests() {
  return desktopTools_->remoteInputReleaseRequests();
}
qtk::BroadcastStream<LiveFileTransferEvent>& QuatrimaClient::fileTransferEvents() { return files_->fileTransferEvents(); }

}  // namespace quatrima
