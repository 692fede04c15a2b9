// The server connection of QuatrimaClient: one attempt at a time, the session token and device
// id loaded before the socket opens, the socket's frames handed to the dispatcher, and every
// outgoing message written by _send.
#include <algorithm>
#include <iostream>

#include "app/models/text_units.h"
#include "app/services/client_platform.h"
#include "app/services/parts/quatrima_client_app_activity.h"
#include "app/services/parts/quatrima_client_friend_call.h"
#include "app/services/parts/quatrima_client_linux.h"
#include "app/services/parts/quatrima_client_protocol.h"
#include "app/services/parts/quatrima_client_settings.h"
#include "app/services/parts/quatrima_client_shared_media.h"
#include "app/services/parts/quatrima_client_voice.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

// A stored device id shorter than this is replaced.
constexpr std::size_t kMinimumStoredDeviceId = 8;
constexpr const char* kSoundStageVolumeKey = "quatrima_sound_stage_volume";
constexpr double kDefaultSoundStageVolume = 82.0;

// A missing key or a value of another type gives the fallback, so one bad entry does not stop the
// other settings from loading. The two helpers below follow the same rule.
std::string textSetting(const nlohmann::json& settings, const char* key, const std::string& fallback) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_string() ? found->get<std::string>() : fallback;
}

double realSetting(const nlohmann::json& settings, const char* key, double fallback) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_number() ? found->get<double>() : fallback;
}

bool flagSetting(const nlohmann::json& settings, const char* key, bool fallback) {
  const auto found = settings.find(key);
  return found != settings.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Writes or deletes the stored session token; a store that fails leaves the token in memory only.
qtk::Future<void> storeSessionToken(std::shared_ptr<platform::SecureStore> store, std::string token) {
  try {
    // An empty token means signed out, so the stored entry is removed instead of being overwritten
    // with empty text.
    const qtk::Future<void> stored =
        token.empty() ? store->remove(client_text::kSessionKey) : store->write(client_text::kSessionKey, token);
    co_await stored;
  } catch (...) {
  }
}

}  // namespace

// ---- Attempts ------------------------------------------------------------------------------------

qtk::Future<void> QuatrimaClient::connect() {
  if (life_->disposed) return qtk::Future<void>::ready();
  // Callers that come while an attempt is running share its future, so they all see the same
  // outcome and no second attempt starts beside it.
  if (connectFuture_) return *connectFuture_;
  connectFuture_ = runConnectAttempt();
  notifyListeners();
  return *connectFuture_;
}

// Wraps _connect so that connectFuture_ is cleared on success and failure alike; if it stayed set,
// connect() would keep returning the finished attempt and never start another.
qtk::Future<void> QuatrimaClient::runConnectAttempt() {
  // A copy of the shared life record stays readable after the client itself is gone, so the flags
  // can be checked after the wait without touching a member.
  const auto life = life_;
  std::exception_ptr failure;
  try {
    const qtk::Future<void> attempt = _connect();
    co_await attempt;
  } catch (...) {
    // The exception is held back until the clean-up below has run, then passed on to whoever waits
    // for the attempt.
    failure = std::current_exception();
  }
  if (!life->destroyed) {
    connectFuture_.reset();
    // A disposed client that still exists gets its future cleared, but its listeners are no longer
    // called.
    if (!life->disposed) notifyListeners();
  }
  if (failure) std::rethrow_exception(failure);
}

qtk::Future<void> QuatrimaClient::reconnectNow() { return runReconnectNow(); }

qtk::Future<void> QuatrimaClient::runReconnectNow() {
  const auto life = life_;
  // An attempt already running is left to do the work, and its timers and flags are not touched.
  if (life->disposed || connectFuture_) co_return;
  reconnectTimer_.cancel();
  if (reconnectCleanup_) {
    // Waits on a copy of the future, since the member may be reset or replaced in the meantime.
    const qtk::Future<void> cleanup = *reconnectCleanup_;
    co_await cleanup;
  }
  // Both conditions are checked again because the client may have been disposed, or another
  // attempt started, during the clean-up.
  if (life->disposed || connectFuture_) co_return;
  reconnectScheduled_ = false;
  const qtk::Future<void> attempt = connect();
  co_await attempt;
}

// Runs the whole attempt in order: token, device id, settings, input shortcuts, closing of the old
// socket, opening of the new one. The client may be disposed during any wait, so each one is
// followed by a check of the local `life` before a member is used; a new wait added here needs the
// same check.
qtk::Future<void> QuatrimaClient::_connect() {
  const auto life = life_;
  if (life->disposed) co_return;

  // Identifies this attempt. If it is number 4 and the counter stands at 5 once the socket has
  // opened, the attempt has been superseded and closes its own channel. The same number goes with
  // each reconnect request made for this attempt.
  const std::uint64_t generation = ++connectGeneration_;
  // This attempt replaces a scheduled reconnect, whoever started it; a failure of it must be
  // able to schedule the next one.
  reconnectTimer_.cancel();
  reconnectScheduled_ = false;
  // The heartbeat belonged to the previous connection, so neither its timer nor its requirement is
  // carried over to the new one.
  heartbeatTimer_.cancel();
  heartbeatRequired_ = false;
  _record("connection", "Sunucu bağlantısı başlatıldı.");
  linuxInput_->_installLinuxHardwareInput();

  // The preference store; the default one reads its file when first opened.
  prefs_ = config_.preferences ? config_.preferences : platform::processPreferenceStore();

  appActivity_->_switchSharingOff();
  appActivityTimer_ = qtk::Timer::periodic(kAppActivityPollInterval, [this] { appActivity_->_pollAppActivity(); });

  // The session token: a store that cannot be read means signing in again.
  std::string token;
  try {
    const qtk::Future<std::optional<std::string>> reading = secureStore_->read(client_text::kSessionKey);
    const std::optional<std::string> stored = co_await reading;
    token = stored.value_or("");
  } catch (...) {
    // An unreadable store counts as an empty one, so the attempt goes on and the preferences below
    // may still supply a token.
    token.clear();
  }
  if (life->disposed) co_return;
  // The result was kept in a local until here because members may be written only after the check
  // above.
  sessionToken_ = token;

  // Older versions kept the token among the preferences: move it, then remove it either way.
  const std::string legacy = prefs_->getString(client_text::kSessionKey).value_or("");
  // A token from the secure store wins; the one in the preferences is used only when the secure
  // store gave none.
  if (sessionToken_.empty() && !legacy.empty()) {
    sessionToken_ = legacy;
    try {
      const qtk::Future<void> moving = secureStore_->write(client_text::kSessionKey, legacy);
      co_await moving;
    } catch (...) {
      // The token still serves this run; the next sign-in stores it again.
    }
    if (life->disposed) co_return;
  }
  if (!legacy.empty()) {
    prefs_->remove(client_text::kSessionKey);
    const qtk::Future<void> removal = prefs_->flush();
    co_await removal;
    if (life->disposed) co_return;
  }

  const std::string storedDeviceId = prefs_->getString(client_text::kDeviceIdKey).value_or("");
  // A missing id reads as empty text with length 0 and is replaced as well. Length is counted in
  // UTF-16 units: 7 units are replaced, 8 are kept.
  if (utf16Length(storedDeviceId) < kMinimumStoredDeviceId) {
    deviceId_ = newDeviceId();
    prefs_->set(client_text::kDeviceIdKey, deviceId_);
    // The write is waited for, so the socket does not open before the attempt to store the new id
    // has finished.
    const qtk::Future<void> written = prefs_->flush();
    co_await written;
    if (life->disposed) co_return;
  } else {
    deviceId_ = storedDeviceId;
  }

  const nlohmann::json settings = settings_->_loadAudioSettings();
  const qtk::Future<std::optional<bool>> autostart = settings_->_readStartOnBoot();
  const std::optional<bool> startOnBoot = co_await autostart;
  if (life->disposed) co_return;
  UserVolumeMap userVolumes = settings_->_loadUserVolumes();
  // With nothing stored the volume is 82; stored values are brought into range, so 140 becomes 100
  // and -5 becomes 0.
  const double soundStageVolume =
      std::clamp(prefs_->getDouble(kSoundStageVolumeKey).value_or(kDefaultSoundStageVolume), 0.0, 100.0);
  applyLoadedSettings(settings, startOnBoot, std::move(userVolumes), soundStageVolume);

  settings_->_installMediaDeviceMonitor();

  const qtk::Future<void> shortcuts = linuxInput_->_configureNativeGlobalInput();
  co_await shortcuts;
  if (life->disposed) co_return;

  // The old subscription ends before the old socket is closed, so that this deliberate close does
  // not come back through onDone as a dropped connection and ask for another reconnect.
  if (socketSubscription_) {
    socketSubscription_->cancel();
    socketSubscription_.reset();
  }
  if (socket_) {
    // The local pointer keeps the old socket alive until its close has finished, even if the
    // member changes or the client goes away.
    const std::shared_ptr<QuatrimaWebSocket> previous = socket_;
    const qtk::Future<void> closing = previous->closeSink();
    co_await closing;
    if (life->disposed) co_return;
  }

  setStatusMessage(client_text::kConnecting);

  try {
    const qtk::Future<std::shared_ptr<QuatrimaWebSocket>> opening = connectQuatrimaWebSocket(serverUrl_, trustedRootPem_);
    std::shared_ptr<QuatrimaWebSocket> channel = co_await opening;
    if (life->disposed || connectGeneration_ != generation) {
      // Disposed or superseded while opening: close the newcomer and touch nothing else.
      const qtk::Future<void> closing = channel->closeSink();
      co_await closing;
      co_return;
    }
    // The socket is stored before its frames are subscribed to, because _send refuses to work
    // without it and a handler may need to answer the first frame.
    socket_ = channel;
    subscribe(channel, generation);
  } catch (const std::exception& error) {
    // A failed opening is handled here and not thrown on: a reconnect is scheduled and the future
    // of connect() completes normally. Exceptions from the steps before this block do reach the
    // waiting callers.
    if (life->disposed) co_return;
    _record("connection", "Sunucu bağlantısı başlatılamadı.", "error", {{"error", error.what()}});
    _scheduleReconnect(std::string(client_text::kConnectFailedPrefix) + error.what(), generation);
  }
}

// Collects the loaded values into one change set and replaces the state once, so no half-loaded
// state is ever visible. Each fallback is the current value, so a setting that was never saved
// stays as it is. Listeners are not notified here.
void QuatrimaClient::applyLoadedSettings(const nlohmann::json& settings, std::optional<bool> startOnBoot,
                                         UserVolumeMap userVolumes, double soundStageVolume) {
  // This reference points into the current state object, so state_ must not be replaced before the
  // last value has been read.
  const QuatrimaState& now = *state_;
  QuatrimaStateChanges changes;
  changes.userVolumes = std::move(userVolumes);
  changes.soundStageVolume = soundStageVolume;
  changes.inputDeviceId = textSetting(settings, "inputDeviceId", now.inputDeviceId());
  changes.outputDeviceId = textSetting(settings, "outputDeviceId", now.outputDeviceId());
  changes.noiseEngine = textSetting(settings, "noiseEngine", now.noiseEngine());
  changes.voiceMode = textSetting(settings, "voiceMode", now.voiceMode());
  changes.pttKey = textSetting(settings, "pttKey", now.pttKey());
  changes.muteKey = textSetting(settings, "muteKey", now.muteKey());
  changes.deafenKey = textSetting(settings, "deafenKey", now.deafenKey());
  changes.windowToggleKey = textSetting(settings, "windowToggleKey", now.windowToggleKey());
  changes.tournamentTalkAKey = textSetting(settings, "tournamentTalkAKey", now.tournamentTalkAKey());
  changes.tournamentTalkBKey = textSetting(settings, "tournamentTalkBKey", now.tournamentTalkBKey());
  changes.tournamentTalkAllKey = textSetting(settings, "tournamentTalkAllKey", now.tournamentTalkAllKey());
  changes.micVolume = realSetting(settings, "micVolume", now.micVolume());
  changes.voiceGateSensitivity = realSetting(settings, "voiceGateSensitivity", now.voiceGateSensitivity());
  changes.autoNormalize = flagSetting(settings, "autoNormalize", now.autoNormalize());
  changes.invisible = flagSetting(settings, "invisible", now.invisible());
  changes.showLastSeen = flagSetting(settings, "showLastSeen", now.showLastSeen());
  changes.overlayEnabled = flagSetting(settings, "overlayEnabled", now.overlayEnabled());
  // A stored value is passed on as JSON of whatever type it has; the type check of the helpers
  // above does not apply to this one.
  changes.overlayScale = settings.contains("overlayScale") ? settings["overlayScale"] : nlohmann::json(now.overlayScale());
  // The answer of _readStartOnBoot comes first, then the saved setting, then the current state. An
  // answer of false therefore wins over a saved true.
  changes.startOnBoot = startOnBoot.value_or(flagSetting(settings, "startOnBoot", now.startOnBoot()));
  changes.desktopNotifications = flagSetting(settings, "desktopNotifications", now.desktopNotifications());
  changes.appSounds = flagSetting(settings, "appSounds", now.appSounds());
  changes.musicControlsEnabled = flagSetting(settings, "musicControlsEnabled", now.musicControlsEnabled());
  changes.voiceHealthEnabled = flagSetting(settings, "voiceHealthEnabled", now.voiceHealthEnabled());
  changes.remoteGameControlEnabled = flagSetting(settings, "remoteGameControlEnabled", now.remoteGameControlEnabled());
  state_ = state_->copyWith(changes);
}

// Connects the events of one socket to the client. The generation is captured by value, so a late
// error or close still carries the number of its own attempt and not that of a newer one. The
// handlers hold a plain `this`, so the subscription must not outlive the client.
void QuatrimaClient::subscribe(const std::shared_ptr<QuatrimaWebSocket>& socket, std::uint64_t generation) {
  QuatrimaWebSocket::Handlers handlers;
  handlers.onText = [this](const std::string& text) { protocol_->_onRawMessage(text); };
  handlers.onError = [this, generation](const std::string& error) {
    _record("connection", "WebSocket bağlantısı kurulamadı.", "error", {{"error", error}});
    _scheduleReconnect(client_text::kServerUnreachable, generation);
  };
  handlers.onDone = [this, generation] { _scheduleReconnect(client_text::kConnectionDropped, generation); };
  socketSubscription_ = socket->listen(std::move(handlers));
}

// ---- Sending ---------------------------------------------------------------------------------------

namespace {

// The two JSON types keep their keys in different containers, so the sorted one is converted by
// way of its text. Writing that text throws on invalid UTF-8, which frameText catches.
nlohmann::ordered_json orderedCopy(const nlohmann::json& value) { return nlohmann::ordered_json::parse(value.dump()); }
nlohmann::ordered_json orderedCopy(const nlohmann::ordered_json& value) { return value; }

// The frame text of one outgoing message: "type" first, then the caller's keys in their order,
// with the capabilities rule applied to a copy (the caller's object stays as it is). Nothing
// when the message is not an object or cannot be serialised (such as text that is not UTF-8).
template <class Json>
std::optional<std::string> frameText(const Json& message) {
  try {
    if (!message.is_object()) return std::nullopt;
    const auto type = message.find("type");
    // This one message type carries capabilities of its own, which go out exactly as given. In
    // every other message the key belongs to the rule below.
    const bool keepCapabilities = type != message.end() && type->is_string() &&
                                  type->template get<std::string>() == "setRemoteGameControlAvailability";
    nlohmann::ordered_json frame;
    if (type != message.end()) frame["type"] = orderedCopy(*type);
    for (const auto& [key, value] : message.items()) {
      // "type" is already in the frame, and "capabilities" is added after the loop, so copying
      // them here would write them twice or in the wrong place.
      if (key == "type" || (key == "capabilities" && !keepCapabilities)) continue;
      frame[key] = orderedCopy(value);
    }
    if (!keepCapabilities) {
      // Entries the caller gave are kept, and anything that is not an object is replaced by a new
      // one. The flag is set last and overrides a given value: {"type":"x"} becomes
      // {"type":"x","capabilities":{"screenSubscriptionReceiver":true}}.
      const auto given = message.find("capabilities");
      nlohmann::ordered_json capabilities =
          given != message.end() && given->is_object() ? orderedCopy(*given) : nlohmann::ordered_json::object();
      capabilities["screenSubscriptionReceiver"] = true;
      frame["capabilities"] = std::move(capabilities);
    }
    return frame.dump();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// False means the message was not handed over: the client is disposed, there is no socket, the
// message cannot be written as text, or the socket refused it. Nothing is queued here for a later
// try, so the caller must deal with a false result.
bool QuatrimaClient::_send(const nlohmann::json& message) {
  if (life_->disposed || !socket_) return false;
  const auto text = frameText(message);
  return text.has_value() && socket_->sendText(*text);
}

// For messages whose key order matters: nlohmann::json sorts its keys by name, while this type
// keeps the order in which they were added.
bool QuatrimaClient::_sendOrdered(const nlohmann::ordered_json& message) {
  if (life_->disposed || !socket_) return false;
  const auto text = frameText(message);
  return text.has_value() && socket_->sendText(*text);
}

// ---- Session token -------------------------------------------------------------------------------

void QuatrimaClient::_setSessionToken(std::string token, std::optional<std::string> accountId) {
  // The token in memory changes at once, so the avatar cache is set up with the new one. The
  // parameter is copied here because the last line moves it away.
  sessionToken_ = token;
  sharedMedia_->_configureAvatarCache(sessionToken_, accountId);
  // The write is not waited for, so the new token is in use before it has been stored. A failing
  // store does not surface here, since storeSessionToken swallows the error.
  _persistSessionToken(std::move(token));
}

// The queued job owns copies of the store pointer and the token, so a write that runs later uses
// the values of its own call and not the members as they are by then.
qtk::Future<void> QuatrimaClient::_persistSessionToken(std::string token) {
  // Writes go to the store one after another, so a sign-out right after a sign-in can never
  // leave the older token stored behind the newer removal.
  return tokenWrites_.enqueue(
      [store = secureStore_, token = std::move(token)] { return storeSessionToken(store, token); });
}

// ---- Teardown before a reconnect ---------------------------------------------------------------

qtk::Future<void> QuatrimaClient::_teardownForReconnect() {
  const QuatrimaState& s = *state_;
  // A friend call counts as running only with both an id and a peer. If either is missing, the
  // voice side is stopped instead.
  if (!s.activeCallId() || !s.activeCallPeer()) {
    // The second argument is true only when a restore is pending and a voice channel was
    // remembered for it.
    return voice_->_stopVoiceLocal(false, restorePending_ && restore_.voiceChannelId.has_value());
  }
  return friendCall_->_closeFriendCallSession(false, "Özel görüşme bağlantı koptuğu için sona erdi.");
}

}  // namespace quatrima
