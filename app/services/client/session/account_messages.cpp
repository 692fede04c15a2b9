// The account, security and privacy messages of the server, as the session module handles
// them. Handlers change the state without notifying: the dispatcher notifies once per frame.
#include <algorithm>

#include "app/models/friend_info.h"
#include "app/models/json_read.h"
#include "app/models/quatrima_user.h"
#include "app/models/room_user.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/session/session_module.h"

namespace quatrima {
namespace {

using json_read::readText;
using json_read::readTrueOnly;

// One text serves sign-up, the two-factor sign-in and the two-factor settings, so a new wording
// shows in all three.
constexpr const char* kCodeSentDefault = "Doğrulama kodu e-posta adresinize gönderildi.";

// The server's own wording wins; the fallback stands in when the frame carries no "message".
std::string messageOr(const nlohmann::json& frame, const char* fallback) {
  return readText(frame, {"message"}, fallback);
}

// A missing key goes through asObject just as a null value does, so callers can parse the result
// without checking for absence first.
const nlohmann::json& objectAt(const nlohmann::json& frame, std::string_view key) {
  const nlohmann::json* value = json_read::firstPresent(frame, {key});
  return value != nullptr ? json_read::asObject(*value) : json_read::asObject(nlohmann::json());
}

}  // namespace

// For handlers that change nothing in the state but its status line. It does not notify, so a
// caller outside a frame handler would have to, as setPresence does after its own update.
void SessionModule::setStatus(std::string text) {
  QuatrimaStateChanges changes;
  changes.status = std::move(text);
  context_.update(changes);
}

// The handlers capture this, so the module must live as long as the dispatcher can call them.
void SessionModule::registerAccountHandlers(MessageDispatcher& dispatcher) {
  // Sign-up and password reset.
  dispatcher.on("registrationCodeSent", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, kCodeSentDefault);
    changes.registrationCodeRequested = true;
    context_.update(changes);
  });
  dispatcher.on("passwordResetRequested", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, "Bu e-posta kayıtlıysa sıfırlama kodu gönderildi.");
    changes.passwordResetRequested = true;
    // A new request takes back the completed flag, or a reset finished earlier would make this one
    // look done.
    changes.passwordResetCompleted = false;
    context_.update(changes);
  });
  dispatcher.on("passwordResetSuccess", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, "Şifreniz yenilendi. Giriş yapabilirsiniz.");
    // Requested stays true beside completed: the pair is true/false while the code is awaited and
    // true/true here.
    changes.passwordResetRequested = true;
    changes.passwordResetCompleted = true;
    context_.update(changes);
  });

  // Two-factor sign-in: the held password waits for the second step.
  dispatcher.on("twoFactorRequired", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, "İki aşamalı doğrulama kodunu girin.");
    // While this is set, onServerError keeps the held password even when an error answers the
    // sign-in. handleAuthSuccess takes the flag back.
    changes.twoFactorRequired = true;
    changes.twoFactorChallengeId = readText(frame, {"challengeId"});
    // twoFactorMethod is shared with the settings handlers below. A missing method means
    // "authenticator" here, but "none" in "twoFactorStatus".
    changes.twoFactorMethod = readText(frame, {"method"}, "authenticator");
    changes.twoFactorEmailAvailable = readTrueOnly(frame, {"emailAvailable"});
    changes.twoFactorEmailUnavailableReason = readText(frame, {"emailUnavailableReason"});
    changes.twoFactorMaskedEmail = readText(frame, {"maskedEmail"});
    // Without this, a second challenge would inherit the flag that "twoFactorEmailCodeSent" set
    // for an earlier one.
    changes.twoFactorEmailCodeSent = false;
    context_.update(changes);
  });
  dispatcher.on("twoFactorEmailCodeSent", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, kCodeSentDefault);
    changes.twoFactorEmailCodeSent = true;
    changes.twoFactorMaskedEmail = readText(frame, {"maskedEmail"});
    context_.update(changes);
  });

  // Two-factor settings of the signed-in account.
  dispatcher.on("twoFactorStatus", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.twoFactorEnabled = readTrueOnly(frame, {"enabled"});
    changes.twoFactorMethod = readText(frame, {"method"}, "none");
    changes.twoFactorAccountEmailAvailable = readTrueOnly(frame, {"emailAvailable"});
    // The settings keep their masked address apart from twoFactorMaskedEmail of the sign-in
    // challenge, so neither flow overwrites the other's.
    changes.twoFactorAccountMaskedEmail = readText(frame, {"maskedEmail"});
    // A count that is no number ends the frame (JsonTypeError).
    changes.twoFactorRemainingRecoveryCodes =
        json_read::readTruncatedWhole(frame, {"remainingRecoveryCodes"}).value_or(0);
    context_.update(changes);
  });
  dispatcher.on("twoFactorAccountEmailCodeSent", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, kCodeSentDefault);
    changes.twoFactorAccountMaskedEmail = readText(frame, {"maskedEmail"});
    changes.twoFactorAccountEmailCodePurpose = readText(frame, {"purpose"});
    context_.update(changes);
  });
  dispatcher.on("twoFactorSetup", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = "Authenticator uygulamanızla QR kodunu tarayın.";
    changes.twoFactorSetupSecret = readText(frame, {"secret"});
    changes.twoFactorSetupUri = readText(frame, {"uri"});
    // Recovery codes from an earlier activation go when a new setup begins. twoFactorEnabled is
    // left alone: starting a setup does not yet turn the second step on.
    changes.twoFactorRecoveryCodes = TextList{};
    context_.update(changes);
  });
  dispatcher.on("twoFactorEnabled", [this](const nlohmann::json& frame) {
    // The list is read in full before the state is touched, so a value that is no list throws and
    // leaves the state as it was. A missing list is no error: it gives an empty one, which
    // replaces the codes held before.
    std::vector<std::string> codes;
    if (const nlohmann::json* given = json_read::firstPresent(frame, {"recoveryCodes"})) {
      if (!given->is_array()) throw JsonTypeError("\"recoveryCodes\" is not a list");
      for (const nlohmann::json& code : *given) codes.push_back(json_read::textForm(code));
    }
    QuatrimaStateChanges changes;
    changes.status = "İki aşamalı doğrulama açıldı.";
    changes.twoFactorEnabled = true;
    changes.twoFactorMethod = readText(frame, {"method"}, "authenticator");
    changes.twoFactorRecoveryCodes = TextList(std::move(codes));
    // The secret and the URI from "twoFactorSetup" have served their purpose once the method is
    // on.
    changes.clearTwoFactorSetup = true;
    context_.update(changes);
  });
  dispatcher.on("twoFactorDisabled", [this](const nlohmann::json& frame) {
    QuatrimaStateChanges changes;
    changes.status = messageOr(frame, "İki aşamalı doğrulama kapatıldı.");
    changes.twoFactorEnabled = false;
    // The same "none" that "twoFactorStatus" falls back to, so both ways to the off state look
    // alike.
    changes.twoFactorMethod = "none";
    changes.twoFactorRemainingRecoveryCodes = 0;
    changes.twoFactorRecoveryCodes = TextList{};
    changes.clearTwoFactorSetup = true;
    context_.update(changes);
  });

  // Sessions.
  dispatcher.on("accountSessionList", [this](const nlohmann::json& frame) {
    // The frame brings the whole list, not an addition, hence the clear. The list is a member of
    // the module and not part of QuatrimaState, so there is no update call.
    accountSessions_.clear();
    for (const nlohmann::json& session : json_read::objectsOf(frame.value("sessions", nlohmann::json()))) {
      accountSessions_.push_back(AccountSessionInfo::fromJson(session));
    }
  });
  dispatcher.on("securityActionSuccess", [this](const nlohmann::json& frame) { handleSecurityActionSuccess(frame); });

  // Account and profile.
  dispatcher.on("accountUpdated", [this](const nlohmann::json& frame) {
    handleAccountUpdated(frame, messageOr(frame, "Hesap güncellendi."));
  });
  // Shares the handler of "accountUpdated" but with a fixed text: a "message" in this frame is not
  // read.
  dispatcher.on("profileUpdated", [this](const nlohmann::json& frame) { handleAccountUpdated(frame, "Profil güncellendi."); });
  dispatcher.on("profileChanged", [this](const nlohmann::json& frame) { handleProfileChanged(frame); });
  dispatcher.on("reportSubmitted", [this](const nlohmann::json& frame) {
    setStatus(messageOr(frame, "Rapor admin paneline iletildi."));
    // Reports are matched by order alone: with serials 4 and 5 waiting, this completes 4. With
    // none waiting, only the status changes.
    answerOldestReport();
  });

  // Restrictions and warnings.
  dispatcher.on("accountSafety", [this](const nlohmann::json& frame) { handleAccountSafety(frame); });
  dispatcher.on("accountMuted", [this](const nlohmann::json& frame) { handleAccountMuted(frame); });
  dispatcher.on("accountWarning", [this](const nlohmann::json& frame) { handleAccountWarning(frame); });

  // Privacy notice.
  dispatcher.on("privacyNoticeStatus", [this](const nlohmann::json& frame) {
    privacyNoticeVersion_ = readText(frame, {"version"});
    privacyNoticeAcknowledgedVersion_ = readText(frame, {"acknowledgedVersion"});
    // From here on privacyNoticePending can return true for a signed-in user; handleWelcome takes
    // the flag back on the next connection.
    privacyNoticeStatusKnown_ = true;
  });
}

void SessionModule::handleSecurityActionSuccess(const nlohmann::json& frame) {
  // The local list is trimmed at once, and the request at the end asks for the server's own list
  // to replace it. An action other than the two below trims nothing, but the status and the
  // request still follow.
  const std::string action = readText(frame, {"action"});
  if (action == "revokeSession") {
    const std::string sessionId = readText(frame, {"sessionId"});
    std::erase_if(accountSessions_, [&](const AccountSessionInfo& session) { return session.id == sessionId; });
  } else if (action == "revokeOtherSessions") {
    std::erase_if(accountSessions_, [](const AccountSessionInfo& session) { return !session.current; });
  }
  setStatus(messageOr(frame, "Güvenlik işlemi tamamlandı."));
  requestAccountSessions();
}

void SessionModule::handleAccountUpdated(const nlohmann::json& frame, const std::string& status) {
  const nlohmann::json& user = objectAt(frame, "user");
  // The return value is not used here: the user is built from the frame's own object, while
  // handleProfileChanged works on what this call returns.
  context_.profiles().withCachedProfile(user);
  const QuatrimaUser updated = QuatrimaUser::fromJson(user);
  QuatrimaStateChanges changes;
  changes.user = updated;
  // The setting is held twice, in the user and as a field of its own, so both must be written
  // together; setPresence does the same.
  changes.showLastSeen = updated.showLastSeen;
  changes.status = status;
  context_.update(changes);
}

void SessionModule::handleProfileChanged(const nlohmann::json& frame) {
  const nlohmann::json profile = context_.profiles().withCachedProfile(objectAt(frame, "user"));
  const std::string id = readText(profile, {"userId"});
  const QuatrimaState& state = context_.state();

  // The profile replaces what the user shows; the voice, room and friendship facts of each
  // entry stay as they were.
  std::vector<RoomUser> users = state.users().toVector();
  // This works on a copy, and the state gets both lists in the single update at the end. The loop
  // does not stop at the first match, so further entries with the same user id change too.
  for (RoomUser& entry : users) {
    if (entry.userId != id) continue;
    // Starts from the profile and puts the entry's own facts back. A field not named below takes
    // what fromJson made of the profile, so a new voice or room field of RoomUser must be added
    // here, or a mere change of name would reset it.
    RoomUser changed = RoomUser::fromJson(profile);
    changed.id = entry.id;
    changed.userId = entry.userId;
    changed.channelId = entry.channelId;
    changed.voiceStartedAt = entry.voiceStartedAt;
    changed.muted = entry.muted;
    changed.pttIdle = entry.pttIdle;
    changed.deafened = entry.deafened;
    changed.speaking = entry.speaking;
    changed.role = entry.role;
    changed.online = entry.online;
    changed.lastSeenAt = entry.lastSeenAt;
    entry = std::move(changed);
  }
  std::vector<FriendInfo> friends = state.friends().toVector();
  for (FriendInfo& entry : friends) {
    if (entry.userId != id) continue;
    // Same scheme as for the room users: without the lines below, a profile change would overwrite
    // the friendship status and the request directions.
    FriendInfo changed = FriendInfo::fromJson(profile);
    changed.userId = entry.userId;
    changed.status = entry.status;
    changed.online = entry.online;
    changed.lastSeenAt = entry.lastSeenAt;
    changed.incoming = entry.incoming;
    changed.outgoing = entry.outgoing;
    entry = std::move(changed);
  }
  QuatrimaStateChanges changes;
  changes.users = RoomUserList(std::move(users));
  changes.friends = FriendInfoList(std::move(friends));
  context_.update(changes);
}

// Reads communicationMutedReason_, so both callers store the reason first. With the reason "spam"
// the status reads "İletişim yetkiniz kısıtlandı: spam"; with an empty one it ends without the
// colon.
void SessionModule::restrictCommunication() {
  QuatrimaStateChanges changes;
  changes.muted = true;
  changes.status = communicationMutedReason_.empty() ? "İletişim yetkiniz kısıtlandı."
                                                      : "İletişim yetkiniz kısıtlandı: " + communicationMutedReason_;
  context_.update(changes);
  // The callback may be unset. It runs after the update, when the state already says muted.
  if (muteLocalMicrophone_) muteLocalMicrophone_();
}

void SessionModule::handleAccountSafety(const nlohmann::json& frame) {
  // The frame is a full snapshot: flag, end, reason and warnings are all replaced, whereas
  // "accountMuted" leaves the warnings alone.
  communicationMuted_ = readTrueOnly(frame, {"communicationMuted"});
  communicationMutedUntil_ = json_read::readDate(frame, {"mutedUntil"});
  communicationMutedReason_ = readText(frame, {"mutedReason"});
  accountWarnings_.clear();
  for (const nlohmann::json& warning : json_read::objectsOf(frame.value("warnings", nlohmann::json()))) {
    accountWarnings_.push_back(AccountWarningInfo::fromJson(warning));
  }
  // Already muted: the fields change, the status line and the microphone stay.
  if (communicationMuted_ && !context_.state().muted()) restrictCommunication();
}

void SessionModule::handleAccountMuted(const nlohmann::json& frame) {
  // The frame's arrival is itself the restriction, so no flag is read. There is no check for an
  // earlier mute either: a second frame with a new reason writes the status and mutes the
  // microphone again.
  communicationMuted_ = true;
  communicationMutedUntil_ = json_read::readDate(frame, {"endsAt"});
  communicationMutedReason_ = readText(frame, {"reason"});
  restrictCommunication();
}

void SessionModule::handleAccountWarning(const nlohmann::json& frame) {
  const AccountWarningInfo warning = AccountWarningInfo::fromJson(objectAt(frame, "warning"));
  // The notification title stays in plain letters; the status line is written properly.
  if (alerts_) alerts_->showDesktopNotification("Yonetici uyarisi", warning.reason);
  // The latest warning goes to the front. The next "accountSafety" clears this list and fills it
  // from its own frame.
  accountWarnings_.insert(accountWarnings_.begin(), warning);
  setStatus("Yönetici uyarısı: " + warning.reason);
}

}  // namespace quatrima
