// Friends, direct messages and app activity: the friend list and its requests, the profile-link
// lookup, and which app each user is using.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/models/app_activity.h"
#include "app/models/app_activity_table.h"
#include "app/models/user_suggestion.h"
#include "app/models/friend_info.h"
#include "app/models/friend_message.h"
#include "app/services/client/core/client_module.h"
#include "app/services/client/core/history_openings.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// Whether a direct-message content is an end-to-end envelope.
bool isFriendEnvelope(const std::string& content);

class SocialModule final : public ClientModule, public RoomMemberListeners, public AppActivityPruning {
 public:
  explicit SocialModule(ClientContext& context) : context_(context) {}
  std::string_view name() const override { return "social"; }

  // The profile-link lookup.
  const std::optional<std::string>& pendingProfileQuery() const { return pendingProfileQuery_; }
  const std::optional<UserSuggestion>& pendingProfileResult() const { return pendingProfileResult_; }
  bool profileLinkLoading() const { return profileLinkLoading_; }
  const std::string& profileLinkError() const { return profileLinkError_; }

  // Activities by user id (the own entry too), and whether this desktop shares its own.
  const AppActivityTable& appActivities() const { return appActivities_; }
  bool appActivitySharingEnabled() const { return sharingEnabled_; }
  // What `userId` is playing or using right now, for the activity badge: nothing unless
  // connected to a server that offers activities, nothing for the own user (sharing stays
  // off), and nothing once the last report is 90 s old.
  std::optional<AppActivity> appActivityFor(const std::string& userId) const;
  // Sharing the own activity stays off whatever `enabled` says: stores false under
  // "quatrima_share_app_activity", forgets the own entry and asks the server to clear it.
  qtk::Future<void> setShareAppActivity(bool enabled);
  // ---- RoomMemberListeners: the activities carried by a member list or roster.
  void readAppActivitySnapshot(const std::function<json_read::View()>& users, bool someReported) override;
  // ---- AppActivityPruning: the pass of the 5 s poll, also run when the presence is set.
  void pruneStaleAppActivities() override;

  // ---- Friends and users ----
  void listFriends() override;
  bool isUserBlocked(const std::string& userId) const;
  void addFriend(const std::string& username);
  // Sends a friend request by user name and waits at most 10 s for the friend list that holds
  // that user: none on success, else the Turkish reason. One request runs at a time.
  qtk::Future<std::optional<std::string>> requestFriend(std::string username);
  void acceptFriend(const std::string& userId);
  // A refused request is removed like a friend.
  void rejectFriend(const std::string& userId);
  void removeFriend(const std::string& userId);
  void setUserBlocked(const std::string& userId, bool blocked);
  void reportUser(const std::string& category, const std::string& reason, const std::string& userId);
  void searchUsers(const std::string& query, const std::string& source = "friends");
  void selectFriend(const std::string& userId);
  void clearFriendChat(const std::string& userId);

  // ---- Direct messages ----
  // Queues a direct message in the outbox; false when it was refused (the reason, if any, is
  // on the status line) and the composer keeps the text.
  qtk::Future<bool> sendFriendMessageTo(std::string userId, std::string text);
  qtk::Future<bool> sendFriendMessage(std::string text);

  // ---- Launch links ----
  // The first argument that is a profile link or an invitation link wins; anything else is
  // ignored, never opened or run.
  void handleLaunchArguments(const std::vector<std::string>& arguments);
  void setPendingProfile(const std::string& username);
  void clearPendingProfile();
  void clearPendingInvite();

 private:
  friend class QuatrimaClientTestAccess;
  // The facade's constructor wires the module to its neighbours; no screen can.
  friend class QuatrimaClient;

  // Where direct messages are queued and opened, and how the user is told of new ones.
  void useOutbox(OutboxQueue& outbox) { outbox_ = &outbox; }
  void useEncryption(ChatEncryption& encryption) { encryption_ = &encryption; }
  void useAlerts(AppAlerts& alerts) { alerts_ = &alerts; }
  // The account's restriction, which refuses direct messages.
  void useCommunicationRestriction(const CommunicationRestriction& restriction) { restriction_ = &restriction; }

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onConnectAttempt() override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void onConnectionLost(const ConnectionLoss& loss, std::vector<qtk::Future<void>>& teardowns) override;
  void endWaitsForDispose() override;
  void dispose() override;

  // Looks the pending profile link up once signed in; 10 s limit.
  void resolvePendingProfile();
  // Whether an "error" frame answers the running friend request rather than another command.
  static bool answersFriendRequest(const ServerErrorMessage& error);

  void handleFriendList(const nlohmann::json& frame);
  void handleUserSuggestions(const nlohmann::json& frame);
  void handleFriendMessageList(const nlohmann::json& frame);
  void handleFriendMessage(const nlohmann::json& frame);
  void handleAppActivityChanged(const nlohmann::json& frame);
  // Stores a received direct message in its conversation and tells the user.
  void applyFriendMessage(const std::string& peer, const FriendMessage& message);
  qtk::Future<void> openConversation(std::string peer, std::vector<FriendMessage> list);
  qtk::Future<void> openAndApply(std::string peer, FriendMessage message);
  // Runs pruneStaleAppActivities every 5 s while signed in.
  void startAppActivityPoll();
  void requestHistory(const std::string& userId);

  ClientContext& context_;
  OutboxQueue* outbox_ = nullptr;
  ChatEncryption* encryption_ = nullptr;
  AppAlerts* alerts_ = nullptr;
  const CommunicationRestriction* restriction_ = nullptr;
  // The running friend request by user name waits here: none on success, else the error text.
  std::optional<qtk::Completer<std::optional<std::string>>> friendRequest_;
  std::optional<std::string> friendRequestUsername_;
  // Tells a later request from an earlier one.
  std::uint64_t friendRequestSerial_ = 0;
  std::optional<std::string> pendingProfileQuery_;
  std::optional<UserSuggestion> pendingProfileResult_;
  bool profileLinkLoading_ = false;
  std::string profileLinkError_;
  qtk::Timer profileLinkTimer_;
  AppActivityTable appActivities_;
  // Every connection attempt starts with sharing off.
  bool sharingEnabled_ = false;
  qtk::Timer appActivityTimer_;
  // Conversations whose history was asked for on this connection and has not arrived yet.
  std::set<std::string> historiesAwaited_;
  // The selected conversation's history was still awaited when the connection dropped: it is
  // asked for once more after the next sign-in.
  bool reaskSelectedHistory_ = false;
  // Histories of conversations being opened, by peer, with the live messages applied meanwhile.
  HistoryOpenings<FriendMessage> historyOpenings_;
};

}  // namespace quatrima
