// Session and account: what the server says about the session itself ("welcome",
// "authSuccess", the update policy, "error", the reports it accepts and the messages that end a
// session), the privacy notice, the account commands and the account's own messages, and the
// account-deletion waiter.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/account_session_info.h"
#include "app/models/account_warning_info.h"
#include "app/models/server_session_messages.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"

namespace quatrima {

class SessionModule final : public ClientModule, public PresenceControl, public CommunicationRestriction {
 public:
  explicit SessionModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "session"; }

  // The update policy of the last "welcome" or policy message, and what it makes of it.
  const UpdatePolicy& updatePolicy() const { return updatePolicy_; }
  // A policy came from the server in this run; before that updatePolicy() holds defaults that
  // say nothing about the runtime patch.
  bool updatePolicyReceived() const { return updatePolicyReceived_; }
  // Moves each time a policy arrives, so a reader can tell that the policy is the one it read;
  // never 0, so a reader can start from 0.
  std::uint64_t updatePolicySerial() const { return updatePolicySerial_; }
  bool forceUpdateRequired() const { return forceUpdateRequired_; }
  const std::string& requiredUpdateMessage() const { return requiredUpdateMessage_; }

  const std::string& serverVersion() const { return serverVersion_; }
  const std::string& privacyNoticeVersion() const { return privacyNoticeVersion_; }
  const std::string& privacyNoticeAcknowledgedVersion() const { return privacyNoticeAcknowledgedVersion_; }
  bool privacyNoticeStatusKnown() const { return privacyNoticeStatusKnown_; }
  // A signed-in user has a privacy notice version to acknowledge.
  bool privacyNoticePending() const;

  // ---- Account safety, filled by the server's account messages and reset at every session end.
  bool communicationMuted() const override { return communicationMuted_; }
  const std::optional<DateTime>& communicationMutedUntil() const { return communicationMutedUntil_; }
  const std::string& communicationMutedReason() const { return communicationMutedReason_; }
  // Newest first.
  const std::vector<AccountWarningInfo>& accountWarnings() const { return accountWarnings_; }
  const std::vector<AccountSessionInfo>& accountSessions() const { return accountSessions_; }

  // ---- Sign-in and registration. Each command builds one message, "type" first, and sends it;
  // the server's typed answers advance the flow.
  // Refused with the required-update text while an update is forced.
  void login(const std::string& username, const std::string& password);
  void registerAccount(const std::string& username, const std::string& email, const std::string& password,
                       const std::string& verificationCode, const std::string& birthDate,
                       const std::string& privacyNoticeVersion);
  void requestRegistrationCode(const std::string& username, const std::string& email);
  void clearRegistrationVerification();
  void requestPasswordReset(const std::string& email);
  void confirmPasswordReset(const std::string& email, const std::string& newPassword, const std::string& resetCode);
  void clearPasswordResetState();

  // ---- Two-factor sign-in (while a challenge is pending) and the signed-in account's settings.
  void cancelTwoFactorLogin();
  void requestTwoFactorEmailCode();
  void confirmTwoFactorLogin(const std::string& code);
  void requestTwoFactorStatus();
  void requestTwoFactorAccountEmailCode(const std::string& password, const std::string& purpose);
  void beginTwoFactorSetup(const std::string& password);
  void confirmTwoFactorSetup(const std::string& password, const std::string& code);
  void enableEmailTwoFactor(const std::string& password, const std::string& code);
  void disableTwoFactor(const std::string& password, const std::string& code);
  void clearTwoFactorSetup();
  void clearTwoFactorRecoveryCodes();

  // ---- Sessions and safety.
  void requestAccountSessions();
  void revokeAccountSession(const std::string& sessionId, const std::string& password);
  void revokeOtherSessions(const std::string& password);
  void requestAccountSafety();

  // ---- Account, profile and presence.
  void updateAccount(const std::string& currentPassword, const std::string& username,
                     const std::optional<std::string>& newPassword = std::nullopt);
  struct ProfileUpdate {
    std::string avatarColor;
    std::string avatarImage;
    std::string displayName;
    std::string nameColor;
    std::string presenceStatus;
    bool showLastSeen = true;
    std::string statusText;
  };
  void updateProfile(const ProfileUpdate& profile);
  // None when the account was deleted, else the Turkish reason. One deletion at a time: a call
  // while one is pending shares its outcome; the server has 20 seconds to answer.
  qtk::Future<std::optional<std::string>> deleteOwnAccount(const std::string& password);
  void logout();
  void acknowledgePrivacyNotice(const std::string& version);

  // Shows the presence and the last-seen setting on the signed-in user and sends them with the
  // rest of the profile as it was; nothing without a signed-in user.
  void setPresence(const std::string& presence, bool showLastSeen) override;

  // Sends "reportUser" and waits at most 10 s for the server's "reportSubmitted": true once it
  // came, false when the report could not be sent or no answer came. The server answers
  // reports in the order they were sent.
  qtk::Future<bool> submitReport(const std::string& category, const std::string& reason, const std::string& userId);

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // Wiring by the facade: where the sign-in password is held, where desktop alerts go, and the
  // local microphone switch of the voice session (unset: nothing to mute).
  void useSignInPassword(SignInPassword& holder) { signInPassword_ = &holder; }
  void useAlerts(AppAlerts& alerts) { alerts_ = &alerts; }
  void useAppActivityPruning(AppActivityPruning& activities) { appActivities_ = &activities; }
  void onMuteLocalMicrophone(std::function<void()> mute) { muteLocalMicrophone_ = std::move(mute); }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;
  void addDiagnostics(DiagnosticFacts& facts) const override;

  void handleWelcome(const WelcomeMessage& welcome);
  void handleAuthSuccess(const AuthSuccessMessage& auth);
  void handleUpdatePolicy(const UpdatePolicyMessage& message, bool updateRequired);
  void handleError(const ServerErrorMessage& error);
  // "loggedOut", "sessionRevoked", "accountDeleted", "accountBanned" and an expired session:
  // the shared end, then the snapshot each end leaves.
  void endSession(SessionEndReason reason, const SessionEndedMessage& message);
  void applyUpdatePolicy(const UpdatePolicy& policy);
  // A fresh snapshot keeping only the connection flag, connection id and ICE servers.
  void resetStateKeepingConnection(std::string status);
  // The account-safety fields go back to their defaults (the caller notifies).
  void resetAccountSafety();

  void registerAccountHandlers(MessageDispatcher& dispatcher);
  void handleSecurityActionSuccess(const nlohmann::json& frame);
  void handleAccountUpdated(const nlohmann::json& frame, const std::string& status);
  void handleProfileChanged(const nlohmann::json& frame);
  void handleAccountSafety(const nlohmann::json& frame);
  void handleAccountMuted(const nlohmann::json& frame);
  void handleAccountWarning(const nlohmann::json& frame);
  // The restriction's status line and the local microphone off.
  void restrictCommunication();
  void setStatus(std::string text);
  qtk::Future<std::optional<std::string>> awaitAccountDeletion(qtk::Future<std::optional<std::string>> answer,
                                                               std::uint64_t serial);

  ClientContext& context_;
  std::string serverVersion_ = "unknown";
  std::string privacyNoticeVersion_;
  std::string privacyNoticeAcknowledgedVersion_;
  bool privacyNoticeStatusKnown_ = false;
  UpdatePolicy updatePolicy_;
  bool updatePolicyReceived_ = false;
  std::uint64_t updatePolicySerial_ = 1;
  bool forceUpdateRequired_ = false;
  std::string requiredUpdateMessage_;
  // The pending account deletion: none when it succeeded, else the error text. Dispose leaves
  // it alone; its own time-out ends it. Every concurrent caller shares `accountDeletionOutcome_`.
  std::optional<qtk::Completer<std::optional<std::string>>> accountDeletion_;
  std::optional<qtk::Future<std::optional<std::string>>> accountDeletionOutcome_;
  // Tells a time-out of an older deletion from the current one.
  std::uint64_t accountDeletionSerial_ = 0;
  // A "login" or "register" was sent and not answered yet: only the "error" that answers it
  // drops the held password.
  bool signInPending_ = false;

  bool communicationMuted_ = false;
  std::optional<DateTime> communicationMutedUntil_;
  std::string communicationMutedReason_;
  std::vector<AccountWarningInfo> accountWarnings_;
  std::vector<AccountSessionInfo> accountSessions_;

  SignInPassword* signInPassword_ = nullptr;
  AppAlerts* alerts_ = nullptr;
  AppActivityPruning* appActivities_ = nullptr;
  std::function<void()> muteLocalMicrophone_;

  // The reports sent and not answered yet, oldest first, each with its serial.
  void answerOldestReport();
  qtk::Future<bool> awaitReport(qtk::Future<bool> answer, std::uint64_t serial);
  std::deque<std::pair<std::uint64_t, qtk::Completer<bool>>> reportWaiters_;
  std::uint64_t reportSerial_ = 0;
};

}  // namespace quatrima
