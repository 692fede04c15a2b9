/*
 * Connects the key messages of the server to this class and keeps the generation number that tells
 * encryption sessions apart. The message handlers are empty, outgoing payloads pass through
 * unchanged, and the asynchronous calls return futures that are already complete, so callers can
 * wait on them as usual.
 */
#include "app/services/parts/quatrima_client_e2e.h"

#include "app/services/parts/message_dispatcher.h"
#include "app/services/parts/quatrima_client_protocol.h"

namespace quatrima {

// The handlers capture `this`, so this object must live as long as the dispatcher can call them. A
// missing field reaches its handler as JSON null or, for "keys", goes through _map first.
void QuatrimaClientE2e::registerHandlers(MessageDispatcher& dispatcher) {
  dispatcher.on("e2eKeys", [this](const nlohmann::json& frame) {
    _e2eHandleKeys(QuatrimaClientProtocol::_map(frame.value("keys", nlohmann::json())));
  });
  dispatcher.on("e2eKeyChanged", [this](const nlohmann::json& frame) { _e2eHandleKeyChanged(frame); });
  dispatcher.on("e2eKeyBackup",
                [this](const nlohmann::json& frame) { _e2eHandleBackup(frame.value("backup", nlohmann::json())); });
  dispatcher.on("e2eKeyPublished",
                [this](const nlohmann::json& frame) { _e2eHandlePublished(frame.value("keyId", nlohmann::json())); });
}

// The keyring flows arrive with direct-message encryption; until then the set-up and reset
// only move the generation, so decryption work of an older session is still told apart.
qtk::Future<void> QuatrimaClientE2e::_e2eSetup(const std::string&, std::optional<std::string>) {
  ++e2eGeneration;
  return qtk::Future<void>::ready();
}

void QuatrimaClientE2e::_e2eReset() {
  // A reset moves the number too: work that noted 3 now finds 4 and can tell that its session has
  // ended, even if no new set-up follows.
  ++e2eGeneration;
  _e2eSessionStarted = false;
  _e2ePassword.reset();
}

qtk::Future<void> QuatrimaClientE2e::_deleteStoredKeyring(const std::string&) { return qtk::Future<void>::ready(); }

qtk::Future<std::optional<nlohmann::json>> QuatrimaClientE2e::_e2ePrepareOutgoing(const nlohmann::json& payload,
                                                                                   bool) {
  // The payload is handed back as it came, so what the caller sends is not encrypted by this step.
  return qtk::Future<std::optional<nlohmann::json>>::ready(payload);
}

void QuatrimaClientE2e::_e2eHandleKeys(const nlohmann::json&) {}
void QuatrimaClientE2e::_e2eHandleKeyChanged(const nlohmann::json&) {}
void QuatrimaClientE2e::_e2eHandleBackup(const nlohmann::json&) {}
void QuatrimaClientE2e::_e2eHandlePublished(const nlohmann::json&) {}

}  // namespace quatrima
