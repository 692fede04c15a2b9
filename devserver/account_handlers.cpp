// The signed-in account: its sessions, safety record, two-factor settings, profile,
// notification settings, privacy notice acknowledgement and deletion. Every change that
// matters for security asks for the current password again.
#include <chrono>
#include <map>
#include <memory>
#include <regex>

#include <glib.h>

#include "app/models/json_read.h"
#include "devserver/handlers.h"
#include "devserver/secrets.h"
#include "devserver/totp.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Access = Hub::Access;

// Both limits count characters and are checked with fitsCharacters.
constexpr std::size_t kMaxDisplayName = 32;
constexpr std::size_t kMaxStatusText = 128;

// Sends the error itself when the password does not match, so a handler only has to return on
// false. The key names the frame field to read; updateAccount passes "currentPassword", the others
// use the default.
bool passwordConfirmed(Hub& hub, Peer& peer, const json& frame, std::string_view key = "password") {
  if (passwordMatches(readText(frame, {key}), hub.account(peer).passwordHash)) return true;
  hub.error(peer, "invalid_password", texts::kWrongPassword);
  return false;
}

// Whole seconds since the Unix epoch, the time the authenticator codes are checked against.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Characters, not bytes: Turkish letters take two bytes each.
bool fitsCharacters(const std::string& text, std::size_t limit) {
  // Validation comes first because g_utf8_strlen expects valid UTF-8; broken text counts as not
  // fitting. 32 two-byte letters are 64 bytes long and still fit a limit of 32.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
         static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) <= limit;
}

// Accepts exactly seven characters, a # and six hex digits. Short forms such as #fff and colour
// names are refused.
bool validColor(const std::string& color) {
  static const std::regex pattern("^#[0-9a-fA-F]{6}$");
  return std::regex_match(color, pattern);
}

// The bytes a data URL carries, estimated from its base64 length.
std::size_t dataUrlBytes(const std::string& url) {
  // Four base64 characters carry three bytes, so 400 characters after the comma count as 300
  // bytes. Padding is not subtracted, which can make the estimate up to two bytes high. Text
  // without a comma counts at its full length.
  const std::size_t comma = url.find(',');
  return comma == std::string::npos ? url.size() : (url.size() - comma - 1) * 3 / 4;
}

// Marks as current the session that the asking connection uses, so the same account gets a
// different list on another session.
json sessionList(Hub& hub, const Peer& peer) {
  json sessions = json::array();
  for (const Session& session : hub.account(peer).sessions) {
    sessions.push_back({{"id", session.id}, {"ipAddress", "127.0.0.1"}, {"deviceInfo", session.deviceInfo},
                        {"current", session.id == peer.sessionId}, {"lastSeen", session.lastSeen}});
  }
  return {{"type", "accountSessionList"}, {"sessions", sessions}};
}

// Ends the sessions `drop` picks, and signs out the connections that use them.
template <class Drop>
void revokeSessions(Hub& hub, Peer& peer, Drop drop) {
  // The ids are gathered before anything is erased, because the connections are matched against
  // them after the session records are gone. Connections on the sessions that stay are left alone.
  Account& account = hub.account(peer);
  std::set<std::string> gone;
  for (const Session& session : account.sessions) {
    if (drop(session)) gone.insert(session.id);
  }
  std::erase_if(account.sessions, [&gone](const Session& session) { return gone.contains(session.id); });
  hub.changed();
  for (Peer* other : hub.peersOfUser(account.id)) {
    if (!gone.contains(other->sessionId)) continue;
    // Signed out first and told afterwards; the notice goes to the connection itself, not through
    // the user's signed-in connections.
    hub.signOut(*other);
    hub.send(*other, {{"type", "sessionRevoked"}, {"message", "Bu oturum başka bir cihazdan kapatıldı."}});
  }
}

// Removes the user from friendships, direct messages, rooms and other accounts' block lists, then
// erases the account. References to that account dangle afterwards, and userId must not refer to a
// string stored inside it, since it is read until the end.
void removeAccount(Hub& hub, const std::string& userId) {
  ServerState& state = hub.state();
  std::erase_if(state.friendships, [&](const Friendship& entry) { return entry.requester == userId || entry.addressee == userId; });
  std::erase_if(state.directMessages, [&](const DirectRecord& message) { return message.from == userId || message.to == userId; });
  for (auto it = state.rooms.begin(); it != state.rooms.end();) {
    Room& room = it->second;
    room.members.erase(userId);
    room.archivedBy.erase(userId);
    // An empty room is dropped before the owner is looked at, because begin() below needs at least
    // one member. erase returns the next room, so this path skips the increment.
    if (room.members.empty()) {
      it = state.rooms.erase(it);
      continue;
    }
    // An owner who leaves hands the room to the member who joined it first.
    if (room.ownerId == userId) {
      room.ownerId = room.members.begin()->first;
      room.members.begin()->second = "owner";
    }
    ++it;
  }
  // Other accounts may still have the user on their block lists; this clears those entries before
  // the account itself goes.
  for (auto& [id, account] : state.accounts) account.blocked.erase(userId);
  state.accounts.erase(userId);
  hub.changed();
}

}  // namespace

// The handlers run after this function has returned, so those that need the limits capture a copy,
// while the hub is captured by reference and must outlive them. The pending secrets are held by a
// shared pointer in the two set-up handlers.
void addAccountHandlers(Hub& hub, const ServerLimits& limits) {
  // Secrets of authenticator set-ups that were begun and not yet confirmed, by user.
  auto pendingSecrets = std::make_shared<std::map<std::string, std::string>>();

  // Sends the current version and the acknowledged one together, so a client can tell from the
  // difference whether the notice still has to be shown.
  hub.onSignedIn([&hub, limits](Peer& peer) {
    hub.send(peer, {{"type", "privacyNoticeStatus"},
                    {"version", limits.privacyNoticeVersion},
                    {"acknowledgedVersion", hub.account(peer).privacyNoticeAcknowledged}});
  });

  hub.on("listAccountSafety", Access::SignedIn, [&hub](Peer& peer, const json&) {
    hub.send(peer, {{"type", "accountSafety"}, {"communicationMuted", false}, {"warnings", json::array()}});
  });

  hub.on("listAccountSessions", Access::SignedIn, [&hub](Peer& peer, const json&) { hub.send(peer, sessionList(hub, peer)); });

  hub.on("revokeAccountSession", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    const std::string sessionId = readText(frame, {"sessionId"});
    // The asker's own session is excluded even when its id is given, so this request cannot sign
    // out the connection that made it.
    revokeSessions(hub, peer, [&](const Session& session) { return session.id == sessionId && session.id != peer.sessionId; });
    hub.send(peer, {{"type", "securityActionSuccess"}, {"action", "revokeSession"}, {"sessionId", sessionId},
                    {"message", "Oturum kapatıldı."}});
  });

  hub.on("revokeOtherSessions", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    revokeSessions(hub, peer, [&](const Session& session) { return session.id != peer.sessionId; });
    hub.send(peer, {{"type", "securityActionSuccess"}, {"action", "revokeOtherSessions"},
                    {"message", "Diğer oturumlar kapatıldı."}});
  });

  hub.on("getTwoFactorStatus", Access::SignedIn, [&hub](Peer& peer, const json&) {
    // There is no separate flag: two-factor sign-in counts as enabled exactly when a secret is
    // stored on the account.
    const bool enabled = !hub.account(peer).totpSecret.empty();
    hub.send(peer, {{"type", "twoFactorStatus"}, {"enabled", enabled}, {"method", enabled ? "authenticator" : "none"},
                    {"emailAvailable", false}, {"remainingRecoveryCodes", 0}});
  });

  hub.on("beginTwoFactorSetup", Access::SignedIn, [&hub, pendingSecrets](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    // The new secret is only parked here; the account keeps its present setting until a code
    // confirms it. Beginning again replaces the parked secret, so codes from the earlier one stop
    // being accepted for confirmation.
    const std::string secret = newTotpSecret();
    (*pendingSecrets)[peer.userId] = secret;
    hub.send(peer, {{"type", "twoFactorSetup"},
                    {"secret", secret},
                    {"uri", "otpauth://totp/QUATRIMA:" + hub.account(peer).username + "?secret=" + secret + "&issuer=QUATRIMA"}});
  });

  hub.on("confirmTwoFactorSetup", Access::SignedIn, [&hub, pendingSecrets](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    const auto pending = pendingSecrets->find(peer.userId);
    // The end check must come first, as the second test reads through the iterator. A wrong code
    // leaves the parked secret in place, so the user can try again without a new set-up.
    if (pending == pendingSecrets->end() ||
        !totpAccepts(pending->second, json_read::readTrimmedText(frame, {"code"}), unixNow())) {
      hub.error(peer, "invalid_two_factor_code", "Doğrulama kodu yanlış.");
      return;
    }
    // Copied to the account before the entry is erased, since erasing invalidates the iterator.
    hub.account(peer).totpSecret = pending->second;
    pendingSecrets->erase(pending);
    hub.changed();
    hub.send(peer, {{"type", "twoFactorEnabled"}, {"method", "authenticator"}, {"recoveryCodes", json::array()}});
  });

  hub.on("disableTwoFactor", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    Account& account = hub.account(peer);
    // The code is asked for only when a secret is stored. Without one the request clears nothing
    // and still answers that two-factor is disabled.
    if (!account.totpSecret.empty() && !totpAccepts(account.totpSecret, json_read::readTrimmedText(frame, {"code"}), unixNow())) {
      hub.error(peer, "invalid_two_factor_code", "Doğrulama kodu yanlış.");
      return;
    }
    account.totpSecret.clear();
    hub.changed();
    hub.send(peer, {{"type", "twoFactorDisabled"}});
  });

  // Always refused, in line with emailAvailable being false in the status answer.
  hub.on("requestTwoFactorAccountEmailCode", Access::SignedIn, [&hub](Peer& peer, const json&) {
    hub.error(peer, "smtp_unavailable", "Bu sunucu e-posta gönderemiyor; doğrulama uygulamasını kullanın.");
  });

  hub.on("updateProfile", Access::SignedIn, [&hub, limits](Peer& peer, const json& frame) {
    Account& account = hub.account(peer);
    // A field missing from the frame falls back to the stored value, so a client can send just
    // what it wants to change.
    const std::string displayName = json_read::readTrimmedText(frame, {"displayName"}, account.displayName);
    const std::string statusText = json_read::readTrimmedText(frame, {"statusText"}, account.statusText);
    const std::string avatarColor = readText(frame, {"avatarColor"}, account.avatarColor);
    const std::string nameColor = readText(frame, {"nameColor"}, account.nameColor);
    if (!fitsCharacters(displayName, kMaxDisplayName) || !fitsCharacters(statusText, kMaxStatusText) || !validColor(avatarColor) ||
        !validColor(nameColor)) {
      hub.error(peer, "invalid_profile", "Profil bilgileri geçersiz.");
      return;
    }
    // The picture is touched only if the frame carries one. An empty string passes both checks and
    // clears it. These checks run before any field is written, so a refused picture leaves the
    // whole profile as it was.
    if (const auto image = json_read::readOptionalText(frame, {"avatarImage"})) {
      if (!image->empty() && image->rfind("data:image/", 0) != 0) {
        hub.error(peer, "invalid_profile", "Profil görseli bir resim olmalı.");
        return;
      }
      if (dataUrlBytes(*image) > static_cast<std::size_t>(limits.profileGifMaxBytes)) {
        hub.error(peer, "avatar_too_large", "Profil görseli çok büyük.");
        return;
      }
      account.avatarImage = *image;
    }
    // A name that is blank after trimming becomes the username, so the display name is not left
    // empty.
    account.displayName = displayName.empty() ? account.username : displayName;
    account.statusText = statusText;
    account.avatarColor = avatarColor;
    account.nameColor = nameColor;
    const std::string presence = readText(frame, {"presenceStatus"}, account.presenceStatus);
    // Only "offline" is kept as such; any other value is stored as "online".
    account.presenceStatus = presence == "offline" ? "offline" : "online";
    // An absent field leaves the setting alone; without the presence test, a frame that omits it
    // would switch it off.
    if (json_read::firstPresent(frame, {"showLastSeen"})) account.showLastSeen = json_read::readTrueOnly(frame, {"showLastSeen"});
    hub.changed();
    hub.sendToUser(peer.userId, {{"type", "profileUpdated"}, {"user", hub.ownUser(account)}});
    announceProfile(hub, peer.userId);
  });

  hub.on("updateAccount", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame, "currentPassword")) return;
    Account& account = hub.account(peer);
    const std::string username = json_read::readTrimmedText(frame, {"username"}, account.username);
    static const std::regex pattern("^[a-zA-Z0-9_.]{3,24}$");
    const Account* holder = hub.state().accountByUsername(username);
    // Finding the account itself as holder is allowed, so a user can keep the name and change only
    // the password. A malformed name gets the same error as a taken one.
    if (!std::regex_match(username, pattern) || (holder != nullptr && holder->id != account.id)) {
      hub.error(peer, "username_taken", "Bu kullanıcı adı kullanılamıyor.");
      return;
    }
    const std::string newPassword = readText(frame, {"newPassword"});
    // Empty means the password stays. This is checked before the username is assigned, so a
    // refused password does not leave a half-made change.
    if (!newPassword.empty() && (newPassword.size() < 8 || newPassword.size() > 128)) {
      hub.error(peer, "weak_password", "Şifre en az 8, en fazla 128 karakter olmalı.");
      return;
    }
    account.username = username;
    if (!newPassword.empty()) account.passwordHash = hashPassword(newPassword);
    hub.changed();
    hub.sendToUser(peer.userId, {{"type", "accountUpdated"}, {"user", hub.ownUser(account)}, {"message", "Hesap güncellendi."}});
    announceProfile(hub, peer.userId);
  });

  // Registered for ordered frames because plain nlohmann json sorts object keys, which would lose
  // the order the client sent.
  hub.onOrdered("setNotificationPreferences", Access::SignedIn, [&hub](Peer& peer, const nlohmann::ordered_json& frame) {
    const auto settings = frame.find("settings");
    if (settings == frame.end() || !settings->is_object()) {
      hub.error(peer, "invalid_arguments", texts::kInvalidArguments);
      return;
    }
    // Stored as text, which keeps the key order; getNotificationPreferences parses it back with
    // the ordered parser.
    hub.account(peer).notificationSettings = settings->dump();
    hub.changed();
    hub.sendOrderedToUser(peer.userId, nlohmann::ordered_json{{"type", "notificationPreferences"}, {"settings", *settings}});
  });

  hub.on("getNotificationPreferences", Access::SignedIn, [&hub](Peer& peer, const json&) {
    // Sent as text so the rules keep their order.
    const std::optional<nlohmann::ordered_json> settings =
        json_read::parseDepthLimitedOrdered(hub.account(peer).notificationSettings);
    nlohmann::ordered_json frame = {{"type", "notificationPreferences"}};
    // Stored text that does not parse to an object is answered with an empty object, so the client
    // gets an object in either case.
    frame["settings"] = settings && settings->is_object() ? *settings : nlohmann::ordered_json::object();
    hub.sendOrdered(peer, frame);
  });

  hub.on("acknowledgePrivacyNotice", Access::SignedIn, [&hub, limits](Peer& peer, const json& frame) {
    const std::string version = readText(frame, {"version"});
    // Only the version now in force can be acknowledged; an older one is refused and the stored
    // acknowledgement stays.
    if (version != limits.privacyNoticeVersion) {
      hub.error(peer, "invalid_arguments", "Aydınlatma metninin bu sürümü geçerli değil.");
      return;
    }
    hub.account(peer).privacyNoticeAcknowledged = version;
    hub.changed();
    hub.send(peer, {{"type", "privacyNoticeStatus"}, {"version", version}, {"acknowledgedVersion", version}});
  });

  hub.on("deleteOwnAccount", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!passwordConfirmed(hub, peer, frame)) return;
    // Copied because the asking connection is signed out below, while the id is still needed for
    // the removal and the log line.
    const std::string userId = peer.userId;
    // Collected before the sign-outs, while the connections can still be found by user. The same
    // list, which includes the asking connection, is used again to send the notice after the
    // account is gone.
    const std::vector<Peer*> signedIn = hub.peersOfUser(userId);
    for (Peer* other : signedIn) hub.signOut(*other);
    removeAccount(hub, userId);
    for (Peer* other : signedIn) hub.send(*other, {{"type", "accountDeleted"}, {"message", "Hesabınız silindi."}});
    hub.print("- hesap silindi: " + userId);
  });
}

}  // namespace quatrima::devserver
