// The account commands of the session module: sign-in, registration, password reset,
// two-factor, sessions, the account and profile, presence, deletion and sign-out. Each builds
// one message with its keys in the order the server documents, "type" first.
#include <chrono>

#include "app/models/text_units.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/session/session_module.h"

namespace quatrima {
namespace {

// The terms the sign-in and registration screens show; the server records which were accepted.
constexpr const char* kTermsVersion = "2026-08-05";
// How long deleteOwnAccount waits for an answer before its caller gets the time-out text. Running
// out of time only ends the wait; it does not withdraw the request.
constexpr std::chrono::seconds kAccountDeletionLimit{20};
// The status line shown whenever registration, a password reset or a two-factor sign-in is dropped
// and the user is back at the start.
constexpr const char* kSignInReady = "Giriş yapabilirsiniz.";

// ordered_json keeps keys in the order they are added, where plain nlohmann::json sorts them.
// Starting each message here is what puts "type" first, so the callers' assignment order is part
// of the format.
nlohmann::ordered_json message(const char* type) {
  nlohmann::ordered_json result;
  result["type"] = type;
  return result;
}

// Two-factor codes go through this. Passwords do not, since a space at either end can be part of
// one.
std::string trimmed(const std::string& text) { return std::string(trimWhitespace(text)); }

// "updateProfile" with the look every profile change sends first, in the server's order; the
// caller adds the rest.
template <class Profile>
nlohmann::ordered_json profileUpdate(const Profile& profile) {
  // Works for any type with these four fields: updateProfile passes the edited profile,
  // setPresence the signed-in user.
  nlohmann::ordered_json request = message("updateProfile");
  request["displayName"] = profile.displayName;
  request["statusText"] = profile.statusText;
  request["avatarColor"] = profile.avatarColor;
  request["nameColor"] = profile.nameColor;
  return request;
}

}  // namespace

// ---- Sign-in and registration ------------------------------------------------------------------

void SessionModule::login(const std::string& username, const std::string& password) {
  if (forceUpdateRequired_) {
    // An outdated client may not sign in; the held password stays as it was.
    context_.setStatusMessage(requiredUpdateMessage_);
    return;
  }
  // Held before the message goes out, so it is in place when the answer arrives.
  // cancelTwoFactorLogin forgets it again.
  if (signInPassword_) signInPassword_->hold(password);
  nlohmann::ordered_json login = message("login");
  login["username"] = username;
  login["password"] = password;
  // Fixed values, not taken from the caller, so the screen must have the user's agreement to this
  // version of the terms before it calls login.
  login["termsAccepted"] = true;
  login["termsVersion"] = kTermsVersion;
  login["deviceInfo"] = context_.deviceInfo();
  login["deviceId"] = context_.deviceId();
  login["appVersion"] = currentAppVersion();
  login["platform"] = currentClientPlatform();
  // Raised before the send, so whatever reads the flag from then on already sees a sign-in under
  // way. cancelTwoFactorLogin lowers it.
  signInPending_ = true;
  context_.sendOrdered(login);
}

void SessionModule::registerAccount(const std::string& username, const std::string& email,
                                    const std::string& password, const std::string& verificationCode,
                                    const std::string& birthDate, const std::string& privacyNoticeVersion) {
  if (signInPassword_) signInPassword_->hold(password);
  nlohmann::ordered_json registration = message("register");
  registration["username"] = username;
  registration["email"] = email;
  registration["password"] = password;
  registration["verificationCode"] = verificationCode;
  registration["termsAccepted"] = true;
  registration["termsVersion"] = kTermsVersion;
  // Fixed like the terms, so the caller must have shown the notice. Its version comes from the
  // caller, unlike the version of the terms.
  registration["privacyNoticeRead"] = true;
  registration["privacyNoticeVersion"] = privacyNoticeVersion;
  registration["birthDate"] = birthDate;
  registration["deviceInfo"] = context_.deviceInfo();
  registration["deviceId"] = context_.deviceId();
  registration["appVersion"] = currentAppVersion();
  registration["platform"] = currentClientPlatform();
  // A registration counts as a sign-in under way too, and the flag goes up before the send as in
  // login.
  signInPending_ = true;
  context_.sendOrdered(registration);
}

void SessionModule::requestRegistrationCode(const std::string& username, const std::string& email) {
  context_.setStatusMessage("Doğrulama kodu gönderiliyor…");
  nlohmann::ordered_json request = message("requestRegistrationCode");
  request["username"] = username;
  request["email"] = email;
  request["termsAccepted"] = true;
  request["termsVersion"] = kTermsVersion;
  request["deviceInfo"] = context_.deviceInfo();
  request["appVersion"] = currentAppVersion();
  request["platform"] = currentClientPlatform();
  context_.sendOrdered(request);
}

// Only resets local state; nothing is sent to the server.
void SessionModule::clearRegistrationVerification() {
  QuatrimaStateChanges changes;
  changes.status = kSignInReady;
  changes.registrationCodeRequested = false;
  context_.update(changes);
  context_.notify();
}

void SessionModule::requestPasswordReset(const std::string& email) {
  QuatrimaStateChanges changes;
  changes.status = "Sıfırlama kodu isteniyor…";
  // Both flags are lowered before the request goes out, so the result of an earlier reset is not
  // taken for the answer to this one.
  changes.passwordResetRequested = false;
  changes.passwordResetCompleted = false;
  context_.update(changes);
  context_.notify();
  nlohmann::ordered_json request = message("requestPasswordReset");
  request["email"] = email;
  context_.sendOrdered(request);
}

void SessionModule::confirmPasswordReset(const std::string& email, const std::string& newPassword,
                                         const std::string& resetCode) {
  QuatrimaStateChanges changes;
  changes.status = "Sıfırlama kodu doğrulanıyor…";
  // Only the completed flag is lowered. The requested flag stays, because the user is still at the
  // step of entering the code.
  changes.passwordResetCompleted = false;
  context_.update(changes);
  context_.notify();
  nlohmann::ordered_json request = message("confirmPasswordReset");
  request["email"] = email;
  request["resetCode"] = resetCode;
  request["newPassword"] = newPassword;
  context_.sendOrdered(request);
}

void SessionModule::clearPasswordResetState() {
  QuatrimaStateChanges changes;
  changes.status = kSignInReady;
  changes.passwordResetRequested = false;
  changes.passwordResetCompleted = false;
  context_.update(changes);
  context_.notify();
}

// ---- Two-factor --------------------------------------------------------------------------------

void SessionModule::cancelTwoFactorLogin() {
  // The password was held for the sign-in now being given up, so it goes first, together with the
  // pending flag.
  if (signInPassword_) signInPassword_->forget();
  signInPending_ = false;
  QuatrimaStateChanges changes;
  changes.status = kSignInReady;
  changes.twoFactorRequired = false;
  // Once the challenge is gone, requestTwoFactorEmailCode and confirmTwoFactorLogin return without
  // sending anything.
  changes.clearTwoFactorChallenge = true;
  context_.update(changes);
  context_.notify();
}

void SessionModule::requestTwoFactorEmailCode() {
  const std::optional<std::string>& challenge = context_.state().twoFactorChallengeId();
  if (!challenge || challenge->empty()) return;
  // Copied because setting the status message changes the state that the reference leads into.
  const std::string challengeId = *challenge;
  context_.setStatusMessage("E-posta kodu gönderiliyor…");
  nlohmann::ordered_json request = message("requestTwoFactorEmailCode");
  request["challengeId"] = challengeId;
  context_.sendOrdered(request);
}

void SessionModule::confirmTwoFactorLogin(const std::string& code) {
  const std::optional<std::string>& challenge = context_.state().twoFactorChallengeId();
  const std::string typed = trimmed(code);
  // Stops a confirmation that cannot succeed: no challenge, or a code of nothing but spaces. A
  // typed " 123456 " goes out as "123456".
  if (!challenge || typed.empty()) return;
  nlohmann::ordered_json request = message("confirmTwoFactorLogin");
  request["challengeId"] = *challenge;
  request["code"] = typed;
  context_.sendOrdered(request);
}

void SessionModule::requestTwoFactorStatus() { context_.sendOrdered(message("getTwoFactorStatus")); }

void SessionModule::requestTwoFactorAccountEmailCode(const std::string& password, const std::string& purpose) {
  nlohmann::ordered_json request = message("requestTwoFactorAccountEmailCode");
  request["password"] = password;
  request["purpose"] = purpose;
  context_.sendOrdered(request);
}

void SessionModule::beginTwoFactorSetup(const std::string& password) {
  nlohmann::ordered_json request = message("beginTwoFactorSetup");
  request["password"] = password;
  context_.sendOrdered(request);
}

void SessionModule::confirmTwoFactorSetup(const std::string& password, const std::string& code) {
  nlohmann::ordered_json request = message("confirmTwoFactorSetup");
  request["password"] = password;
  // A blank code is not stopped here as it is at sign-in; it goes out empty and the server answers
  // it. The same holds for enabling by e-mail and for disabling.
  request["code"] = trimmed(code);
  context_.sendOrdered(request);
}

void SessionModule::enableEmailTwoFactor(const std::string& password, const std::string& code) {
  nlohmann::ordered_json request = message("enableEmailTwoFactor");
  request["password"] = password;
  request["code"] = trimmed(code);
  context_.sendOrdered(request);
}

void SessionModule::disableTwoFactor(const std::string& password, const std::string& code) {
  nlohmann::ordered_json request = message("disableTwoFactor");
  request["password"] = password;
  request["code"] = trimmed(code);
  context_.sendOrdered(request);
}

// Drops the setup data and the recovery codes together. clearTwoFactorRecoveryCodes drops only the
// codes and leaves the setup data in place.
void SessionModule::clearTwoFactorSetup() {
  QuatrimaStateChanges changes;
  changes.clearTwoFactorSetup = true;
  changes.twoFactorRecoveryCodes = TextList{};
  context_.update(changes);
  context_.notify();
}

void SessionModule::clearTwoFactorRecoveryCodes() {
  QuatrimaStateChanges changes;
  changes.twoFactorRecoveryCodes = TextList{};
  context_.update(changes);
  context_.notify();
}

// ---- Sessions and safety -----------------------------------------------------------------------

void SessionModule::requestAccountSessions() { context_.sendOrdered(message("listAccountSessions")); }

void SessionModule::revokeAccountSession(const std::string& sessionId, const std::string& password) {
  nlohmann::ordered_json request = message("revokeAccountSession");
  request["sessionId"] = sessionId;
  request["password"] = password;
  context_.sendOrdered(request);
}

void SessionModule::revokeOtherSessions(const std::string& password) {
  nlohmann::ordered_json request = message("revokeOtherSessions");
  request["password"] = password;
  context_.sendOrdered(request);
}

void SessionModule::requestAccountSafety() { context_.sendOrdered(message("listAccountSafety")); }

// Clears the module's own fields directly, without a state update or a notification, so a caller
// whose screens show them has to notify.
void SessionModule::resetAccountSafety() {
  communicationMuted_ = false;
  communicationMutedUntil_.reset();
  communicationMutedReason_.clear();
  accountWarnings_.clear();
  accountSessions_.clear();
}

// ---- Account, profile and presence -------------------------------------------------------------

void SessionModule::updateAccount(const std::string& currentPassword, const std::string& username,
                                  const std::optional<std::string>& newPassword) {
  nlohmann::ordered_json request = message("updateAccount");
  request["username"] = username;
  request["currentPassword"] = currentPassword;
  // An empty new password counts as none, so a form field left blank does not go out as a password
  // change.
  if (newPassword && !newPassword->empty()) request["newPassword"] = *newPassword;
  context_.sendOrdered(request);
}

void SessionModule::updateProfile(const ProfileUpdate& profile) {
  nlohmann::ordered_json request = profileUpdate(profile);
  request["presenceStatus"] = profile.presenceStatus;
  request["showLastSeen"] = profile.showLastSeen;
  // The picture is part of every full profile update, so the caller has to fill it in even when
  // only another field changed.
  request["avatarImage"] = profile.avatarImage;
  context_.sendOrdered(request);
}

void SessionModule::setPresence(const std::string& presence, bool showLastSeen) {
  // A copy, because the update below replaces the user in the state while the request still needs
  // the name, status text and colours.
  const std::optional<QuatrimaUser> before = context_.state().user();
  if (!before) return;
  QuatrimaStateChanges changes;
  // The setting is held both in the state and in the user, and both are changed in one update so
  // that they agree. Screens show the choice before the server has answered.
  changes.showLastSeen = showLastSeen;
  changes.user = before->copyWith(showLastSeen, presence);
  context_.update(changes);
  context_.notify();
  // The avatar image is left out: a presence change must not re-upload the picture.
  nlohmann::ordered_json request = profileUpdate(*before);
  request["showLastSeen"] = showLastSeen;
  request["presenceStatus"] = presence;
  context_.sendOrdered(request);
  if (appActivities_ != nullptr) appActivities_->pruneStaleAppActivities();
}

// The outcomes made here, signed out and timed out, are texts for the user. Otherwise the future
// gives whatever the waiter is completed with.
qtk::Future<std::optional<std::string>> SessionModule::deleteOwnAccount(const std::string& password) {
  if (!context_.state().user()) {
    return qtk::Future<std::optional<std::string>>::ready(std::string("Oturum açık değil."));
  }
  // One deletion at a time: a second call shares the pending outcome and sends nothing.
  if (accountDeletion_ && !accountDeletion_->isCompleted() && accountDeletionOutcome_) {
    return *accountDeletionOutcome_;
  }
  qtk::Completer<std::optional<std::string>> waiter;
  // Stored before the message is sent, so an answer finds the waiter whose future is awaited
  // below.
  accountDeletion_ = waiter;
  // Numbers this deletion so that a time-out can tell whether it is still the latest. If wait 1
  // runs out when the serial is already 2, it leaves the newer waiter alone.
  const std::uint64_t serial = ++accountDeletionSerial_;
  nlohmann::ordered_json request = message("deleteOwnAccount");
  request["password"] = password;
  // A failed send is not answered either: the time-out tells the caller.
  context_.sendOrdered(request);
  accountDeletionOutcome_ = awaitAccountDeletion(waiter.future(), serial);
  return *accountDeletionOutcome_;
}

// Both arguments are taken by value, because a coroutine keeps running after its caller has
// returned and references could be left dangling.
qtk::Future<std::optional<std::string>> SessionModule::awaitAccountDeletion(
    qtk::Future<std::optional<std::string>> answer, std::uint64_t serial) {
  // Taken before the wait, as the client may be disposed of by the time it ends. The token is
  // checked before any member is touched.
  const ClientLifeToken life = context_.life();
  const qtk::Future<std::optional<std::string>> limited =
      qtk::withTimeout(answer, std::chrono::duration_cast<qtk::Duration>(kAccountDeletionLimit));
  std::optional<std::string> outcome;
  // Only the time-out becomes a text. An answer in time is returned unchanged, and other
  // exceptions are not caught here.
  try {
    outcome = co_await limited;
  } catch (const qtk::TimeoutError&) {
    // The waiter is forgotten only if it is still this call's; a later deletion keeps its own.
    if (!life->disposed && accountDeletionSerial_ == serial) {
      accountDeletion_.reset();
      accountDeletionOutcome_.reset();
    }
    outcome = "Sunucudan yanıt alınamadı. Bağlantını kontrol edip tekrar dene.";
  }
  co_return outcome;
}

// Only sends the request with the session's token; the signed-in state is not changed here.
void SessionModule::logout() {
  nlohmann::ordered_json request = message("logout");
  request["token"] = context_.sessionToken();
  context_.sendOrdered(request);
}

void SessionModule::acknowledgePrivacyNotice(const std::string& version) {
  if (!context_.state().user() || version.empty()) return;
  // Kept in the module rather than the state, so no update is needed, but the screens must be
  // notified explicitly. They can read the new version without waiting for the server.
  privacyNoticeAcknowledgedVersion_ = version;
  nlohmann::ordered_json request = message("acknowledgePrivacyNotice");
  request["version"] = version;
  context_.sendOrdered(request);
  context_.notify();
}

}  // namespace quatrima
