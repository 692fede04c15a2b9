// Friends, requests, blocks, user search, direct messages and reports.
//
// A user reads only their own conversations, and writes only to accepted friends neither side
// blocked.
#include <algorithm>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "devserver/handlers.h"
#include "devserver/secrets.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Access = Hub::Access;

// Keeps friendships, blocks and private conversations, and pushes fresh lists to the people a
// change concerns. Handlers check the request against the stored state, change it, call
// hub.changed(), and then send the result. A friendship is one entry for both people, pending
// until the addressee agrees; blocking deletes it, and acceptedFriends guards the sending of
// messages. Friend lists are rebuilt whole by sendFriendList and not patched, so a client can
// replace what it holds. Sign-in and leave hooks use announceProfile to carry presence to friends
// and rooms.
constexpr std::size_t kConversationLength = 200;
constexpr std::size_t kMaxSuggestions = 20;

// True if one of the two has blocked the other, whichever way round. An account that no longer
// exists blocks nobody.
bool blockedEitherWay(Hub& hub, const std::string& a, const std::string& b) {
  const Account* first = hub.state().accountById(a);
  const Account* second = hub.state().accountById(b);
  return (first != nullptr && first->blocked.contains(b)) || (second != nullptr && second->blocked.contains(a));
}

// The gate for writing direct messages. An unknown or empty id has no friendship entry and so
// gives false, which spares callers a separate check that the receiver exists.
bool acceptedFriends(Hub& hub, const std::string& a, const std::string& b) {
  const Friendship* entry = hub.state().friendship(a, b);
  return entry != nullptr && entry->accepted && !blockedEitherWay(hub, a, b);
}

// Adds to the public profile how this person stands to the reader of the list. status is
// "accepted", "pending" or "blocked"; a pending entry has one of incoming and outgoing set, the
// other two have neither.
json friendEntry(Hub& hub, const Account& other, const std::string& status, bool incoming, bool outgoing) {
  json entry = hub.publicUser(other);
  entry["name"] = entry["displayName"];
  entry["status"] = status;
  entry["incoming"] = incoming;
  entry["outgoing"] = outgoing;
  return entry;
}

// The author's name and colours are looked up when the message is sent out, not stored with it, so
// old messages show the present profile. If the author's account is gone, those fields are left
// out and the ids and text remain.
json directJson(Hub& hub, const DirectRecord& message) {
  json out = {{"id", message.id},           {"userId", message.from},          {"receiverId", message.to},
              {"content", message.content}, {"createdAt", message.createdAt}};
  if (const Account* author = hub.state().accountById(message.from)) {
    out["name"] = author->displayName.empty() ? author->username : author->displayName;
    out["accountName"] = author->username;
    out["avatarColor"] = author->avatarColor;
    out["nameColor"] = author->nameColor;
  }
  return out;
}

// Takes off one leading '@', so "@ayse" and "ayse" name the same user. An empty result is passed
// on and left to the account lookup.
std::string normalisedUsername(const json& frame) {
  std::string name = json_read::readTrimmedText(frame, {"username"});
  if (!name.empty() && name.front() == '@') name.erase(0, 1);
  return name;
}

// The people whose view of `userId` changes with its presence or profile.
std::vector<std::string> friendsOf(Hub& hub, const std::string& userId) {
  std::vector<std::string> ids;
  // Pending requests count as well as accepted friendships, since the other person is shown in a
  // list either way. The user may stand on either side of an entry, so both are tested.
  for (const Friendship& entry : hub.state().friendships) {
    if (entry.requester == userId) ids.push_back(entry.addressee);
    if (entry.addressee == userId) ids.push_back(entry.requester);
  }
  return ids;
}

// Finds the account a message's userId names. On null the error has already been sent, so the
// caller just returns. The user's own id is refused too, which keeps people from befriending,
// blocking or reporting themselves.
Account* otherAccount(Hub& hub, const Peer& peer, const json& frame) {
  Account* other = hub.state().accountById(readText(frame, {"userId"}));
  if (other == nullptr || other->id == peer.userId) {
    hub.error(peer, "user_not_found", "Kullanıcı bulunamadı.");
    return nullptr;
  }
  return other;
}

// A change to a friendship shows in two lists. The other person may be offline; sendFriendList
// then returns without sending.
void refreshBoth(Hub& hub, const std::string& a, const std::string& b) {
  sendFriendList(hub, a);
  sendFriendList(hub, b);
}

}  // namespace

void sendFriendList(Hub& hub, const std::string& userId) {
  Account* self = hub.state().accountById(userId);
  // Building the list walks over all friendships, so it is skipped when the user has no connection
  // to receive it.
  if (self == nullptr || hub.peersOfUser(userId).empty()) return;
  json friends = json::array();
  for (const Friendship& entry : hub.state().friendships) {
    const bool mine = entry.requester == userId || entry.addressee == userId;
    if (!mine) continue;
    const std::string otherId = entry.requester == userId ? entry.addressee : entry.requester;
    const Account* other = hub.state().accountById(otherId);
    // People this user blocked are left out here because the loop below adds them with the status
    // "blocked"; otherwise one person could appear twice.
    if (other == nullptr || self->blocked.contains(otherId)) continue;
    // If A asked B and B has not answered, A's list shows B as outgoing and B's list shows A as
    // incoming. Once accepted, both flags are false.
    const bool incoming = !entry.accepted && entry.addressee == userId;
    const bool outgoing = !entry.accepted && entry.requester == userId;
    friends.push_back(friendEntry(hub, *other, entry.accepted ? "accepted" : "pending", incoming, outgoing));
  }
  for (const std::string& blockedId : self->blocked) {
    if (const Account* other = hub.state().accountById(blockedId)) friends.push_back(friendEntry(hub, *other, "blocked", false, false));
  }
  hub.sendToUser(userId, {{"type", "friendList"}, {"friends", friends}});
}

void announceProfile(Hub& hub, const std::string& userId) {
  for (const std::string& friendId : friendsOf(hub, userId)) sendFriendList(hub, friendId);
  // The ids are gathered first and the rosters sent afterwards, so nothing done while sending can
  // disturb the walk over the rooms map.
  std::set<std::string> rooms;
  for (const auto& [id, room] : hub.state().rooms) {
    if (room.members.contains(userId)) rooms.insert(id);
  }
  for (const std::string& roomId : rooms) {
    if (!hub.peersInRoom(roomId).empty()) sendRoster(hub, roomId);
  }
}

void addSocialHandlers(Hub& hub) {
  // Friends see a user come online with the first connection and go offline with the last.
  hub.onSignedIn([&hub](Peer& peer) {
    // Counts on the hub listing the new connection before it calls this. The first device gives 1
    // and is announced; a second gives 2 and changes nothing for friends.
    if (hub.peersOfUser(peer.userId).size() == 1) announceProfile(hub, peer.userId);
  });
  hub.onLeave([&hub](const Peer& before) {
    // The mirror of the sign-in hook: while another connection of the user remains, they are still
    // online and nothing is announced.
    if (hub.online(before.userId)) return;
    if (Account* account = hub.state().accountById(before.userId)) {
      // Set before announceProfile, so whatever is built from the account for friends and rooms
      // already has the new time.
      account->lastSeenAt = nowIso();
      hub.changed();
    }
    announceProfile(hub, before.userId);
  });

  hub.on("listFriends", Access::SignedIn, [&hub](Peer& peer, const json&) { sendFriendList(hub, peer.userId); });

  hub.on("searchUsers", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    std::string query = asciiLower(json_read::readTrimmedText(frame, {"query"}));
    if (!query.empty() && query.front() == '@') query.erase(0, 1);
    const std::string source = readText(frame, {"source"}, "friends");
    json users = json::array();
    // An empty query gets an empty list. Without this test it would match everybody, as every text
    // contains the empty string.
    if (!query.empty()) {
      for (const auto& [id, account] : hub.state().accounts) {
        if (id == peer.userId || blockedEitherWay(hub, id, peer.userId)) continue;
        const std::string username = asciiLower(account.username);
        // A profile link must name the user in full, so "ali" finds only "ali". Other sources
        // match any part of the username or display name, so "ali" also finds "khalid".
        const bool matches = source == "profileLink" ? username == query
                                                     : username.find(query) != std::string::npos ||
                                                           asciiLower(account.displayName).find(query) != std::string::npos;
        if (!matches) continue;
        users.push_back({{"userId", id}, {"username", account.username},
                         {"name", account.displayName.empty() ? account.username : account.displayName}});
        // Accounts are walked in order of id, so with more than 20 matches the ones kept are the
        // first by id, not the closest.
        if (users.size() >= kMaxSuggestions) break;
      }
    }
    hub.send(peer, {{"type", "userSuggestions"}, {"source", source}, {"users", users}});
  });

  hub.on("addFriend", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account* other = hub.state().accountByUsername(normalisedUsername(frame));
    Account& self = hub.account(peer);
    // Someone who blocked the caller is reported like a name that does not exist, so the block is
    // not given away.
    if (other == nullptr || other->blocked.contains(peer.userId)) {
      hub.error(peer, "user_not_found", "Kullanıcı bulunamadı.");
      return;
    }
    if (other->id == peer.userId) {
      hub.error(peer, "invalid_friend", "Kendinizi arkadaş ekleyemezsiniz.");
      return;
    }
    if (self.blocked.contains(other->id)) {
      hub.error(peer, "user_blocked", "Bu kullanıcıyı engellediniz. Önce engeli kaldırın.");
      return;
    }
    // The entry decides what happens next: none makes a new request, an accepted one or the
    // caller's own pending one is refused, and a pending one from the other side is accepted.
    Friendship* entry = hub.state().friendship(peer.userId, other->id);
    if (entry != nullptr && entry->accepted) {
      hub.error(peer, "already_friends", "Bu kullanıcı zaten arkadaşınız.");
      return;
    }
    if (entry != nullptr && entry->requester == peer.userId) {
      hub.error(peer, "request_pending", "Bu kullanıcıya zaten arkadaşlık isteği gönderdiniz.");
      return;
    }
    if (entry != nullptr) {
      // They asked first: asking back is accepting.
      entry->accepted = true;
      entry->since = nowIso();
    } else {
      // For a request, the time is when it was made; accepting it later overwrites this with the
      // time the friendship began.
      hub.state().friendships.push_back({peer.userId, other->id, false, nowIso()});
    }
    hub.changed();
    refreshBoth(hub, peer.userId, other->id);
  });

  hub.on("acceptFriend", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account* other = otherAccount(hub, peer, frame);
    if (other == nullptr) return;
    Friendship* entry = hub.state().friendship(peer.userId, other->id);
    // Only the addressee may accept. Without the last test, a requester could approve their own
    // request.
    if (entry == nullptr || entry->accepted || entry->addressee != peer.userId) {
      hub.error(peer, "request_not_found", "Arkadaşlık isteği bulunamadı.");
      return;
    }
    entry->accepted = true;
    entry->since = nowIso();
    hub.changed();
    refreshBoth(hub, peer.userId, other->id);
  });

  hub.on("removeFriend", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account* other = otherAccount(hub, peer, frame);
    if (other == nullptr) return;
    const std::string otherId = other->id;
    // The accepted flag is not looked at, so the same message ends a friendship, declines a
    // request or withdraws one. If nothing matches, both lists are simply sent again.
    std::erase_if(hub.state().friendships, [&](const Friendship& entry) {
      return (entry.requester == peer.userId && entry.addressee == otherId) ||
             (entry.requester == otherId && entry.addressee == peer.userId);
    });
    hub.changed();
    refreshBoth(hub, peer.userId, otherId);
  });

  hub.on("blockUser", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account* other = otherAccount(hub, peer, frame);
    if (other == nullptr) return;
    const std::string otherId = other->id;
    // blocked is a set, so blocking twice changes nothing. The friendship or request goes as well,
    // and unblocking does not bring it back.
    hub.account(peer).blocked.insert(otherId);
    std::erase_if(hub.state().friendships, [&](const Friendship& entry) {
      return (entry.requester == peer.userId && entry.addressee == otherId) ||
             (entry.requester == otherId && entry.addressee == peer.userId);
    });
    hub.changed();
    refreshBoth(hub, peer.userId, otherId);
  });

  hub.on("unblockUser", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account* other = otherAccount(hub, peer, frame);
    if (other == nullptr) return;
    // Lifts the caller's own block only; one set by the other side stays. To be friends again, one
    // of them has to send a new request.
    hub.account(peer).blocked.erase(other->id);
    hub.changed();
    refreshBoth(hub, peer.userId, other->id);
  });

  hub.on("getFriendMessages", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string otherId = readText(frame, {"userId"});
    json messages = json::array();
    // Friendship is not required, so old messages can be read after it has ended. Matching on
    // peer.userId keeps the answer to the caller's own conversations. The pointers hold because
    // directMessages is not changed before they are used.
    std::vector<const DirectRecord*> conversation;
    for (const DirectRecord& message : hub.state().directMessages) {
      const bool ours = (message.from == peer.userId && message.to == otherId) ||
                        (message.from == otherId && message.to == peer.userId);
      if (ours) conversation.push_back(&message);
    }
    // Keeps the newest messages, oldest first: with 250 stored, first is 50 and entries 50 to 249
    // are sent. With 120 it must be 0, since the unsigned subtraction would wrap around.
    const std::size_t first = conversation.size() > kConversationLength ? conversation.size() - kConversationLength : 0;
    for (std::size_t i = first; i < conversation.size(); ++i) messages.push_back(directJson(hub, *conversation[i]));
    hub.send(peer, {{"type", "friendMessageList"}, {"userId", otherId}, {"messages", messages}});
  });

  hub.on("deleteFriendMessages", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string otherId = readText(frame, {"userId"});
    // Clearing a chat removes only what this user wrote; the friend's words stay theirs.
    std::erase_if(hub.state().directMessages, [&](const DirectRecord& message) {
      return message.from == peer.userId && message.to == otherId;
    });
    hub.changed();
    hub.send(peer, {{"type", "friendMessageList"}, {"userId", otherId}, {"messages", json::array()}});
  });

  hub.on("sendFriendMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string clientMessageId = readText(frame, {"clientMessageId"});
    // Sent along with errors so the client can tell which of its waiting messages was refused.
    const json echo = clientMessageId.empty() ? json::object() : json{{"clientMessageId", clientMessageId}};
    const std::string otherId = readText(frame, {"userId"});
    if (!acceptedFriends(hub, peer.userId, otherId)) {
      hub.error(peer, "not_friends", "Yalnızca arkadaşlarınıza mesaj gönderebilirsiniz.", echo);
      return;
    }
    const std::string content = readText(frame, {"content"});
    // Text of nothing but blanks counts as empty, yet what gets stored is the text as written,
    // with its outer blanks. The upper limit is in bytes.
    if (json_read::readTrimmedText(frame, {"content"}).empty() || content.size() > kMaxMessageBytes) {
      hub.error(peer, "invalid_message", content.empty() ? "Boş mesaj gönderilemez." : "Mesaj çok uzun.", echo);
      return;
    }
    // A client that missed the answer can send again with the same id: it gets the first messageId
    // back, and nothing is stored or delivered twice. The sender is compared too, as ids from
    // different users may coincide. Messages without an id skip this, or they would all look like
    // repeats of one another.
    if (!clientMessageId.empty()) {
      for (const DirectRecord& stored : hub.state().directMessages) {
        if (stored.clientMessageId == clientMessageId && stored.from == peer.userId) {
          hub.send(peer, {{"type", "messageAccepted"}, {"clientMessageId", clientMessageId}, {"messageId", stored.id}});
          return;
        }
      }
    }
    DirectRecord message{newUuid(), clientMessageId, peer.userId, otherId, content, nowIso()};
    hub.state().directMessages.push_back(message);
    hub.changed();
    if (!clientMessageId.empty()) {
      hub.send(peer, {{"type", "messageAccepted"}, {"clientMessageId", clientMessageId}, {"messageId", message.id}});
    }
    const json shown = directJson(hub, message);
    // Each side gets the other person's id as userId, so both clients file the message under the
    // right conversation. The sender's other connections receive it too, and so stay in step.
    hub.sendToUser(peer.userId, {{"type", "friendMessage"}, {"userId", otherId}, {"message", shown}});
    hub.sendToUser(otherId, {{"type", "friendMessage"}, {"userId", peer.userId}, {"message", shown}});
  });

  hub.on("reportUser", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const Account* other = otherAccount(hub, peer, frame);
    if (other == nullptr) return;
    std::string reason = json_read::readTrimmedText(frame, {"reason"});
    // A report is printed on the console and not stored, and this keeps a single one from filling
    // it.
    if (reason.size() > 4000) reason.resize(4000);
    hub.print("! rapor: " + hub.account(peer).username + " -> " + other->username + " [" +
              readText(frame, {"category"}, "other") + "] " + reason);
    hub.send(peer, {{"type", "reportSubmitted"}, {"message", "Rapor alındı. Teşekkürler."}});
  });
}

// Sends a direct message on behalf of server code, not a client's frame. It returns false and
// stores nothing unless the two are accepted friends. The content is taken as given, so the caller
// must have checked that it is not empty or too long. With no clientMessageId there is no
// messageAccepted reply and no test for repeats: calling twice stores two messages.
bool postDirectMessage(Hub& hub, const std::string& fromUserId, const std::string& toUserId, const std::string& content) {
  if (!acceptedFriends(hub, fromUserId, toUserId)) return false;
  DirectRecord message{newUuid(), "", fromUserId, toUserId, content, nowIso()};
  hub.state().directMessages.push_back(message);
  hub.changed();
  const json shown = directJson(hub, message);
  hub.sendToUser(fromUserId, {{"type", "friendMessage"}, {"userId", toUserId}, {"message", shown}});
  hub.sendToUser(toUserId, {{"type", "friendMessage"}, {"userId", fromUserId}, {"message", shown}});
  return true;
}

}  // namespace quatrima::devserver
