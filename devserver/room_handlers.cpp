// Rooms, channels, members, rosters, room chat and its history.
//
// Only members of a room see it: its summary, channels, members, messages and roster. Room ids
// double as invitation codes (seven letters and digits), so joining by code is joining by id.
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

// This limits one "getMessages" answer, not what a channel stores.
constexpr std::size_t kHistoryLength = 100;
// Envelopes of sealed messages are about a third longer than the text they carry.
constexpr std::size_t kMaxNameLength = 64;

// Trimming and upper-casing let a typed " ab3kd9x " find the room AB3KD9X. This relies on room ids
// being stored in upper case.
std::string roomIdOf(const json& frame) { return asciiUpper(json_read::readTrimmedText(frame, {"roomId"})); }

// The role text in the member map decides; someone who is not a member has no entry and manages
// nothing.
bool manages(const Room& room, const std::string& userId) {
  const auto found = room.members.find(userId);
  return found != room.members.end() && (found->second == "owner" || found->second == "admin");
}

json channelJson(const Channel& channel, const Room& room) {
  // A channel has no owner of its own, so each one reports the room's.
  return {{"id", channel.id}, {"name", channel.name}, {"ownerId", room.ownerId}, {"hidden", channel.hidden},
          {"kind", channel.kind}, {"messageTtlSeconds", 0}};
}

json channelsJson(const Room& room) {
  json list = json::array();
  for (const Channel& channel : room.channels) list.push_back(channelJson(channel, room));
  return list;
}

json summaryJson(const Room& room, const std::string& userId) {
  return {{"id", room.id},
          {"name", room.name},
          {"role", room.members.at(userId)},
          {"channelCount", room.channels.size()},
          {"frozen", false},
          {"archived", room.archivedBy.contains(userId)}};
}

void addPermissions(json& member, const std::string& role) {
  const bool manager = role == "owner" || role == "admin";
  member["sendMessagesAllowed"] = true;
  member["joinVoiceAllowed"] = true;
  member["soundStageAllowed"] = true;
  // These five flags follow the role alone: true for "owner" and "admin", false for any other
  // role.
  for (const char* flag : {"manageMessagesAllowed", "manageChannelsAllowed", "manageTimedMessagesAllowed",
                           "managePermissionsAllowed", "invisibleVoiceAllowed"}) {
    member[flag] = manager;
  }
}

json memberListJson(Hub& hub, const Room& room) {
  json members = json::array();
  for (const auto& [userId, role] : room.members) {
    const Account* account = hub.state().accountById(userId);
    // A member whose account no longer exists is left out instead of being dereferenced.
    if (account == nullptr) continue;
    json member = hub.publicUser(*account);
    member["name"] = member["displayName"];
    member["role"] = role;
    addPermissions(member, role);
    members.push_back(std::move(member));
  }
  return {{"type", "memberList"}, {"roomId", room.id}, {"members", members}};
}

json messageJson(Hub& hub, const ChatRecord& message, const std::string& channelId) {
  json out = {{"id", message.id},           {"channelId", channelId},       {"userId", message.userId},
              {"content", message.content}, {"createdAt", message.createdAt}, {"pinned", message.pinned},
              {"reactions", message.reactions}};
  // The author's names and colours are read from the account at sending time, not from the
  // message, so a rename also shows on old messages. When the account is gone these keys are
  // missing and only the user id remains.
  if (const Account* author = hub.state().accountById(message.userId)) {
    out["name"] = author->displayName.empty() ? author->username : author->displayName;
    out["accountName"] = author->username;
    out["avatarColor"] = author->avatarColor;
    out["nameColor"] = author->nameColor;
  }
  // Optional values are left out rather than sent as null, so the presence of "editedAt" or
  // "deletedAt" is itself the information.
  if (message.replyTo) out["replyTo"] = *message.replyTo;
  if (message.editedAt) out["editedAt"] = *message.editedAt;
  if (message.deletedAt) out["deletedAt"] = *message.deletedAt;
  return out;
}

void sendRoomList(Hub& hub, const std::string& userId) {
  json rooms = json::array();
  for (const auto& [id, room] : hub.state().rooms) {
    // Role and archive flag differ from user to user, so the list is built for one user and goes
    // to all of that user's connections.
    if (room.members.contains(userId)) rooms.push_back(summaryJson(room, userId));
  }
  hub.sendToUser(userId, {{"type", "roomList"}, {"rooms", rooms}});
}

// The room a member asked about, or an error frame and nothing.
Room* memberRoom(Hub& hub, const Peer& peer, const std::string& roomId, const json& extra = json::object()) {
  const auto found = hub.state().rooms.find(roomId);
  // An unknown id and a room the user does not belong to get the same answer.
  if (found == hub.state().rooms.end() || !found->second.members.contains(peer.userId)) {
    hub.error(peer, "room_access_denied", "Bu odaya erişiminiz yok.", extra);
    return nullptr;
  }
  return &found->second;
}

// The open room of this connection, for the commands that name none.
Room* openRoomOf(Hub& hub, const Peer& peer) {
  if (peer.roomId.empty()) {
    hub.error(peer, "room_access_denied", "Önce bir odaya girin.");
    return nullptr;
  }
  // The open room alone proves nothing about membership, so it is checked again for each command.
  return memberRoom(hub, peer, peer.roomId);
}

void enterRoom(Hub& hub, Peer& peer, Room& room) {
  // The caller must have made the user a member already, since the role lookup below throws
  // otherwise. Entering the room that is already open keeps voice and screen sharing and just
  // sends the frames again.
  const std::string previous = peer.roomId;
  if (previous != room.id) {
    peer.voiceChannelId.reset();
    peer.screenSharing = false;
    peer.watching.clear();
    peer.roomId = room.id;
    // The connection's room is changed before this call, so the roster sent to the old room no
    // longer lists it.
    if (!previous.empty()) sendRoster(hub, previous);
  }
  hub.send(peer, {{"type", "roomJoined"},
                  {"roomId", room.id},
                  {"roomName", room.name},
                  {"role", room.members.at(peer.userId)},
                  {"channels", channelsJson(room)},
                  {"frozen", false}});
  hub.send(peer, memberListJson(hub, room));
  // The roster goes to everyone in the room, this connection included, after it has received the
  // room and its members.
  sendRoster(hub, room.id);
}

Channel newChannel(std::string name) {
  Channel channel;
  channel.id = newUuid();
  channel.name = std::move(name);
  return channel;
}

std::string cleanName(const json& frame) {
  std::string name = json_read::readTrimmedText(frame, {"name"});
  // A name that is too long comes back empty, so callers cover both refusals with one empty()
  // test. The length is counted in UTF-8 bytes.
  return name.size() > kMaxNameLength ? std::string() : name;
}

void broadcastChannels(Hub& hub, const Room& room) {
  // The full list is sent instead of a difference. Members without the room open are not told
  // here; they get the channels with "roomJoined" when they enter.
  hub.sendToRoom(room.id, {{"type", "channels"}, {"channels", channelsJson(room)}});
}

// The pointer leads into the channel's own message list, so it must not be kept across a change to
// that list.
ChatRecord* findMessage(Channel& channel, const std::string& id) {
  for (ChatRecord& message : channel.messages) {
    if (message.id == id) return &message;
  }
  return nullptr;
}

// The message of a room the user has open, with its channel; an error frame otherwise.
std::pair<Channel*, ChatRecord*> openRoomMessage(Hub& hub, const Peer& peer, const json& frame) {
  const std::string id = readText(frame, {"messageId"});
  Room* room = openRoomOf(hub, peer);
  // openRoomOf() has already sent the error, so callers of this function can simply return on a
  // null message.
  if (room == nullptr) return {nullptr, nullptr};
  // The frame names a message but no channel, so each channel of the open room is searched.
  for (Channel& channel : room->channels) {
    if (ChatRecord* message = findMessage(channel, id)) return {&channel, message};
  }
  hub.error(peer, "message_not_found", "Mesaj bulunamadı.");
  return {nullptr, nullptr};
}

}  // namespace

Channel* memberChannel(Hub& hub, const Peer& peer, const std::string& channelId, Room** room, const json& extra) {
  Channel* channel = hub.state().channel(channelId, room);
  // The lookup also fills in `*room`, which may be read only when a channel was found; the order
  // of the two tests keeps to that.
  if (channel == nullptr || !(*room)->members.contains(peer.userId)) {
    hub.error(peer, "channel_access_denied", "Bu kanala erişiminiz yok.", extra);
    return nullptr;
  }
  return channel;
}

nlohmann::json rosterUser(Hub& hub, const Room& room, const Peer& peer) {
  // The account must exist and be a member of the room, because the lookup is dereferenced and
  // at() throws. sendRoster() tests both first.
  json user = hub.publicUser(*hub.state().accountById(peer.userId));
  // "id" is the connection while "userId" is the account, so a user with the room open on two
  // connections appears twice, under different ids.
  user["id"] = peer.clientId;
  user["name"] = user["displayName"];
  user["role"] = room.members.at(peer.userId);
  // Null means the connection is in no voice channel; "voiceStartedAt" is then left out as well.
  user["channelId"] = peer.voiceChannelId ? json(*peer.voiceChannelId) : json();
  if (peer.voiceChannelId) user["voiceStartedAt"] = peer.voiceStartedAt;
  user["muted"] = peer.muted;
  user["deafened"] = peer.deafened;
  user["speaking"] = peer.speaking;
  user["pttIdle"] = peer.pttIdle;
  user["appVersion"] = peer.appVersion;
  user["platform"] = peer.platform;
  addPermissions(user, room.members.at(peer.userId));
  return user;
}

void sendRoster(Hub& hub, const std::string& roomId) {
  const auto found = hub.state().rooms.find(roomId);
  if (found == hub.state().rooms.end()) return;
  const Room& room = found->second;
  json users = json::array();
  json screenShares = json::array();
  for (const Peer* peer : hub.peersInRoom(roomId)) {
    // An entry without an account or membership would break rosterUser(), and with it the roster
    // for everybody else, so it is skipped.
    if (hub.state().accountById(peer->userId) == nullptr || !room.members.contains(peer->userId)) continue;
    json user = rosterUser(hub, room, *peer);
    // The copy for the screen shares has to be made before `user` is moved into the list below.
    if (peer->screenSharing) screenShares.push_back(user);
    users.push_back(std::move(user));
  }
  hub.sendToRoom(roomId, {{"type", "roster"},
                          {"roomId", roomId},
                          {"users", users},
                          {"screenShares", screenShares},
                          {"hiddenVoicePeerIds", json::array()},
                          {"tournamentMembers", json::array()}});
}

void addRoomHandlers(Hub& hub) {
  hub.onLeave([&hub](const Peer& before) {
    // The live connection has already lost its room, so the id comes from `before`, and the roster
    // built here no longer contains the one who left.
    if (!before.roomId.empty()) sendRoster(hub, before.roomId);
  });

  hub.on("listRooms", Access::SignedIn, [&hub](Peer& peer, const json&) { sendRoomList(hub, peer.userId); });

  hub.on("createRoom", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string name = cleanName(frame);
    if (name.empty()) {
      hub.error(peer, "invalid_room_name", "Oda adı 1-64 karakter olmalı.");
      return;
    }
    Room room;
    // Codes are drawn until one is unused, because storing under an existing id would overwrite
    // that room.
    do room.id = newRoomCode();
    while (hub.state().rooms.contains(room.id));
    room.name = name;
    room.ownerId = peer.userId;
    const std::string password = readText(frame, {"password"});
    // An empty hash marks a room without a password; "joinRoom" relies on this.
    if (!password.empty()) room.passwordHash = hashPassword(password);
    room.members[peer.userId] = "owner";
    room.channels.push_back(newChannel("genel"));
    room.channels.push_back(newChannel("Sesli Sohbet"));
    // `room` is moved into the map next, and the id is still needed afterwards to enter it.
    const std::string id = room.id;
    hub.state().rooms[id] = std::move(room);
    hub.changed();
    // The list goes out first, so the client already has the new room on it when "roomJoined"
    // arrives.
    sendRoomList(hub, peer.userId);
    enterRoom(hub, peer, hub.state().rooms[id]);
  });

  hub.on("joinRoom", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const auto found = hub.state().rooms.find(roomIdOf(frame));
    if (found == hub.state().rooms.end()) {
      hub.error(peer, "room_not_found", "Oda bulunamadı. Davet kodunu kontrol edin.");
      return;
    }
    Room& room = found->second;
    // An existing member skips the password and the join step, so for them this works like
    // "openRoom".
    if (!room.members.contains(peer.userId)) {
      if (!room.passwordHash.empty() && !passwordMatches(readText(frame, {"password"}), room.passwordHash)) {
        hub.error(peer, "invalid_room_password", "Oda şifresi yanlış.");
        return;
      }
      room.members[peer.userId] = "member";
      hub.changed();
      // This tells those already inside. The newcomer has usually not entered yet and gets its own
      // member list from enterRoom().
      hub.sendToRoom(room.id, memberListJson(hub, room));
    }
    sendRoomList(hub, peer.userId);
    enterRoom(hub, peer, room);
  });

  hub.on("openRoom", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (Room* room = memberRoom(hub, peer, roomIdOf(frame))) enterRoom(hub, peer, *room);
  });

  hub.on("updateRoom", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = openRoomOf(hub, peer);
    if (room == nullptr) return;
    if (!manages(*room, peer.userId)) {
      hub.error(peer, "room_access_denied", "Bu odayı yalnızca sahibi ve yöneticileri değiştirebilir.");
      return;
    }
    const std::string name = cleanName(frame);
    if (name.empty()) {
      hub.error(peer, "invalid_room_name", "Oda adı 1-64 karakter olmalı.");
      return;
    }
    room->name = name;
    // Three cases: without a password value the old one stays, an empty text removes it, and any
    // other text is hashed and replaces it.
    if (const auto password = json_read::readOptionalText(frame, {"password"})) {
      room->passwordHash = password->empty() ? std::string() : hashPassword(*password);
    }
    hub.changed();
    // The name is part of each member's room list, so members who don't have the room open must be
    // told as well.
    for (const auto& [userId, role] : room->members) sendRoomList(hub, userId);
  });

  hub.on("deleteRoom", Access::SignedIn, [&hub](Peer& peer, const json&) {
    Room* room = openRoomOf(hub, peer);
    if (room == nullptr) return;
    // Being an admin is not enough here, unlike for "updateRoom".
    if (room->ownerId != peer.userId) {
      hub.error(peer, "room_access_denied", "Odayı yalnızca sahibi silebilir.");
      return;
    }
    // The id and the members are copied because erasing the room destroys the originals, and the
    // members still need a fresh list afterwards.
    const std::string id = room->id;
    const auto members = room->members;
    for (Peer* inside : hub.peersInRoom(id)) {
      // Connections are detached before the room is erased, so none of them keeps the id of a room
      // that is gone. The loop runs over a separate list, so clearing the id does not disturb it.
      inside->roomId.clear();
      inside->voiceChannelId.reset();
      hub.send(*inside, {{"type", "roomClosed"}, {"message", "Oda silindi."}});
    }
    hub.state().rooms.erase(id);
    hub.changed();
    for (const auto& [userId, role] : members) sendRoomList(hub, userId);
  });

  hub.on("setRoomArchived", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = memberRoom(hub, peer, roomIdOf(frame));
    if (room == nullptr) return;
    const bool archived = json_read::readTrueOnly(frame, {"archived"});
    // Archiving is a personal mark: the set holds the ids of users who archived the room, and
    // other members see no change. The room need not be open for it.
    if (archived) room->archivedBy.insert(peer.userId);
    else room->archivedBy.erase(peer.userId);
    hub.changed();
    hub.sendToUser(peer.userId, {{"type", "roomArchived"}, {"roomId", room->id}, {"archived", archived}});
  });

  hub.on("createChannel", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = openRoomOf(hub, peer);
    if (room == nullptr) return;
    if (!manages(*room, peer.userId)) {
      hub.error(peer, "channel_access_denied", "Kanal oluşturma yetkiniz yok.");
      return;
    }
    const std::string name = cleanName(frame);
    if (name.empty()) {
      hub.error(peer, "invalid_channel_name", "Kanal adı 1-64 karakter olmalı.");
      return;
    }
    Channel channel = newChannel(name);
    channel.hidden = json_read::readTrueOnly(frame, {"hidden"});
    // Any value other than "tournament" is stored as "normal", so a client can't bring in a kind
    // of its own.
    channel.kind = readText(frame, {"kind"}) == "tournament" ? "tournament" : "normal";
    room->channels.push_back(std::move(channel));
    hub.changed();
    broadcastChannels(hub, *room);
  });

  hub.on("renameChannel", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    // The room is found through the channel, so it does not have to be the one this connection has
    // open.
    Channel* channel = memberChannel(hub, peer, readText(frame, {"channelId"}), &room);
    if (channel == nullptr) return;
    const std::string name = cleanName(frame);
    if (!manages(*room, peer.userId) || name.empty()) {
      hub.error(peer, "channel_access_denied", name.empty() ? "Kanal adı 1-64 karakter olmalı." : "Kanal düzenleme yetkiniz yok.");
      return;
    }
    channel->name = name;
    hub.changed();
    broadcastChannels(hub, *room);
  });

  hub.on("deleteChannel", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, readText(frame, {"channelId"}), &room);
    if (channel == nullptr) return;
    // The size test applies to owners too, so a room keeps at least one channel through this
    // command.
    if (!manages(*room, peer.userId) || room->channels.size() <= 1) {
      hub.error(peer, "channel_access_denied",
                room->channels.size() <= 1 ? "Odanın son kanalı silinemez." : "Kanal silme yetkiniz yok.");
      return;
    }
    // `channel` points into the list being changed, and elements shift during the erase, so the
    // comparison needs its own copy of the id. The pointer must not be used after the erase.
    const std::string id = channel->id;
    std::erase_if(room->channels, [&id](const Channel& candidate) { return candidate.id == id; });
    hub.changed();
    broadcastChannels(hub, *room);
  });

  hub.on("getMessages", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, readText(frame, {"channelId"}), &room);
    if (channel == nullptr) return;
    json messages = json::array();
    // With 250 messages this starts at index 150 and sends the newest hundred, oldest first. The
    // comparison comes first because the sizes are unsigned: 40 - 100 would wrap to a huge index.
    const std::size_t first = channel->messages.size() > kHistoryLength ? channel->messages.size() - kHistoryLength : 0;
    for (std::size_t i = first; i < channel->messages.size(); ++i) {
      messages.push_back(messageJson(hub, channel->messages[i], channel->id));
    }
    hub.send(peer, {{"type", "messageList"}, {"channelId", channel->id}, {"messages", messages}});
  });

  hub.on("listChannelFileShares", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, readText(frame, {"channelId"}), &room);
    if (channel == nullptr) return;
    // A member gets an empty list as the answer; this handler looks up no stored shares.
    hub.send(peer, {{"type", "channelFileShareList"}, {"channelId", channel->id}, {"shares", json::array()}});
  });

  hub.on("sendMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string clientMessageId = readText(frame, {"clientMessageId"});
    // The client's own id travels back with each refusal, so the client can tell which of its
    // pending messages failed.
    const json echo = clientMessageId.empty() ? json::object() : json{{"clientMessageId", clientMessageId}};
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, readText(frame, {"channelId"}), &room, echo);
    if (channel == nullptr) return;
    const std::string content = readText(frame, {"content"});
    // The trimmed text serves only for the blank test; what is stored keeps its surrounding
    // spaces. The limit counts bytes, 65536 of them.
    if (json_read::readTrimmedText(frame, {"content"}).empty() || content.size() > kMaxMessageBytes) {
      hub.error(peer, "invalid_message", content.empty() ? "Boş mesaj gönderilemez." : "Mesaj çok uzun.", echo);
      return;
    }
    // A resent message the server already stored is acknowledged again, never stored twice.
    if (!clientMessageId.empty()) {
      for (const ChatRecord& stored : channel->messages) {
        // The user is compared too, because clients choose these ids and two of them may pick the
        // same one. The search covers this channel only, and a resend does not alter the stored
        // text.
        if (stored.clientMessageId == clientMessageId && stored.userId == peer.userId) {
          hub.send(peer, {{"type", "messageAccepted"}, {"clientMessageId", clientMessageId}, {"messageId", stored.id}});
          return;
        }
      }
    }
    ChatRecord message;
    message.id = newUuid();
    message.clientMessageId = clientMessageId;
    message.userId = peer.userId;
    message.content = content;
    message.createdAt = nowIso();
    if (auto replyTo = json_read::readOptionalText(frame, {"replyTo"}); replyTo && !replyTo->empty()) message.replyTo = replyTo;
    // A copy is stored, so the local message stays usable for the acknowledgement and the
    // broadcast below.
    channel->messages.push_back(message);
    hub.changed();
    if (!clientMessageId.empty()) {
      // The acknowledgement precedes the broadcast, so the sender can already match the stored id
      // when its own message comes back. A sender without the room open gets just the
      // acknowledgement on that connection.
      hub.send(peer, {{"type", "messageAccepted"}, {"clientMessageId", clientMessageId}, {"messageId", message.id}});
    }
    hub.sendToRoom(room->id, {{"type", "message"}, {"message", messageJson(hub, message, channel->id)}});
  });

  hub.on("editMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    auto [channel, message] = openRoomMessage(hub, peer, frame);
    if (message == nullptr) return;
    const std::string content = readText(frame, {"content"});
    // Editing is for the author alone, managers included in the refusal, and a deleted message
    // can't be given new text.
    if (message->userId != peer.userId || message->deletedAt || content.empty() || content.size() > kMaxMessageBytes) {
      hub.error(peer, "message_edit_denied", "Bu mesajı düzenleyemezsiniz.");
      return;
    }
    message->content = content;
    message->editedAt = nowIso();
    hub.changed();
    hub.sendToRoom(peer.roomId, {{"type", "messageUpdated"}, {"message", messageJson(hub, *message, channel->id)}});
  });

  hub.on("deleteMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    auto [channel, message] = openRoomMessage(hub, peer, frame);
    if (message == nullptr) return;
    // The author or a manager may delete. at() finds the room here because openRoomMessage() has
    // just looked it up under the same id.
    if (message->userId != peer.userId && !manages(hub.state().rooms.at(peer.roomId), peer.userId)) {
      hub.error(peer, "message_delete_denied", "Bu mesajı silemezsiniz.");
      return;
    }
    // The text is wiped but the record stays, so the message keeps its place in the history and
    // "getMessages" reports it with its "deletedAt".
    message->content.clear();
    message->deletedAt = nowIso();
    hub.changed();
    hub.sendToRoom(peer.roomId, {{"type", "messageDeleted"},
                                 {"message", {{"id", message->id}, {"channelId", channel->id}, {"content", ""},
                                              {"deletedAt", *message->deletedAt}}}});
  });

  hub.on("pinMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    auto [channel, message] = openRoomMessage(hub, peer, frame);
    if (message == nullptr) return;
    message->pinned = json_read::readTrueOnly(frame, {"pinned"});
    hub.changed();
    hub.sendToRoom(peer.roomId, {{"type", "messagePinned"}, {"message", {{"id", message->id}, {"pinned", message->pinned}}}});
  });

  hub.on("reactMessage", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    auto [channel, message] = openRoomMessage(hub, peer, frame);
    if (message == nullptr) return;
    const std::string emoji = json_read::readTrimmedText(frame, {"emoji"});
    // The text becomes a key stored with the message, so its length is bounded, counted in bytes.
    if (emoji.empty() || emoji.size() > 32) {
      hub.error(peer, "invalid_arguments", texts::kInvalidArguments);
      return;
    }
    // A second reaction with the same emoji takes the first back.
    json& users = message->reactions[emoji];
    // For a new emoji the lookup has just inserted a null, which becomes an empty list of user ids
    // here.
    if (!users.is_array()) users = json::array();
    const auto own = std::find(users.begin(), users.end(), json(peer.userId));
    if (own == users.end()) users.push_back(peer.userId);
    else users.erase(own);
    // If one user reacts twice, the list goes from empty to one id and back to empty, and the key
    // is then dropped. `users` refers to the erased value, so it must not be used after this.
    if (users.empty()) message->reactions.erase(emoji);
    hub.changed();
    hub.sendToRoom(peer.roomId, {{"type", "messageReactions"},
                                 {"message", {{"id", message->id}, {"reactions", message->reactions}}}});
  });
}

// There is no connection to answer, so a refusal is just false, with no error frame. Blank and
// overlong text is not tested here, so that is up to the caller.
bool postRoomMessage(Hub& hub, const std::string& userId, const std::string& channelId, const std::string& content) {
  Room* room = nullptr;
  Channel* channel = hub.state().channel(channelId, &room);
  if (channel == nullptr || room == nullptr || !room->members.contains(userId)) return false;
  ChatRecord message;
  message.id = newUuid();
  message.userId = userId;
  message.content = content;
  message.createdAt = nowIso();
  // The record has no client message id, so the resend check in "sendMessage", which skips empty
  // ids, does not match it.
  channel->messages.push_back(message);
  hub.changed();
  hub.sendToRoom(room->id, {{"type", "message"}, {"message", messageJson(hub, message, channel->id)}});
  return true;
}

}  // namespace quatrima::devserver
