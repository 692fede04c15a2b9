// The friend list, user search, direct messages and their commands.
#include <algorithm>
#include <array>
#include <string_view>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/profile_links.h"
#include "app/models/text_units.h"
#include "app/services/client/core/client_text.h"
#include "app/services/client/social/social_module.h"

namespace quatrima {

namespace {

// How long requestFriend waits before it gives the no-answer text.
constexpr auto kFriendRequestWait = std::chrono::seconds(10);

// Codes that answer other commands: the session, channel keys, room access, voice joins, the
// account deletion and the sound stage.
constexpr std::array<std::string_view, 13> kCodesOfOtherCommands = {
    "session_expired",    "terms_acceptance_required", "channel_epoch_conflict", "channel_epoch_stale",
    "channel_rotate_required", "room_access_denied",   "voice_capacity",         "voice_join_forbidden",
    "hidden_channel_forbidden", "account_muted",       "room_frozen",            "invalid_password",
    "protected_account"};

// A missing key yields a shared null value, so callers can pass the result on without a pointer
// check. Otherwise the reference points into the frame and must not outlive it.
const nlohmann::json& valueOf(const nlohmann::json& frame, std::string_view key) {
  static const nlohmann::json kNull;
  const nlohmann::json* value = json_read::firstPresent(frame, {key});
  return value != nullptr ? *value : kNull;
}

}  // namespace

// Decides by exclusion whether an error belongs to the waiting requestFriend. An empty source
// passes on to the code checks, and a fitting source is not enough by itself: source "addFriend"
// with code "account_muted" still gives false.
bool SocialModule::answersFriendRequest(const ServerErrorMessage& error) {
  // A queued chat message or a profile-link lookup names itself; so do the codes of other
  // features. Anything else while a request by user name waits is that request's answer.
  if (error.clientMessageId) return false;
  if (!error.source.empty() && error.source != "friends" && error.source != "addFriend") return false;
  if (std::find(kCodesOfOtherCommands.begin(), kCodesOfOtherCommands.end(), error.code) != kCodesOfOtherCommands.end()) {
    return false;
  }
  return error.code.find("sound_stage") == std::string::npos && error.code.find("youtube") == std::string::npos;
}

// Replaces the whole friend list with the server's. The same frame also feeds the app activities,
// may complete a waiting requestFriend, raises the alert for new requests and decides whether the
// selection survives.
void SocialModule::handleFriendList(const nlohmann::json& frame) {
  readAppActivitySnapshot([&frame] { return json_read::View(valueOf(frame, "friends")); }, true);
  const QuatrimaState& state = context_.state();
  // Copied before the update below replaces the list; these ids are what tells a new incoming
  // request from one already known.
  std::vector<std::string> before;
  for (const FriendInfo& entry : state.friends()) {
    if (entry.incoming) before.push_back(entry.userId);
  }
  std::vector<FriendInfo> list;
  for (const nlohmann::json& item : json_read::objectsOf(valueOf(frame, "friends"))) {
    list.push_back(FriendInfo::fromJson(context_.profiles().withCachedProfile(item)));
  }
  // A request succeeds when the wanted name turns up in the list, whatever the entry's status;
  // ASCII case is ignored. The request fields stay set until the waiting coroutine clears them, so
  // the completed check keeps a second list from completing it twice.
  if (friendRequest_ && !friendRequest_->isCompleted() && friendRequestUsername_) {
    const std::string wanted = asciiLower(*friendRequestUsername_);
    for (const FriendInfo& entry : list) {
      if (asciiLower(entry.username) == wanted) {
        friendRequest_->complete(std::nullopt);
        break;
      }
    }
  }
  // One notification for the first new request, however many arrived together.
  for (const FriendInfo& entry : list) {
    // With u1 incoming before and u1, u2, u3 incoming now, u1 is skipped, u2 is announced and the
    // loop ends before u3.
    if (!entry.incoming || std::find(before.begin(), before.end(), entry.userId) != before.end()) continue;
    if (alerts_ != nullptr) {
      alerts_->showDesktopNotification("Yeni arkadaslik istegi", entry.name + " sizi arkadas olarak eklemek istiyor.");
    }
    break;
  }
  // No selection counts as kept. A selected friend who is gone from the list, or is listed but no
  // longer accepted, leaves this false and the selection is cleared.
  bool keep = !state.selectedFriendId().has_value();
  for (const FriendInfo& entry : list) {
    if (state.selectedFriendId() == entry.userId && entry.accepted()) keep = true;
  }
  QuatrimaStateChanges changes;
  changes.friends = FriendInfoList(std::move(list));
  changes.clearSelectedFriend = !keep;
  context_.update(changes);
  // Comes after the update, so the encryption side finds the new list in the state.
  if (encryption_ != nullptr) encryption_->friendListChanged();
}

// Serves two askers with one message type: the frame's source decides whether the users answer a
// profile-link lookup or become the search results.
void SocialModule::handleUserSuggestions(const nlohmann::json& frame) {
  std::vector<UserSuggestion> users;
  for (const nlohmann::json& item : json_read::objectsOf(valueOf(frame, "users"))) {
    users.push_back(UserSuggestion::fromJson(context_.profiles().withCachedProfile(item)));
  }
  if (json_read::readText(frame, {"source"}) == "profileLink") {
    // The answer to a profile-link lookup; it never replaces the search results.
    if (!pendingProfileQuery_ || !context_.state().authenticated()) return;
    profileLinkTimer_.cancel();
    profileLinkLoading_ = false;
    profileLinkError_.clear();
    pendingProfileResult_.reset();
    // Only a whole-name match counts: for "Ali", "ali" is taken and "ali2" is not. Without a match
    // the lookup ends with no result and no error text.
    const std::string wanted = asciiLower(*pendingProfileQuery_);
    for (const UserSuggestion& user : users) {
      if (asciiLower(user.username) == wanted) {
        pendingProfileResult_ = user;
        break;
      }
    }
    return;
  }
  QuatrimaStateChanges changes;
  changes.userSuggestions = UserSuggestionList(std::move(users));
  context_.update(changes);
}

// Replaces one conversation with the server's history. A single encrypted message sends the entire
// list through openConversation, so the history appears in one piece; a plain list is stored at
// once.
void SocialModule::handleFriendMessageList(const nlohmann::json& frame) {
  const std::string peer = json_read::readText(frame, {"userId"});
  historiesAwaited_.erase(peer);
  const DateTime now = context_.scheduler().wallNow();
  std::vector<FriendMessage> list;
  bool sealed = false;
  for (const nlohmann::json& item : json_read::objectsOf(valueOf(frame, "messages"))) {
    list.push_back(FriendMessage::fromJson(context_.profiles().withCachedProfile(item), now));
    sealed = sealed || isFriendEnvelope(list.back().content);
  }
  if (!sealed || encryption_ == nullptr) {
    QuatrimaStateChanges changes;
    changes.friendMessages = context_.state().friendMessages().with(peer, FriendMessageList(std::move(list)));
    context_.update(changes);
    return;
  }
  openConversation(peer, std::move(list));
}

// Runs on after its caller has returned, so both arguments are taken by value; references to the
// handler's locals would dangle across the await.
qtk::Future<void> SocialModule::openConversation(std::string peer, std::vector<FriendMessage> list) {
  auto life = context_.life();
  // Remembered before the await: if the number differs afterwards, the opened text belongs to an
  // earlier encryption state and is thrown away.
  const std::uint64_t generation = encryption_->generation();
  // Registers this opening so that live messages and a clearing of the chat can be noted
  // meanwhile. It is closed below by finish or drop, except when the client was disposed.
  const auto noted = historyOpenings_.begin(peer);
  auto opening = encryption_->openDirectHistory(std::move(list), peer);
  std::vector<FriendMessage> opened = co_await opening;
  if (life->disposed) co_return;
  if (encryption_->generation() != generation) {
    historyOpenings_.drop(noted);
    co_return;
  }
  // Shown only once every message is open, replacing the conversation as a whole but keeping
  // the live messages that arrived while it was being opened.
  const FriendMessageMap& conversations = context_.state().friendMessages();
  // Looked up after the await, so messages appended during the opening are part of it.
  const FriendMessageList* current = conversations.find(peer);
  std::vector<FriendMessage> shown =
      historyOpenings_.finish(noted, std::move(opened), current != nullptr ? *current : FriendMessageList());
  QuatrimaStateChanges changes;
  changes.friendMessages = conversations.with(peer, FriendMessageList(std::move(shown)));
  context_.update(changes);
  // Notifies here because the handler that started the opening may have returned long ago.
  context_.notify();
}

void SocialModule::handleFriendMessage(const nlohmann::json& frame) {
  const std::string peer = json_read::readText(frame, {"userId"});
  FriendMessage message = FriendMessage::fromJson(
      context_.profiles().withCachedProfile(json_read::asObject(valueOf(frame, "message"))), context_.scheduler().wallNow());
  if (!isFriendEnvelope(message.content) || encryption_ == nullptr) {
    // Applied at once, even while an earlier envelope is still being opened.
    applyFriendMessage(peer, message);
    return;
  }
  openAndApply(peer, std::move(message));
}

// Opens one encrypted live message and then treats it like a plain one. If the client was disposed
// or the encryption generation moved on meanwhile, the message is dropped without an alert or an
// entry in the conversation.
qtk::Future<void> SocialModule::openAndApply(std::string peer, FriendMessage message) {
  auto life = context_.life();
  const std::uint64_t generation = encryption_->generation();
  auto opening = encryption_->openDirectMessage(message, peer);
  FriendMessage result = co_await opening;
  if (life->disposed || encryption_->generation() != generation) co_return;
  applyFriendMessage(peer, result);
  context_.notify();
}

// The shared last step for plain and opened messages, so the alert gets readable text whenever the
// envelope could be opened. The conversation is filed under the peer, while the alert names the
// message's author.
void SocialModule::applyFriendMessage(const std::string& peer, const FriendMessage& message) {
  if (alerts_ != nullptr) {
    alerts_->chatMessageArrived(message.userId, std::nullopt,
                                message.accountName.empty() ? message.name : message.accountName, message.content);
  }
  const FriendMessageMap& conversations = context_.state().friendMessages();
  const FriendMessageList* found = conversations.find(peer);
  FriendMessageList conversation = (found != nullptr ? *found : FriendMessageList()).withAppended(message);
  QuatrimaStateChanges changes;
  changes.friendMessages = conversations.with(peer, std::move(conversation));
  context_.update(changes);
  // Tells a history still being opened for this peer about the live message, so that replacing the
  // conversation does not lose it.
  historyOpenings_.arrived(peer, message);
}

// Looks at the prefix only: "e2e1.abc" matches, "see e2e1.abc" does not, and nothing after the dot
// is checked.
bool isFriendEnvelope(const std::string& content) { return content.rfind("e2e1.", 0) == 0; }

// ---- Commands ----

void SocialModule::listFriends() { context_.send({{"type", "listFriends"}}); }

// Answers from the friend list in the state, so a block or unblock shows here only once the server
// has sent a new list.
bool SocialModule::isUserBlocked(const std::string& userId) const {
  return isBlocked(context_.state().friends(), userId);
}

// Sends the name as given and waits for nothing; requestFriend is the variant that checks,
// normalises and reports an outcome.
void SocialModule::addFriend(const std::string& username) {
  context_.send({{"type", "addFriend"}, {"username", username}});
}

// Gives nothing on success, else the text to show. The outcome comes from outside:
// handleFriendList completes the waiter when the name appears, and an error accepted by
// answersFriendRequest counts as a refusal.
qtk::Future<std::optional<std::string>> SocialModule::requestFriend(std::string username) {
  const auto& user = context_.state().user();
  if (auto refused = friendUsernameError(username, user ? user->username : "")) co_return refused;
  const std::string normalised = normalizeFriendUsername(username);
  if (!context_.state().connected() || !user) co_return std::string(client_text::kNoServerAnswer);
  // One request at a time, because an error does not say which user name it answers.
  if (friendRequest_) co_return std::string("Bir arkadaşlık isteği zaten gönderiliyor.");
  const qtk::Completer<std::optional<std::string>> waiter;
  // Stored copy and local waiter share one outcome, so the local one stays usable even if the
  // field is reset during the wait.
  friendRequest_ = waiter;
  friendRequestUsername_ = normalised;
  const std::uint64_t request = ++friendRequestSerial_;
  auto life = context_.life();
  // Each exit clears the fields only while they still hold this request.
  const auto clearOwn = [this, request] {
    // If the fields were emptied elsewhere and request 5 has begun, request 4 ending late sees 5
    // and leaves them alone.
    if (friendRequestSerial_ != request) return;
    friendRequest_.reset();
    friendRequestUsername_.reset();
  };
  // A failed send must release the fields at once, or each later request would be refused as
  // already in progress.
  if (!context_.send({{"type", "addFriend"}, {"username", normalised}})) {
    clearOwn();
    co_return std::string(client_text::kNoServerAnswer);
  }
  // Preset to the no-answer text, which is what a time-out leaves in place.
  std::optional<std::string> result = std::string(client_text::kNoServerAnswer);
  try {
    auto answered = qtk::withTimeout(waiter.future(), kFriendRequestWait);
    result = co_await answered;
  } catch (const qtk::TimeoutError&) {
  }
  if (!life->disposed) clearOwn();
  co_return result;
}

void SocialModule::acceptFriend(const std::string& userId) {
  context_.send({{"type", "acceptFriend"}, {"userId", userId}});
}

// Declining a request uses the same message as ending a friendship; only removeFriend also deals
// with the selection.
void SocialModule::rejectFriend(const std::string& userId) {
  context_.send({{"type", "removeFriend"}, {"userId", userId}});
}

void SocialModule::removeFriend(const std::string& userId) {
  context_.send({{"type", "removeFriend"}, {"userId", userId}});
  // Closes the open chat without waiting for the server; the entry itself stays until the next
  // friend list.
  if (context_.state().selectedFriendId() == userId) {
    QuatrimaStateChanges changes;
    changes.clearSelectedFriend = true;
    context_.update(changes);
    context_.notify();
  }
}

void SocialModule::setUserBlocked(const std::string& userId, bool blocked) {
  const auto& user = context_.state().user();
  if (userId.empty() || (user && user->userId == userId)) return;
  // Unblocking needs a block in the current list, while a repeated block is still sent.
  if (!blocked && !isUserBlocked(userId)) return;
  context_.send({{"type", blocked ? "blockUser" : "unblockUser"}, {"userId", userId}});
}

void SocialModule::reportUser(const std::string& category, const std::string& reason, const std::string& userId) {
  context_.send({{"type", "reportUser"}, {"userId", userId}, {"category", category}, {"reason", reason}});
}

// The source matters for the answer: "profileLink" routes the users to the pending lookup instead
// of the search results.
void SocialModule::searchUsers(const std::string& query, const std::string& source) {
  context_.send({{"type", "searchUsers"}, {"query", query}, {"source", source}});
}

// Shows what is already held for the friend first, then asks for the history that will replace it.
// A blocked user cannot be selected.
void SocialModule::selectFriend(const std::string& userId) {
  if (isUserBlocked(userId)) return;
  QuatrimaStateChanges changes;
  changes.selectedFriendId = userId;
  context_.update(changes);
  context_.notify();
  requestHistory(userId);
}

void SocialModule::requestHistory(const std::string& userId) {
  // Marked as awaited only when the request went out, since only an arriving history removes the
  // mark.
  if (context_.send({{"type", "getFriendMessages"}, {"userId", userId}})) historiesAwaited_.insert(userId);
}

void SocialModule::clearFriendChat(const std::string& userId) {
  if (isBlank(userId)) return;
  QuatrimaStateChanges changes;
  changes.friendMessages = context_.state().friendMessages().with(userId, FriendMessageList());
  context_.update(changes);
  // Without this, a history still being opened could bring the cleared messages back.
  historyOpenings_.cleared(userId);
  context_.notify();
  context_.send({{"type", "deleteFriendMessages"}, {"userId", userId}});
}

// True means the outbox took the message, not that it was delivered. Nothing is added to the
// conversation here.
qtk::Future<bool> SocialModule::sendFriendMessageTo(std::string userId, std::string text) {
  if (userId.empty() || isBlank(text) || isUserBlocked(userId) || outbox_ == nullptr) co_return false;
  if (restriction_ != nullptr && restriction_->communicationMuted()) {
    context_.setStatusMessage("İletişim yetkiniz geçici olarak kısıtlandı.");
    co_return false;
  }
  auto queueing = outbox_->queueChatMessage({{"type", "sendFriendMessage"}, {"userId", userId}, {"content", text}});
  const bool queued = co_await queueing;
  co_return queued;
}

qtk::Future<bool> SocialModule::sendFriendMessage(std::string text) {
  const auto& selected = context_.state().selectedFriendId();
  if (!selected) return qtk::Future<bool>::ready(false);
  // The id is copied into the call, so changing the selection while the message is being queued
  // does not redirect it.
  return sendFriendMessageTo(*selected, std::move(text));
}

}  // namespace quatrima
