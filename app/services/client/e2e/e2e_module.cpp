#include "app/services/client/e2e/e2e_module.h"

#include "app/models/json_read.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima {
namespace {

const nlohmann::json& valueAt(const nlohmann::json& frame, const char* key) {
  static const nlohmann::json missing;
  return frame.contains(key) ? frame[key] : missing;
}

}  // namespace

E2eModule::~E2eModule() { forgetSignInPassword(); }

void E2eModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("e2eKeys",
                [this](const nlohmann::json& frame) { handleKeys(json_read::asObject(valueAt(frame, "keys"))); });
  dispatcher.on("e2eKeyChanged", [this](const nlohmann::json& frame) { handleKeyChanged(frame); });
  dispatcher.on("e2eKeyBackup", [this](const nlohmann::json& frame) { handleBackup(valueAt(frame, "backup")); });
  dispatcher.on("e2eKeyPublished", [this](const nlohmann::json& frame) { handlePublished(valueAt(frame, "keyId")); });
  dispatcher.on("channelKeys", [this](const nlohmann::json& frame) { handleChannelKeys(frame); });
  dispatcher.on("channelEpochCreated", [this](const nlohmann::json& frame) { handleEpochCreated(frame); });
  dispatcher.on("channelKeysChanged", [this](const nlohmann::json& frame) { handleKeysChanged(frame); });
  dispatcher.on("channelKeyRequest", [this](const nlohmann::json& frame) { handleKeyRequest(frame); });
}

void E2eModule::holdSignInPassword(std::string password) {
  forgetSignInPassword();
  signInPassword_ = password;
  crypto::cleanse(password);
}

std::optional<std::string> E2eModule::takeSignInPassword() {
  std::optional<std::string> taken = signInPassword_;
  forgetSignInPassword();
  return taken;
}

void E2eModule::forgetSignInPassword() {
  if (signInPassword_) crypto::cleanse(*signInPassword_);
  signInPassword_.reset();
}

void E2eModule::onWelcome(const WelcomeMessage&) { completePendingWaiters(); }

void E2eModule::onSignedIn(const SignedIn& signedIn) {
  // The sign-in password opens the keyring backup once, then leaves memory.
  std::optional<std::string> password = takeSignInPassword();
  if (!signedIn.userId.empty()) {
    sessionStarted_ = true;
    setUp(signedIn.userId, password);
  }
  if (password) crypto::cleanse(*password);
}

void E2eModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  // The session module forgets the password on the error that answers the sign-in.
  handleServerError(error.code);
}

void E2eModule::onSessionEnded(SessionEndReason reason) {
  if (reason == SessionEndReason::accountDeleted) {
    if (const auto& user = context_.state().user()) deleteStoredKeyring(user->userId);
  }
  reset();
}

void E2eModule::dispose() { completePendingWaiters(); }

// The keyring flows arrive with direct-message encryption; until then the set-up and reset only
// move the generation, so decryption work of an older session is still told apart.
qtk::Future<void> E2eModule::setUp(const std::string&, std::optional<std::string> password) {
  if (password) crypto::cleanse(*password);
  ++generation_;
  return qtk::Future<void>::ready();
}

void E2eModule::reset() {
  ++generation_;
  sessionStarted_ = false;
  forgetSignInPassword();
}

qtk::Future<void> E2eModule::deleteStoredKeyring(const std::string&) { return qtk::Future<void>::ready(); }

qtk::Future<std::optional<nlohmann::json>> E2eModule::prepareOutgoing(const nlohmann::json& payload, bool) {
  return qtk::Future<std::optional<nlohmann::json>>::ready(payload);
}

}  // namespace quatrima
