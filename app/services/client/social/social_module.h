// Friends, direct messages and app activity: the friend list and its requests, the profile-link
// lookup, and which app each user is using.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/models/app_activity.h"
#include "app/models/user_suggestion.h"
#include "app/services/client/core/client_module.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class SocialModule final : public ClientModule {
 public:
  explicit SocialModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "social"; }

  // The profile-link lookup.
  const std::optional<std::string>& pendingProfileQuery() const { return pendingProfileQuery_; }
  const std::optional<UserSuggestion>& pendingProfileResult() const { return pendingProfileResult_; }
  bool profileLinkLoading() const { return profileLinkLoading_; }
  const std::string& profileLinkError() const { return profileLinkError_; }

  // Activities by user id (the own entry too), and whether this desktop shares its own.
  const std::map<std::string, AppActivity>& appActivities() const { return appActivities_; }
  bool appActivitySharingEnabled() const { return sharingEnabled_; }

  // Requests the sign-in starts; they send nothing until the friend commands arrive.
  void listFriends() {}

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onConnectAttempt() override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void onConnectionLost(const ConnectionLoss& loss, std::vector<qtk::Future<void>>& teardowns) override;
  void endWaitsForDispose() override;
  void dispose() override;

  // Opens a profile link that waited for the sign-in; arrives with the launch-link commands.
  void resolvePendingProfile() {}
  // Drops activities that are no longer fresh; arrives with the activity messages.
  qtk::Future<void> pollAppActivity() { return qtk::Future<void>::ready(); }

  ClientContext& context_;
  // The running friend request by user name waits here: none on success, else the error text.
  std::optional<qtk::Completer<std::optional<std::string>>> friendRequest_;
  std::optional<std::string> friendRequestUsername_;
  std::optional<std::string> pendingProfileQuery_;
  std::optional<UserSuggestion> pendingProfileResult_;
  bool profileLinkLoading_ = false;
  std::string profileLinkError_;
  qtk::Timer profileLinkTimer_;
  std::map<std::string, AppActivity> appActivities_;
  // Every connection attempt starts with sharing off.
  bool sharingEnabled_ = false;
  qtk::Timer appActivityTimer_;
};

}  // namespace quatrima
