// End-to-end encryption of direct messages in the client: the keyring session, key messages
// from the server, and preparing outgoing messages for the outbox.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientE2e {
 public:
  explicit QuatrimaClientE2e(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // The sign-in password, held in memory only from "login" or "register" until "authSuccess".
  std::optional<std::string> _e2ePassword;
  // End-to-end set-up was started for this session.
  bool _e2eSessionStarted = false;
  // Raised by every set-up and reset: decryption results of an older generation are dropped.
  std::uint64_t e2eGeneration = 0;

  // Starts the key set-up of the signed-in user (not awaited by the caller).
  qtk::Future<void> _e2eSetup(const std::string& userId, std::optional<std::string> password);
  // Forgets the session's keys and pending work.
  void _e2eReset();
  // Deletes the stored keyring of `userId` (the account was deleted).
  qtk::Future<void> _deleteStoredKeyring(const std::string& userId);

  // The outbox asks before each send: the message to send (the payload, or a copy whose
  // "content" is an envelope), or none when it must wait for keys. `refresh` follows a
  // channel-epoch rejection.
  qtk::Future<std::optional<nlohmann::json>> _e2ePrepareOutgoing(const nlohmann::json& payload, bool refresh);

  // Key messages of the server.
  void _e2eHandleKeys(const nlohmann::json& keys);
  void _e2eHandleKeyChanged(const nlohmann::json& frame);
  void _e2eHandleBackup(const nlohmann::json& backup);
  void _e2eHandlePublished(const nlohmann::json& keyId);

 private:
  [[maybe_unused]] QuatrimaClient& client_;
};

}  // namespace quatrima
