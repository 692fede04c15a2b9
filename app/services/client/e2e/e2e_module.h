// End-to-end encryption in the client: the keyring session of direct messages and the channel
// keys of rooms, the key messages of the server, and sealing queued messages for the outbox.
// The cryptography itself lives in app/services/e2e.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"

namespace quatrima {

class E2eModule final : public ClientModule, public ChatEncryption, public SignInPassword {
 public:
  explicit E2eModule(ClientContext& context) : context_(context) {}
  ~E2eModule() override;
  std::string_view name() const override { return "e2e"; }

  // Holds the sign-in password in memory only, from "login" or "register" until "authSuccess"
  // opens the keyring backup with it.
  void holdSignInPassword(std::string password);
  void hold(std::string password) override { holdSignInPassword(std::move(password)); }
  void forget() override { forgetSignInPassword(); }
  bool sessionStarted() const { return sessionStarted_; }

  qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) override;
  std::uint64_t generation() const override { return generation_; }

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void dispose() override;

  // The held password, moved out; the held copy is wiped.
  std::optional<std::string> takeSignInPassword();
  // Wipes and drops the held password.
  void forgetSignInPassword();

  // Starts the key set-up of the signed-in user (not awaited).
  qtk::Future<void> setUp(const std::string& userId, std::optional<std::string> password);
  // Forgets the session's keys and pending work.
  void reset();
  // Deletes the stored keyring of `userId` (the account was deleted).
  qtk::Future<void> deleteStoredKeyring(const std::string& userId);

  // Key messages of the server; the keyring and channel-key flows arrive with encryption.
  void handleKeys(const nlohmann::json&) {}
  void handleKeyChanged(const nlohmann::json&) {}
  void handleBackup(const nlohmann::json&) {}
  void handlePublished(const nlohmann::json&) {}
  void handleChannelKeys(const nlohmann::json&) {}
  void handleEpochCreated(const nlohmann::json&) {}
  void handleKeysChanged(const nlohmann::json&) {}
  void handleKeyRequest(const nlohmann::json&) {}
  // Ends every wait for channel keys, an epoch or an edit (a new connection, the dispose).
  void completePendingWaiters() {}
  // Releases the waits an error code concerns.
  void handleServerError(const std::string&) {}

  ClientContext& context_;
  std::optional<std::string> signInPassword_;
  // End-to-end set-up was started for this session.
  bool sessionStarted_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace quatrima
