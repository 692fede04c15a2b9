/*
 * Turns the server's connection, sign-in, update, error and session-end frames into changes of the
 * client state. Handlers parse a frame into a typed message first and then act on it. A welcome
 * resets what belongs to one connection, applies the update policy and, if a token is held and no
 * update is forced, sends "resume"; a successful sign-in stores token and user before it is
 * announced, and onSignedIn then requests the account data. Every end of a session goes through
 * endSession, which tells the context before it resets the state. signInPending_ and
 * forceUpdateRequired_ carry decisions from one frame to later ones.
 */
#include "app/services/client/session/session_module.h"

#include <algorithm>
#include <array>

#include "app/models/quatrima_user.h"
#include "app/services/client/core/client_platform.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/diagnostics/remote_reports.h"

namespace quatrima {
namespace {

// Codes a waiting account deletion ends with.
constexpr std::array<std::string_view, 3> kAccountDeletionCodes = {"invalid_password", "protected_account",
                                                                   "rate_limited"};

// Sends crash and start-up reports over the connection, but only while it is signed in and
// connected; otherwise the report stays queued for a later attempt.
class ClientReportSender final : public ReportSender {
 public:
  explicit ClientReportSender(ClientContext& context) : life_(context.life()), context_(&context) {}

  void sendReport(const nlohmann::ordered_json& message) override {
    // This check has to come first: context_ is a plain pointer and may be used only while the
    // life token says the client is not disposed.
    if (life_->disposed) return;
    if (!context_->state().user().has_value() || !context_->state().connected()) return;
    context_->sendOrdered(message);
  }

 private:
  ClientLifeToken life_;
  ClientContext* context_;
};

}  // namespace

void SessionModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("welcome", [this](const nlohmann::json& frame) { handleWelcome(WelcomeMessage::fromJson(frame)); });
  dispatcher.on("authSuccess",
                [this](const nlohmann::json& frame) { handleAuthSuccess(AuthSuccessMessage::fromJson(frame)); });
  dispatcher.on("updatePolicyChanged", [this](const nlohmann::json& frame) {
    handleUpdatePolicy(UpdatePolicyMessage::fromJson(frame), false);
  });
  // The true flag forces the update even where the version comparison in applyUpdatePolicy would
  // not.
  dispatcher.on("updateRequired", [this](const nlohmann::json& frame) {
    handleUpdatePolicy(UpdatePolicyMessage::fromJson(frame), true);
  });
  dispatcher.on("clientReportAccepted", [this](const nlohmann::json& frame) {
    context_.remoteReports().acknowledge(ReportAcceptedMessage::fromJson(frame).reportKey);
  });
  dispatcher.on("error", [this](const nlohmann::json& frame) { handleError(ServerErrorMessage::fromJson(frame)); });
  // No message is parsed, as endSession does not read one for this reason.
  dispatcher.on("loggedOut", [this](const nlohmann::json&) { endSession(SessionEndReason::loggedOut, {}); });
  dispatcher.on("sessionRevoked", [this](const nlohmann::json& frame) {
    endSession(SessionEndReason::revoked, SessionEndedMessage::fromJson(frame));
  });
  dispatcher.on("accountDeleted", [this](const nlohmann::json& frame) {
    endSession(SessionEndReason::accountDeleted, SessionEndedMessage::fromJson(frame));
  });
  dispatcher.on("accountBanned", [this](const nlohmann::json& frame) {
    endSession(SessionEndReason::banned, SessionEndedMessage::fromJson(frame));
  });

  registerAccountHandlers(dispatcher);
}

// False until "privacyNoticeStatus" has arrived. With version "3" and acknowledged "2" the notice
// is pending; with "3" and "3", or with an empty version, it is not.
bool SessionModule::privacyNoticePending() const {
  return context_.state().user().has_value() && privacyNoticeStatusKnown_ && !privacyNoticeVersion_.empty() &&
         privacyNoticeAcknowledgedVersion_ != privacyNoticeVersion_;
}

// ---- Welcome and sign-in ---------------------------------------------------------------------------

void SessionModule::handleWelcome(const WelcomeMessage& welcome) {
  serverVersion_ = welcome.serverVersion;
  privacyNoticeVersion_ = welcome.privacyNoticeVersion;
  // The welcome brings the notice version but not the acknowledged one. Without this reset the new
  // version would be compared with an acknowledgement from the previous connection.
  privacyNoticeStatusKnown_ = false;
  // Every module starts this connection afresh: capabilities, caches, waits.
  context_.announceWelcome(welcome);
  // Must run before the resume check below, which reads the forceUpdateRequired_ it computes.
  applyUpdatePolicy(welcome.updatePolicy);

  context_.record("connection", "Sunucu bağlantısı kuruldu.");

  QuatrimaStateChanges changes;
  changes.connected = true;
  changes.status = "Giriş yapabilirsiniz.";
  changes.clientId = welcome.clientId;
  changes.iceServers = JsonList(welcome.iceServers);
  context_.update(changes);

  if (!context_.sessionToken().empty() && !forceUpdateRequired_) {
    // The token already names the session; the description only refreshes what the session
    // list shows. The device id goes with "login" and "register" alone.
    nlohmann::ordered_json resume;
    resume["type"] = "resume";
    resume["token"] = context_.sessionToken();
    resume["deviceInfo"] = context_.deviceInfo();
    resume["appVersion"] = currentAppVersion();
    const std::string platform = currentClientPlatform();
    if (!platform.empty()) resume["platform"] = platform;
    context_.sendOrdered(resume);
  }
}

void SessionModule::handleAuthSuccess(const AuthSuccessMessage& auth) {
  context_.record("authentication", "Kullanıcı oturumu doğrulandı.");
  // From here a later error no longer counts as the answer to the sign-in in onServerError.
  signInPending_ = false;
  // An answer without a token leaves the stored one in place.
  if (!auth.token.empty()) context_.setSessionToken(auth.token, auth.userId);
  context_.profiles().withCachedProfile(auth.user);

  const QuatrimaUser signedIn = QuatrimaUser::fromJson(auth.user);
  QuatrimaStateChanges changes;
  changes.status = "Giriş başarılı.";
  changes.user = signedIn;
  changes.showLastSeen = signedIn.showLastSeen;
  if (auth.recoveryCode) changes.recoveryCode = *auth.recoveryCode;
  changes.registrationCodeRequested = false;
  changes.twoFactorRequired = false;
  changes.clearTwoFactorChallenge = true;
  context_.update(changes);

  // Comes after the update because the report sender that onSignedIn attaches drops out of
  // sendReport while the state has no user.
  context_.announceSignedIn(SignedIn{auth.userId});
}

void SessionModule::onSignedIn(const SignedIn&) {
  requestAccountSafety();
  requestAccountSessions();
  requestTwoFactorStatus();
  if (context_.capabilities().adminOperations) {
    context_.send({{"type", "clientOperationsReady"}});
    context_.remoteReports().attach(std::make_shared<ClientReportSender>(context_));
  }
}

// ---- Update policy ---------------------------------------------------------------------------------

void SessionModule::handleUpdatePolicy(const UpdatePolicyMessage& message, bool updateRequired) {
  // The policy goes first: it overwrites both forceUpdateRequired_ and requiredUpdateMessage_, so
  // the reverse order would lose what the lines below set.
  applyUpdatePolicy(message.policy);
  if (updateRequired) {
    forceUpdateRequired_ = true;
    if (!message.message.empty()) requiredUpdateMessage_ = message.message;
  }
  QuatrimaStateChanges changes;
  changes.status = requiredUpdateMessage_;
  context_.update(changes);
}

void SessionModule::applyUpdatePolicy(const UpdatePolicy& policy) {
  updatePolicy_ = policy;
  updatePolicyReceived_ = true;
  // Counts up even when the new policy equals the old one, so a repeated policy can still be told
  // apart.
  ++updatePolicySerial_;
  // With minimum "2.4.0", version "2.3.9" compares below zero and is forced, while "2.4.0" itself
  // gives 0 and is not. An empty minimum never forces here.
  forceUpdateRequired_ = policy.forceUpdate && !policy.minimumVersion.empty() &&
                         compareDottedVersions(currentAppVersion(), policy.minimumVersion) < 0;
  requiredUpdateMessage_ = policy.message;
  // The text with the minimum version is built only for a forced update; otherwise an empty
  // message stays empty.
  if (requiredUpdateMessage_.empty() && forceUpdateRequired_) {
    requiredUpdateMessage_ =
        "Devam etmek için QUATRIMA " + policy.minimumVersion + " veya daha yeni bir sürüme güncellemelisiniz.";
  }
}

// ---- Errors ----------------------------------------------------------------------------------------

void SessionModule::handleError(const ServerErrorMessage& error) {
  // The modules act on the code first (a queued message rejected, a waiter ended, an archive
  // refusal that replaces the text, a sound-stage transfer that shows it itself).
  const ServerErrorOutcome outcome = context_.announceServerError(error, error.messageOr("Hata"));
  // A module that has already shown the error sets shown, and the status line then stays as it is.
  // The text comes from the outcome, since a module may have replaced it.
  if (!outcome.shown) {
    QuatrimaStateChanges changes;
    changes.status = outcome.text;
    context_.update(changes);
  }
  // Follows the status update on purpose: the expired branch of endSession sets no status, so the
  // error text stays visible after the user is cleared.
  if (error.code == "session_expired" || error.code == "terms_acceptance_required") {
    endSession(SessionEndReason::expired, {});
  }
}

void SessionModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) {
  // Only the error that answers the sign-in forgets the password: a stray one (a rejected chat
  // message, a profile-link lookup) must not make the keyring backup unreadable after the
  // sign-in succeeds. During a two-factor sign-in it waits for the second step.
  const bool answersSignIn = signInPending_ && !error.clientMessageId && error.source.empty();
  if (answersSignIn && !context_.state().twoFactorRequired()) {
    signInPending_ = false;
    if (signInPassword_) signInPassword_->forget();
  }

  const bool deletionRefused =
      std::find(kAccountDeletionCodes.begin(), kAccountDeletionCodes.end(), error.code) != kAccountDeletionCodes.end();
  if (accountDeletion_ && !accountDeletion_->isCompleted() && deletionRefused) {
    // The waiter is moved out and the member emptied before it completes, so accountDeletion_ is
    // already free when the answer is delivered. A text means refusal; onSessionEnded completes
    // with nullopt when the account is gone.
    auto waiter = std::move(*accountDeletion_);
    accountDeletion_.reset();
    waiter.complete(outcome.text);
  }
}

// ---- Session ends ----------------------------------------------------------------------------------

void SessionModule::endSession(SessionEndReason reason, const SessionEndedMessage& message) {
  // Runs while the old state is still in place; the branches below replace or clear it afterwards.
  context_.endSession(reason);
  switch (reason) {
    case SessionEndReason::loggedOut:
      context_.setState(QuatrimaState::signedOut());
      break;
    case SessionEndReason::revoked:
    case SessionEndReason::accountDeleted:
      resetStateKeepingConnection(message.message.value_or("Oturum kapatıldı."));
      break;
    case SessionEndReason::banned:
      resetStateKeepingConnection(message.message.value_or("Hesabınız yasaklandı."));
      break;
    // Only user and room are cleared; the connection and the status line stay.
    case SessionEndReason::expired: {
      QuatrimaStateChanges changes;
      changes.clearUser = true;
      changes.clearRoom = true;
      context_.update(changes);
      break;
    }
  }
  resetAccountSafety();
}

void SessionModule::onSessionEnded(SessionEndReason reason) {
  signInPending_ = false;
  context_.remoteReports().detach();
  // For these two reasons the connection stays up, so no new welcome has to come that would reset
  // the flag.
  if (reason == SessionEndReason::revoked || reason == SessionEndReason::accountDeleted) {
    privacyNoticeStatusKnown_ = false;
  }
  if (reason == SessionEndReason::accountDeleted) {
    auto waiter = std::move(accountDeletion_);
    accountDeletion_.reset();
    if (waiter && !waiter->isCompleted()) waiter->complete(std::nullopt);
  }
}

void SessionModule::resetStateKeepingConnection(std::string status) {
  // A reference to the state about to be replaced, so what is kept is copied into the change set
  // before setState. Anything not copied starts from what create gives.
  const QuatrimaState& previous = context_.state();
  QuatrimaStateChanges kept;
  kept.connected = previous.connected();
  kept.status = std::move(status);
  if (previous.clientId()) kept.clientId = *previous.clientId();
  kept.iceServers = previous.iceServers();
  context_.setState(QuatrimaState::create(kept));
}

// Takes the report sender away from the remote reports, as onSessionEnded does at the end of a
// session.
void SessionModule::dispose() { context_.remoteReports().detach(); }

void SessionModule::addDiagnostics(DiagnosticFacts& facts) const { facts.serverVersion = serverVersion_; }

}  // namespace quatrima
