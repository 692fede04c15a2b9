/*
 * Turns the server's frames into client state and into calls on the other client parts. Raw text
 * goes to the dispatcher, and the handlers registered here read the frame, update the flags and
 * caches, and set a new state snapshot. A connection begins with `welcome`, which records what the
 * server supports and resumes a held session token; `authSuccess` then starts the work of the
 * signed-in user, relying on those flags. Sign-out, revocation, deletion, a ban and an expired
 * session all go through stopSessionWork, which also drops the token so that the next `welcome`
 * does not resume it.
 */
#include "app/services/parts/quatrima_client_protocol.h"

#include <algorithm>
#include <array>

#include "app/models/json_read.h"
#include "app/models/quatrima_user.h"
#include "app/services/client_platform.h"
#include "app/services/diagnostics/remote_reports.h"
#include "app/services/parts/quatrima_client_app_activity.h"
#include "app/services/parts/quatrima_client_commands.h"
#include "app/services/parts/quatrima_client_e2e.h"
#include "app/services/parts/quatrima_client_file_transfer.h"
#include "app/services/parts/quatrima_client_friend_call.h"
#include "app/services/parts/quatrima_client_outbox.h"
#include "app/services/parts/quatrima_client_push.h"
#include "app/services/parts/quatrima_client_remote_control.h"
#include "app/services/parts/quatrima_client_remote_game.h"
#include "app/services/parts/quatrima_client_room_e2e.h"
#include "app/services/parts/quatrima_client_screen_share.h"
#include "app/services/parts/quatrima_client_shared_media.h"
#include "app/services/parts/quatrima_client_voice.h"
#include "app/services/quatrima_client.h"

namespace quatrima {
namespace {

using json_read::readText;
using json_read::readTrueOnly;

// The profile keys the cache remembers per user, in this order.
constexpr std::array<std::string_view, 15> kProfileKeys = {
    "name",          "username",     "displayName",   "display_name", "statusText",
    "status_text",   "avatarColor",  "avatar_color",  "avatarImage",  "avatar_image",
    "nameColor",     "name_color",   "presenceStatus", "presence_status", "profileHash"};

// Codes of a refused voice join.
constexpr std::array<std::string_view, 5> kVoiceRefusalCodes = {
    "voice_capacity", "voice_join_forbidden", "hidden_channel_forbidden", "account_muted", "room_frozen"};

// Codes a waiting account deletion ends with.
constexpr std::array<std::string_view, 3> kAccountDeletionCodes = {"invalid_password", "protected_account",
                                                                   "rate_limited"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The value under `key`, or null when the frame lacks it.
const nlohmann::json& field(const nlohmann::json& object, std::string_view key) {
  // Static because a reference is returned and the null has to outlive the call. For a key that is
  // present the reference points into `object`, so it is valid only as long as the frame is.
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  const auto found = object.find(std::string(key));
  return found == object.end() ? null : *found;
}

// A missing key and a text of nothing but white space both come out empty, so callers need only
// one check. For example "  2.4.0\n" becomes "2.4.0".
std::string trimmedText(const nlohmann::json& object, std::string_view key) {
  const std::string text = readText(object, {key}, "");
  const auto begin = text.find_first_not_of(" \t\n\r\f\v");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(begin, end - begin + 1);
}

// Sends crash and start-up reports over the client's connection, but only while it is signed in
// and connected; otherwise the report stays queued for a later attempt.
class ClientReportSender final : public ReportSender {
 public:
  explicit ClientReportSender(QuatrimaClient& client) : life_(client._life()), client_(&client) {}

  void sendReport(const nlohmann::ordered_json& message) override {
    // Checked before `client_` is used: this object shares ownership of the life record, while the
    // raw pointer does not keep the client alive.
    if (life_->disposed) return;
    if (!client_->state().user().has_value() || !client_->state().connected()) return;
    client_->_sendOrdered(message);
  }

 private:
  std::shared_ptr<const QuatrimaClient::Life> life_;
  QuatrimaClient* client_;
};

}  // namespace

// Returns -1, 0 or 1, comparing number by number rather than as text: "1.10" is above "1.9"
// because 10 > 9. The shorter version is filled up with zeros, so "1.2" equals "1.2.0".
int compareDottedVersions(std::string_view a, std::string_view b) {
  const auto parts = [](std::string_view text) {
    std::vector<std::int64_t> result;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = text.find('.', start);
      const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
      std::int64_t value = 0;
      // Only the first run of digits in a part counts: "v3-beta7" gives 3. A part without digits,
      // including that of an empty text, gives 0.
      const auto digit = std::find_if(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
      for (auto it = digit; it != part.end() && *it >= '0' && *it <= '9'; ++it) {
        // Checked before each multiplication, so value * 10 + 9 can never exceed INT64_MAX.
        if (value > (INT64_MAX - 9) / 10) {
          value = 0;  // digits that do not parse count as 0
          break;
        }
        value = value * 10 + (*it - '0');
      }
      result.push_back(value);
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return result;
  };
  const auto left = parts(a);
  const auto right = parts(b);
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::int64_t l = i < left.size() ? left[i] : 0;
    const std::int64_t r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

QuatrimaClientProtocol::QuatrimaClientProtocol(QuatrimaClient& client) : client_(client) {}

void QuatrimaClientProtocol::_onRawMessage(std::string_view raw) {
  dispatcher_.dispatch(raw, [this] { client_.notifyListeners(); });
}

// ---- Readers ----------------------------------------------------------------------------------

const nlohmann::json& QuatrimaClientProtocol::_map(const nlohmann::json& value) {
  return json_read::asObject(value);
}

// Keeps copies of the object elements in their order and drops other kinds, so callers can read
// fields without checking each element. Anything but an array gives an empty list.
std::vector<nlohmann::json> QuatrimaClientProtocol::_list(const nlohmann::json& value) {
  std::vector<nlohmann::json> result;
  if (!value.is_array()) return result;
  for (const auto& element : value) {
    if (element.is_object()) result.push_back(element);
  }
  return result;
}

// Fills gaps in a partial user object from what earlier frames said about the same user, and
// remembers the new values. If the cache holds avatarColor "red" for user 7 and a frame brings
// only the id and statusText "hi", the result has both. A user without an id is returned unchanged
// and not cached.
nlohmann::json QuatrimaClientProtocol::_withCachedProfile(const nlohmann::json& user) {
  const nlohmann::json* idValue = json_read::firstPresent(user, {"userId", "user_id", "id"});
  const std::string id = idValue != nullptr ? json_read::textForm(*idValue) : std::string();
  if (id.empty()) return user;
  nlohmann::json entry = nlohmann::json::object();
  if (const auto cached = profileCache.find(id); cached != profileCache.end()) entry = cached->second;
  for (const std::string_view key : kProfileKeys) {
    const std::string name(key);
    // Presence decides, not content: a key sent as null replaces the cached value, while a missing
    // key leaves it alone.
    if (user.contains(name)) entry[name] = user[name];
  }
  entry["userId"] = id;
  profileCache[id] = entry;
  // The frame's own fields win over the cached ones. Fields outside kProfileKeys are returned to
  // the caller but, apart from the id, do not enter the cache.
  nlohmann::json merged = entry;
  for (const auto& [key, value] : user.items()) merged[key] = value;
  return merged;
}

// ---- Registration -------------------------------------------------------------------------------

void QuatrimaClientProtocol::registerHandlers(MessageDispatcher& dispatcher) {
  // The handlers capture `this` without owning it, so this object must stay alive and in place for
  // as long as the dispatcher can call them.
  dispatcher.on("welcome", [this](const nlohmann::json& frame) { handleWelcome(frame); });
  dispatcher.on("authSuccess", [this](const nlohmann::json& frame) { handleAuthSuccess(frame); });
  dispatcher.on("heartbeatAck", [this](const nlohmann::json&) { client_._heartbeatAcknowledged(); });
  dispatcher.on("updatePolicyChanged", [this](const nlohmann::json& frame) { handleUpdatePolicy(frame, false); });
  dispatcher.on("updateRequired", [this](const nlohmann::json& frame) { handleUpdatePolicy(frame, true); });
  dispatcher.on("iceServers", [this](const nlohmann::json& frame) { handleIceServers(frame); });
  dispatcher.on("clientReportAccepted", [this](const nlohmann::json& frame) {
    client_._remoteReports().acknowledge(readText(frame, {"reportKey"}, ""));
  });
  dispatcher.on("error", [this](const nlohmann::json& frame) { handleError(frame); });
  dispatcher.on("loggedOut", [this](const nlohmann::json&) { handleLoggedOut(); });
  dispatcher.on("sessionRevoked", [this](const nlohmann::json& frame) { handleSessionEnded(frame, false); });
  dispatcher.on("accountDeleted", [this](const nlohmann::json& frame) { handleSessionEnded(frame, true); });
  dispatcher.on("accountBanned", [this](const nlohmann::json& frame) { handleAccountBanned(frame); });
  registerLaterHandlers(dispatcher);
}

// The account, friend, room and chat messages. Until their handlers land they change nothing
// and still end in the frame's one notification.
void QuatrimaClientProtocol::registerLaterHandlers(MessageDispatcher& dispatcher) {
  // The size has to match the list: a larger number would pad the array with empty names, which
  // the loop would then register as a message type.
  static constexpr std::array<std::string_view, 50> kTypes = {
      // Account, security and notification messages.
      "registrationCodeSent", "passwordResetRequested", "passwordResetSuccess", "twoFactorRequired",
      "twoFactorEmailCodeSent", "twoFactorStatus", "twoFactorAccountEmailCodeSent", "twoFactorSetup",
      "twoFactorEnabled", "twoFactorDisabled", "accountSessionList", "securityActionSuccess", "accountUpdated",
      "accountSafety", "accountWarning", "accountMuted", "profileUpdated", "profileChanged", "reportSubmitted",
      "privacyNoticeStatus", "pushDeviceRegistered", "notificationPreferences", "adminAnnouncement",
      // Friend, direct-message and activity messages.
      "friendList", "userSuggestions", "friendMessageList", "friendMessage", "appActivityChanged",
      // Room, channel and member messages.
      "roomList", "roomJoined", "roomArchived", "roomClosed", "roomModerationUpdated", "roomOwnershipTransferred",
      "kicked", "banned", "channels", "memberList", "roster", "memberPermissionsUpdated",
      "invisibleVoicePreferenceUpdated", "tournamentTalk",
      // Room chat messages.
      "messageList", "message", "messageUpdated", "messageDeleted", "messagePinned", "messageReactions",
      "messageAccepted", "messageRejected"};
  for (const std::string_view type : kTypes) dispatcher.on(std::string(type), [](const nlohmann::json&) {});
}

// ---- Session messages ----------------------------------------------------------------------------

void QuatrimaClientProtocol::handleWelcome(const nlohmann::json& frame) {
  const nlohmann::json& capabilities = _map(field(frame, "capabilities"));

  roomArchiveSupported = readTrueOnly(capabilities, {"roomArchive"});
  // Archive requests do not carry over to a new connection. A leftover pending id would make
  // handleError take an unrelated "room_access_denied" for a refused archive request.
  client_.commands().archiveRequestTimes.clear();
  client_.commands().pendingArchiveRoomIds.clear();

  reliableMessagesSupported = readTrueOnly(capabilities, {"reliableMessages"});
  operationsSupported = readTrueOnly(capabilities, {"adminOperations"});
  pushSupported = readTrueOnly(capabilities, {"pushNotifications"});

  if (pushSupported) {
    pushStatus = readTrueOnly(capabilities, {"fcmConfigured"}) ? "FCM sunucu bağlantısı hazır."
                                                                : "Sunucuda FCM anahtarı henüz yapılandırılmadı.";
  } else {
    pushStatus = "Bildirimler için sunucu güncellenmeli.";
  }

  // The default is restored first, so a limit from an earlier `welcome` does not linger. The
  // server's value counts only if it parses as a whole number of at least 1, and it is cut to
  // kProfileGifMaxBytesLimit.
  _profileGifMaxBytes = kDefaultProfileGifMaxBytes;
  if (const nlohmann::json* limit = json_read::firstPresent(capabilities, {"profileGifMaxBytes"})) {
    const auto parsed = json_read::parseWhole(json_read::textForm(*limit));
    if (parsed && *parsed >= 1) _profileGifMaxBytes = std::min(*parsed, kProfileGifMaxBytesLimit);
  }

  client_.appActivity()._resetAppActivities();
  _appActivityServerSupported = readTrueOnly(capabilities, {"appActivity"});

  client_._setConnectionLost(false);

  _serverVersion = readText(frame, {"serverVersion"}, "unknown");
  privacyNoticeVersion = readText(frame, {"privacyNoticeVersion"}, "");
  privacyNoticeStatusKnown = false;

  peerAppVersions.clear();
  client_.voice()._clearQualitySamples();

  // Only recorded here; _startHeartbeat reads it after the sign-in, so it has to be set by then.
  client_._setHeartbeatRequired(readTrueOnly(capabilities, {"heartbeat"}));
  _iceRefreshSupported = readTrueOnly(capabilities, {"iceRefresh"});
  // Zero stands for no known expiry, as it does for a null "expiresAt" in handleIceServers.
  _iceExpiresAt = 0;

  _screenSubscriptionsSupported = readTrueOnly(capabilities, {"screenSubscriptions"});
  _screenSelectiveDeliverySupported = readTrueOnly(capabilities, {"screenDeliveryPeers"});
  client_.screenShare().screenDeliveryPeerIds.clear();

  client_.roomE2e()._roomE2eCompletePendingWaiters();

  // Has to run before the resume check below, because it recomputes `forceUpdateRequired` from
  // this frame's policy.
  _applyUpdatePolicy(_map(field(frame, "updatePolicy")));

  client_._record("connection", "Sunucu bağlantısı kuruldu.");

  QuatrimaStateChanges changes;
  changes.connected = true;
  changes.status = "Giriş yapabilirsiniz.";
  changes.clientId = readText(frame, {"clientId"}, "");
  changes.iceServers = JsonList(_list(field(frame, "iceServers")));
  client_.setState(client_.state().copyWith(changes));

  // A held token signs the user in again without a password. While an update is forced no resume
  // is sent, but the token is kept.
  if (!client_.sessionToken().empty() && !forceUpdateRequired) {
    // The device id travels beside its description, as with "login" and "register", so the
    // server can tie the resumed session to this installation.
    nlohmann::json resume = {{"type", "resume"},
                             {"token", client_.sessionToken()},
                             {"deviceId", client_.deviceId()},
                             {"deviceInfo", client_._deviceInfo()},
                             {"appVersion", currentAppVersion()}};
    const std::string platform = currentClientPlatform();
    if (!platform.empty()) resume["platform"] = platform;
    client_._send(resume);
  }
}

// The order matters: the token, the profile cache and the signed-in state come first, since the
// work started afterwards builds on them. The heartbeat, for one, sends nothing while the state
// has no user.
void QuatrimaClientProtocol::handleAuthSuccess(const nlohmann::json& frame) {
  client_._record("authentication", "Kullanıcı oturumu doğrulandı.");

  const std::string token = readText(frame, {"token"}, "");
  const nlohmann::json user = _map(field(frame, "user"));
  const std::string userId = readText(user, {"id"}, "");

  // An answer without a token leaves the present one in place.
  if (!token.empty()) client_._setSessionToken(token, userId);

  // Called only to fill the cache; the merged result is not needed here.
  _withCachedProfile(user);

  const QuatrimaUser signedIn = QuatrimaUser::fromJson(user);
  QuatrimaStateChanges changes;
  changes.status = "Giriş başarılı.";
  changes.user = signedIn;
  changes.showLastSeen = signedIn.showLastSeen;
  if (const nlohmann::json* code = json_read::firstPresent(frame, {"recoveryCode"})) {
    changes.recoveryCode = json_read::textForm(*code);
  }
  changes.registrationCodeRequested = false;
  changes.twoFactorRequired = false;
  changes.clearTwoFactorChallenge = true;
  client_.setState(client_.state().copyWith(changes));

  // The sign-in password opens the keyring backup once, then leaves memory.
  std::optional<std::string> password = std::move(client_.e2e()._e2ePassword);
  // Moving out of an optional leaves it engaged with a moved-from string, so it has to be emptied
  // explicitly.
  client_.e2e()._e2ePassword.reset();
  if (!userId.empty()) {
    client_.e2e()._e2eSessionStarted = true;
    client_.e2e()._e2eSetup(userId, std::move(password));
  }

  QuatrimaClientCommands& commands = client_.commands();
  commands.listRooms();
  commands.listFriends();
  commands._resolvePendingProfile();
  commands.requestAccountSafety();
  commands.requestAccountSessions();
  commands.requestTwoFactorStatus();
  client_.push()._syncMobilePush();

  // Depends on the capability read from `welcome`. From here on reports can go out through the
  // sender, until stopSessionWork detaches it.
  if (operationsSupported) {
    client_._send({{"type", "clientOperationsReady"}});
    client_._remoteReports().attach(std::make_shared<ClientReportSender>(client_));
  }

  client_.remoteGame()._announceRemoteGameAvailability();
  client_.remoteGame().requestRemoteGameDevices();

  client_._startHeartbeat();
  client_.outbox()._activateMessageOutbox();
  client_.appActivity()._pollAppActivity();
  // Runs last, so that the status of a pending restore replaces the sign-in status set above.
  client_._restoreAfterAuthentication();
}

void QuatrimaClientProtocol::handleUpdatePolicy(const nlohmann::json& frame, bool updateRequired) {
  _applyUpdatePolicy(_map(field(frame, "updatePolicy")));
  if (updateRequired) {
    // Set after the policy is applied, because _applyUpdatePolicy recomputes the flag and would
    // undo it. This way `updateRequired` forces the update even if the version comparison does
    // not, and its own message, when not blank, replaces the policy's.
    forceUpdateRequired = true;
    const std::string message = trimmedText(frame, "message");
    if (!message.empty()) requiredUpdateMessage = message;
  }
  QuatrimaStateChanges changes;
  changes.status = requiredUpdateMessage;
  client_.setState(client_.state().copyWith(changes));
}

// Replaces the whole policy: a field missing from `policy` becomes empty or false instead of
// keeping its earlier value. An update is forced only when the server asks for it, names a minimum
// version and this version is below it: 2.3.9 against a minimum of 2.4.0 is forced, 2.4.0 itself
// is not.
void QuatrimaClientProtocol::_applyUpdatePolicy(const nlohmann::json& policy) {
  latestVersion = trimmedText(policy, "latestVersion");
  minimumVersion = trimmedText(policy, "minimumVersion");
  forceUpdateRequired = readTrueOnly(policy, {"forceUpdate"}) && !minimumVersion.empty() &&
                        compareDottedVersions(currentAppVersion(), minimumVersion) < 0;
  requiredUpdateMessage = trimmedText(policy, "message");
  // A forced update always has a text to show; the server's own message takes precedence over this
  // one.
  if (requiredUpdateMessage.empty() && forceUpdateRequired) {
    requiredUpdateMessage =
        "Devam etmek için QUATRIMA " + minimumVersion + " veya daha yeni bir sürüme güncellemelisiniz.";
  }
  runtimePatchEnabled = readTrueOnly(policy, {"runtimePatchEnabled"});
  runtimePatchId = trimmedText(policy, "runtimePatchId");
  runtimePatchUrl = trimmedText(policy, "runtimePatchUrl");
  runtimePatchTargetVersion = trimmedText(policy, "runtimePatchTargetVersion");
}

void QuatrimaClientProtocol::handleIceServers(const nlohmann::json& frame) {
  QuatrimaStateChanges changes;
  changes.iceServers = JsonList(_list(field(frame, "iceServers")));
  client_.setState(client_.state().copyWith(changes));

  // A value of another kind than a number ends the frame here (the snapshot above stays).
  const nlohmann::json& expiresAt = field(frame, "expiresAt");
  if (expiresAt.is_null()) {
    _iceExpiresAt = 0;
  } else if (expiresAt.is_number()) {
    // A fractional expiry loses its fraction: 1700.9 is stored as 1700.
    _iceExpiresAt = expiresAt.is_number_float() ? static_cast<std::int64_t>(expiresAt.get<double>())
                                                : expiresAt.get<std::int64_t>();
  } else {
    throw JsonTypeError("\"expiresAt\" is not a number");
  }

  // Comes after the new servers and expiry are stored, so whoever waited for the refresh finds the
  // fresh values.
  client_.voice()._completeIceRefreshWait();
  client_.voice()._applyFreshIceConfiguration();
}

// One error frame can concern several waiting operations, so the checks run one after another and
// do not exclude each other. Each looks at its own pending state or code, and the session-ending
// codes come last, once the waiting operations have had their answer.
void QuatrimaClientProtocol::handleError(const nlohmann::json& frame) {
  const std::string code = readText(frame, {"code"}, "");
  QuatrimaClientCommands& commands = client_.commands();

  // Only a text id links the error to a queued message; without one the outbox is not told.
  if (const nlohmann::json& id = field(frame, "clientMessageId"); id.is_string()) {
    client_.outbox()._rejectQueuedMessage(id.get<std::string>(), readText(frame, {"message"}, "Mesaj gönderilemedi."),
                                          code);
  }

  if (commands.friendRequestCompleter && !commands.friendRequestCompleter->isCompleted()) {
    commands.friendRequestCompleter->complete(readText(frame, {"message"}, "Hata"));
  }

  // Only an error whose "source" names the profile link ends that loading. The timer is cancelled
  // too, so it cannot report on a request that has already failed.
  if (commands.profileLinkLoading && readText(frame, {"source"}, "") == "profileLink") {
    commands.profileLinkTimer.cancel();
    commands.profileLinkLoading = false;
    commands.profileLinkError = readText(frame, {"message"}, "Hata");
  }

  // The code alone does not say which request was refused, so a pending archive request decides
  // the meaning. The archive text then also replaces the server's message in the steps below.
  const bool archiveDenied = code == "room_access_denied" && !commands.pendingArchiveRoomIds.empty();
  if (archiveDenied) {
    commands.pendingArchiveRoomIds.clear();
    commands._announceRoomArchive("Bu odayı arşivleyemezsiniz.");
  }
  const std::string text = archiveDenied ? "Bu odayı arşivleyemezsiniz." : readText(frame, {"message"}, "Hata");

  client_.roomE2e()._roomE2eHandleServerError(code);

  // A failed sign-in forgets the password; during a two-factor sign-in it waits for the second step.
  if (!client_.state().twoFactorRequired()) client_.e2e()._e2ePassword.reset();

  if (commands._accountDeletion && !commands._accountDeletion->isCompleted() && oneOf(kAccountDeletionCodes, code)) {
    // Taken out of the member before it is completed, so the member is already empty when the
    // waiter gets its answer. Here the answer is the error text; a successful deletion answers
    // with none in handleSessionEnded.
    auto waiter = std::move(*commands._accountDeletion);
    commands._accountDeletion.reset();
    waiter.complete(text);
  }

  QuatrimaClientSharedMedia& media = client_.sharedMedia();
  // While a transfer runs, an error belongs to it if the code mentions youtube or the sound stage,
  // or if the transfer itself is of kind "youtube"; in that last case the code does not matter.
  const bool soundStageFailure =
      media.soundStageTransferActive && (code.find("youtube") != std::string::npos ||
                                         code.find("sound_stage") != std::string::npos ||
                                         media.soundStageTransferKind == "youtube");
  // A transfer failure is reported through the transfer and leaves the general status alone; other
  // errors become the status text.
  if (soundStageFailure) {
    media._setSoundStageTransfer(false, media.soundStageTransferKind, text, std::nullopt, false, true);
  } else {
    QuatrimaStateChanges changes;
    changes.status = text;
    client_.setState(client_.state().copyWith(changes));
  }

  const bool voiceRefused = oneOf(kVoiceRefusalCodes, code);
  // A refusal while a voice channel is still set concerns another join, so only the voice status
  // is put back and the existing connection goes on.
  if (client_.state().voiceChannelId().has_value() && voiceRefused) {
    QuatrimaStateChanges changes;
    changes.voiceStatus = "Ses kanalına bağlı";
    client_.setState(client_.state().copyWith(changes));
  }
  // With no voice channel set, what was started locally for the refused join is stopped. A friend
  // call rules this out, so that a refused channel join does not end the call's audio.
  if (!client_.state().voiceChannelId().has_value() && !client_.state().inFriendCall() && voiceRefused) {
    client_.voice()._stopVoiceLocal(false);
  }

  if (code == "session_expired" || code == "terms_acceptance_required") {
    // Ends the session like a sign-out, so nothing of it (heartbeat, outbox scope, a pending
    // restore of its room) carries over to the next account.
    stopSessionWork();
    // At most one of the two is closed, and the friend call goes first. The server is not told,
    // because it ended the session itself.
    if (client_.state().inFriendCall()) {
      client_.friendCall()._closeFriendCallSession(false);
    } else if (client_.state().voiceChannelId().has_value()) {
      client_.voice()._stopVoiceLocal(false);
    }
    QuatrimaStateChanges changes;
    // Only the user and the room are cleared; the rest of the snapshot stays, including the error
    // text set above as the status.
    changes.clearUser = true;
    changes.clearRoom = true;
    client_.setState(client_.state().copyWith(changes));
    commands._resetAccountSafety();
  }
}

// The part shared by all the ways a session ends. It stops timers and pending work and forgets the
// keys and the token, but does not touch the state snapshot, voice or calls; each caller handles
// those itself, because they differ in what they keep.
void QuatrimaClientProtocol::stopSessionWork() {
  QuatrimaClientCommands& commands = client_.commands();
  commands.profileLinkTimer.cancel();
  commands.pendingProfileResult.reset();
  commands.profileLinkLoading = false;
  commands.pendingArchiveRoomIds.clear();
  client_.e2e()._e2eReset();
  client_.outbox()._deactivateForSessionEnd();
  client_._remoteReports().detach();
  client_.push()._clearMobilePush();
  client_.appActivity()._resetAppActivities();
  client_._stopHeartbeat();
  client_._clearReconnectRestore();
  // With an empty token the next `welcome` sends no resume, so the ended session is not picked up
  // again after a reconnect.
  client_._setSessionToken("", std::nullopt);
}

// The server's confirmation of a sign-out. Unlike the revoked, deleted and banned cases, the state
// becomes the plain signed-out one and nothing of the connection is copied into it here.
void QuatrimaClientProtocol::handleLoggedOut() {
  stopSessionWork();
  if (client_.state().inFriendCall()) {
    client_.friendCall()._closeFriendCallSession(false);
  } else {
    client_.voice()._stopVoiceLocal(false);
  }
  client_.setState(QuatrimaState::signedOut());
  client_.commands()._resetAccountSafety();
}

// Handles revoked sessions and deleted accounts alike; a deletion additionally removes the stored
// keyring and answers the waiting request.
void QuatrimaClientProtocol::handleSessionEnded(const nlohmann::json& frame, bool accountDeleted) {
  QuatrimaClientCommands& commands = client_.commands();
  commands.pendingArchiveRoomIds.clear();

  if (accountDeleted) {
    // Has to happen while the state still holds the user, since the reset at the end removes the
    // id needed here.
    if (const auto& user = client_.state().user()) client_.e2e()._deleteStoredKeyring(user->userId);
    auto waiter = std::move(commands._accountDeletion);
    commands._accountDeletion.reset();
    // No text means success; handleError completes the same waiter with an error text when the
    // deletion is refused.
    if (waiter && !waiter->isCompleted()) waiter->complete(std::nullopt);
  }

  // The sessions with other people and the file transfers are closed whether or not one is active,
  // and their futures are not awaited.
  client_.remoteControl()._closeRemoteControlSession(false);
  client_.friendCall()._closeFriendCallSession(false);
  client_.fileTransfer()._closeAllFileTransfers();

  privacyNoticeStatusKnown = false;

  stopSessionWork();
  client_.voice()._stopVoiceLocal(false);
  commands._resetAccountSafety();

  resetStateKeepingConnection(readText(frame, {"message"}, "Oturum kapatıldı."));
}

void QuatrimaClientProtocol::handleAccountBanned(const nlohmann::json& frame) {
  // Ends the session like a sign-out, so nothing of it (heartbeat, outbox scope, a pending
  // restore of its room) carries over to the next account.
  stopSessionWork();
  // Either the friend call or the local voice is closed, not both; a ban, unlike a revoked
  // session, does not close remote control or file transfers here.
  if (client_.state().inFriendCall()) {
    client_.friendCall()._closeFriendCallSession(false);
  } else {
    client_.voice()._stopVoiceLocal(false);
  }
  resetStateKeepingConnection(readText(frame, {"message"}, "Hesabınız yasaklandı."));
  client_.commands()._resetAccountSafety();
}

// Builds a new state that carries over only the connected flag, the client id and the ICE servers.
// The socket outlives the session, so a new sign-in can use it without another `welcome`;
// everything else starts from its default.
void QuatrimaClientProtocol::resetStateKeepingConnection(std::string status) {
  // A reference to the current snapshot, so whatever is kept has to be copied before setState
  // replaces it.
  const QuatrimaState& previous = client_.state();
  QuatrimaStateChanges kept;
  kept.connected = previous.connected();
  kept.status = std::move(status);
  if (previous.clientId()) kept.clientId = *previous.clientId();
  kept.iceServers = previous.iceServers();
  client_.setState(QuatrimaState::create(kept));
}

}  // namespace quatrima
