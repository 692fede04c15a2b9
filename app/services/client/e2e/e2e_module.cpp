/*
 * Connects the end-to-end encryption module to the client's life cycle: server key frames are
 * routed to its handlers, and a welcome, sign-in, error or session end starts, releases or clears
 * its work. The sign-in password is held until sign-in succeeds, handed to the key set-up and
 * wiped. Waits left open by a lost connection or a shutdown are completed here rather than left
 * hanging.
 */
#include "app/services/client/e2e/e2e_module.h"

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima {
namespace {

// Checks first because operator[] on a const json must not be given an absent key. The null is
// static, so the returned reference stays valid after the call.
const nlohmann::json& valueAt(const nlohmann::json& frame, const char* key) {
  static const nlohmann::json missing;
  return frame.contains(key) ? frame[key] : missing;
}

}  // namespace

// For example, " Room-A " and "room-a" both give "room-a", so they share one map entry.
std::string E2eModule::channelKeyOf(std::string_view channelId) { return asciiLower(trimWhitespace(channelId)); }

E2eModule::E2eModule(ClientContext& context)
    : context_(context), keyManager_(std::make_unique<e2e::E2eKeyManager>(context.sharedSecureStore())) {}

E2eModule::~E2eModule() { forgetSignInPassword(); }

void E2eModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  // The handlers capture this, so the module must outlive any dispatch to them.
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
  // Copied, not moved, so the parameter still holds the characters that cleanse overwrites.
  signInPassword_ = password;
  crypto::cleanse(password);
}

std::optional<std::string> E2eModule::takeSignInPassword() {
  // The copy must come first, since forgetting wipes the held characters in place.
  std::optional<std::string> taken = signInPassword_;
  forgetSignInPassword();
  return taken;
}

void E2eModule::forgetSignInPassword() {
  if (signInPassword_) crypto::cleanse(*signInPassword_);
  signInPassword_.reset();
}

void E2eModule::onWelcome(const WelcomeMessage&) {
  completePendingWaiters();
  // Answers of a closed connection never come; the counts start again with this one.
  keyRequestsSent_ = 0;
  keyAnswersSeen_ = 0;
  // These marks use the old numbering: a peer due at answer 5 would otherwise wait for the fifth
  // answer of the new connection.
  peerKeyAnswerDue_.clear();
  releaseKeyAnswerWaits();
}

void E2eModule::onSignedIn(const SignedIn& signedIn) {
  // The sign-in password opens the keyring backup once, then leaves memory.
  std::optional<std::string> password = takeSignInPassword();
  if (!signedIn.userId.empty()) {
    sessionStarted_ = true;
    setUp(signedIn.userId, password);
  }
  // setUp takes its password by value, so wiping this copy leaves its own intact.
  if (password) crypto::cleanse(*password);
}

void E2eModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  // The session module forgets the password on the error that answers the sign-in.
  handleServerError(error.code);
}

void E2eModule::onSessionEnded(SessionEndReason reason) {
  if (reason == SessionEndReason::accountDeleted) {
    if (const auto& user = context_.state().user()) keyManager_->deleteStored(user->userId);
  }
  reset();
}

void E2eModule::endWaitsForDispose() {
  // Completing with nullopt before the reset gives whoever awaits the future an empty answer.
  if (backupWaiter_) backupWaiter_->complete(std::nullopt);
  if (ownKeysWaiter_) ownKeysWaiter_->complete(std::nullopt);
  backupWaiter_.reset();
  ownKeysWaiter_.reset();
  completePendingWaiters();
  releaseKeyAnswerWaits();
}

void E2eModule::dispose() {
  memberRefreshTimers_.clear();
  completePendingWaiters();
}

void E2eModule::diag(std::string text, std::string level) const {
  context_.record("e2e", std::move(text), std::move(level));
}

std::string E2eModule::ownUserId() const {
  const auto& user = context_.state().user();
  return user ? user->userId : std::string();
}

bool E2eModule::signedInAs(const std::string& userId) const {
  // Without a user ownUserId() is empty, so an empty userId would match it if not ruled out first.
  return !context_.disposed() && !userId.empty() && ownUserId() == userId;
}

}  // namespace quatrima
