/*
 * Ties the friend, profile-link and activity state to the life of the connection. Incoming frames
 * are routed to their handlers, and the connection hooks start, repeat or drop work that depends
 * on a session. A lost connection notes whether the selected history was still awaited, and the
 * next sign-in reads that note and asks again. The pending profile query outlives both a lost
 * connection and an ended session, so each sign-in can retry it.
 */
#include "app/services/client/social/social_module.h"

#include "app/services/client/core/client_text.h"
#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

void SocialModule::registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules&) {
  dispatcher.on("friendList", [this](const nlohmann::json& frame) { handleFriendList(frame); });
  dispatcher.on("userSuggestions", [this](const nlohmann::json& frame) { handleUserSuggestions(frame); });
  dispatcher.on("friendMessageList", [this](const nlohmann::json& frame) { handleFriendMessageList(frame); });
  dispatcher.on("friendMessage", [this](const nlohmann::json& frame) { handleFriendMessage(frame); });
  dispatcher.on("appActivityChanged", [this](const nlohmann::json& frame) { handleAppActivityChanged(frame); });
}

void SocialModule::onConnectAttempt() {
  sharingEnabled_ = false;
  startAppActivityPoll();
}

void SocialModule::onWelcome(const WelcomeMessage&) { appActivities_.clear(); }

void SocialModule::onSignedIn(const SignedIn&) {
  listFriends();
  if (const std::optional<std::string> selected = context_.state().selectedFriendId(); reaskSelectedHistory_ && selected) {
    requestHistory(*selected);
  }
  // Cleared whether or not a request was made, so a later sign-in does not repeat it.
  reaskSelectedHistory_ = false;
  resolvePendingProfile();
  pruneStaleAppActivities();
  // The poll stopped when the previous session ended on this connection.
  if (!appActivityTimer_.isActive()) startAppActivityPoll();
}

void SocialModule::onServerError(const ServerErrorMessage& error, ServerErrorOutcome&) {
  // The completer may be completed only once, hence the isCompleted check.
  if (friendRequest_ && !friendRequest_->isCompleted() && answersFriendRequest(error)) {
    friendRequest_->complete(error.messageOr("Hata"));
  }
  // The source is the one resolvePendingProfile sends with its search, so an error with another
  // source leaves the lookup running.
  if (profileLinkLoading_ && error.source == "profileLink") {
    profileLinkTimer_.cancel();
    profileLinkLoading_ = false;
    profileLinkError_ = error.messageOr("Hata");
  }
}

void SocialModule::onSessionEnded(SessionEndReason) {
  historiesAwaited_.clear();
  reaskSelectedHistory_ = false;
  profileLinkTimer_.cancel();
  pendingProfileResult_.reset();
  profileLinkLoading_ = false;
  appActivities_.clear();
  appActivityTimer_.cancel();
}

void SocialModule::onConnectionLost(const ConnectionLoss&, std::vector<qtk::Future<void>>&) {
  appActivities_.clear();
  // The answers of the lost connection never come.
  const std::optional<std::string> selected = context_.state().selectedFriendId();
  // The old flag is kept because the connection can drop again before a sign-in. By then
  // historiesAwaited_ is already empty and would wrongly say that nothing is owed. This must also
  // run before the set is cleared.
  reaskSelectedHistory_ = reaskSelectedHistory_ || (selected && historiesAwaited_.contains(*selected));
  historiesAwaited_.clear();
}

void SocialModule::endWaitsForDispose() {
  profileLinkTimer_.cancel();
  // Completing the request with an error text lets whoever awaits it finish instead of waiting
  // forever.
  if (friendRequest_ && !friendRequest_->isCompleted()) {
    friendRequest_->complete(std::string(client_text::kNoServerAnswer));
  }
}

void SocialModule::dispose() { appActivityTimer_.cancel(); }

}  // namespace quatrima
