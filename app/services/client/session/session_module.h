// Session and account: what the server says about the session itself ("welcome",
// "authSuccess", the update policy, "error", the reports it accepts and the messages that end a
// session), the privacy notice, the account's own messages and the account-deletion waiter.
#pragma once

#include <optional>
#include <string>

#include "app/models/server_session_messages.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"

namespace quatrima {

class SessionModule final : public ClientModule, public PresenceControl {
 public:
  explicit SessionModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "session"; }

  // The update policy of the last "welcome" or policy message, and what it makes of it.
  const UpdatePolicy& updatePolicy() const { return updatePolicy_; }
  // A policy came from the server in this run; before that updatePolicy() holds defaults that
  // say nothing about the runtime patch.
  bool updatePolicyReceived() const { return updatePolicyReceived_; }
  bool forceUpdateRequired() const { return forceUpdateRequired_; }
  const std::string& requiredUpdateMessage() const { return requiredUpdateMessage_; }

  const std::string& serverVersion() const { return serverVersion_; }
  const std::string& privacyNoticeVersion() const { return privacyNoticeVersion_; }
  const std::string& privacyNoticeAcknowledgedVersion() const { return privacyNoticeAcknowledgedVersion_; }
  bool privacyNoticeStatusKnown() const { return privacyNoticeStatusKnown_; }
  // A signed-in user has a privacy notice version to acknowledge.
  bool privacyNoticePending() const;

  // Requests the sign-in starts; they send nothing until the account commands arrive.
  void requestAccountSafety() {}
  void requestAccountSessions() {}
  void requestTwoFactorStatus() {}

  // Shows the presence and the last-seen setting on the signed-in user and sends them with the
  // rest of the profile as it was; nothing without a signed-in user.
  void setPresence(const std::string& presence, bool showLastSeen) override;

 private:
  friend class QuatrimaClientTestAccess;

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
  // The account-safety fields go back to their defaults; arrives with the account messages.
  void resetAccountSafety() {}

  ClientContext& context_;
  std::string serverVersion_ = "unknown";
  std::string privacyNoticeVersion_;
  std::string privacyNoticeAcknowledgedVersion_;
  bool privacyNoticeStatusKnown_ = false;
  UpdatePolicy updatePolicy_;
  bool updatePolicyReceived_ = false;
  bool forceUpdateRequired_ = false;
  std::string requiredUpdateMessage_;
  // The pending account deletion: none when it succeeded, else the error text. Dispose leaves
  // it alone; its own time-out ends it.
  std::optional<qtk::Completer<std::optional<std::string>>> accountDeletion_;
};

}  // namespace quatrima
