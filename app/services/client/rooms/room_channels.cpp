// The open room: joining it, its channels, its ends (closed, kicked, banned), moderation and
// ownership, and the channel commands.
#include <algorithm>

#include "app/models/room_messages.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/rooms/rooms_module.h"

namespace quatrima {

namespace {

// Channel keys are asked for at most this many channels of a joined room, so that a room with
// many channels does not flood the server; the rest follow when a channel is opened.
constexpr std::size_t kChannelKeyRequestLimit = 20;

bool hasChannel(const std::vector<ChannelInfo>& channels, const std::string& id) {
  return std::any_of(channels.begin(), channels.end(), [&id](const ChannelInfo& channel) { return channel.id == id; });
}

// A template because the ids are taken both from a frame's vector and from the channel list kept
// in the state. The order of the channels is kept.
template <class Channels>
std::vector<std::string> idsOf(const Channels& channels) {
  std::vector<std::string> ids;
  ids.reserve(channels.size());
  for (const ChannelInfo& channel : channels) ids.push_back(channel.id);
  return ids;
}

}  // namespace

void RoomsModule::registerRoomHandlers(MessageDispatcher& dispatcher) {
  dispatcher.on("roomJoined", [this](const nlohmann::json& frame) { handleRoomJoined(RoomJoinedMessage::fromJson(frame)); });
  dispatcher.on("channels", [this](const nlohmann::json& frame) { handleChannels(ChannelsMessage::fromJson(frame)); });
  for (const char* type : {"roomClosed", "kicked", "banned"}) {
    dispatcher.on(type, [this](const nlohmann::json& frame) { leaveEndedRoom(RoomLeftMessage::fromJson(frame).message); });
  }
  dispatcher.on("roomModerationUpdated", [this](const nlohmann::json& frame) {
    // The message concerns the open room; it carries no room id.
    currentRoomFrozen_ = json_read::readTrueOnly(frame, {"frozen"});
    // Freezing ends the local voice; lifting the freeze does not start it again.
    if (currentRoomFrozen_ && voice_) voice_->stopLocal();
    QuatrimaStateChanges changes;
    changes.status = currentRoomFrozen_ ? "Oda yönetici tarafından donduruldu." : "Oda yeniden kullanıma açıldı.";
    context_.update(changes);
    listRooms();
  });
  dispatcher.on("roomOwnershipTransferred", [this](const nlohmann::json& frame) {
    const RoomOwnershipMessage message = RoomOwnershipMessage::fromJson(frame);
    const auto& user = context_.state().user();
    QuatrimaStateChanges changes;
    // The role changes only when the signed-in user is the new owner. Without a user in the state
    // this takes the other branch, and the role stays as it was.
    if (user && user->userId == message.newOwnerId) {
      changes.roomRole = "owner";
      changes.status = "Bu odanın yeni sahibi sizsiniz.";
    } else {
      // The previous owner's role changes with the server's next member list.
      changes.status = "Oda sahipliği @" + message.newOwnerUsername + " hesabına aktarıldı.";
    }
    context_.update(changes);
  });
  dispatcher.on("memberPermissionsUpdated", [this](const nlohmann::json& frame) {
    // The members' flags themselves change with the next member list or roster.
    const MemberPermissionsMessage message = MemberPermissionsMessage::fromJson(frame);
    // One status line is shown per frame, and the voice right comes first: when both rights are
    // revoked, only the voice text appears.
    context_.setStatusMessage(message.joinVoiceRevoked      ? "Ses kanalına katılma yetkiniz kapatıldı."
                              : message.sendMessagesRevoked ? "Mesaj gönderme yetkiniz kapatıldı."
                                                            : "Oda yetkileriniz güncellendi.");
  });
  dispatcher.on("invisibleVoicePreferenceUpdated", [this](const nlohmann::json& frame) {
    context_.setStatusMessage(json_read::readText(frame, {"message"}, "Sesteki görünürlük tercihiniz güncellendi."));
  });
}

// Enters the room in a fixed order: pick the channel, put the whole room into the state, then send
// the requests. The state must come first, because RoomChat drops a message list whose channel is
// not the selected one.
void RoomsModule::handleRoomJoined(const RoomJoinedMessage& message) {
  const std::vector<ChannelInfo>& channels = message.channels;
  const bool restoring = context_.restoresRoom(message.roomId);
  const RestoreTarget restore = context_.restoreTarget();
  std::optional<std::string> selected;
  // The restored channel counts only if the room still has it. With channels a and b and a restore
  // target of b, b is selected; if b is gone, or this is an ordinary join, the first channel is
  // taken.
  if (restoring && restore.channelId && hasChannel(channels, *restore.channelId)) {
    selected = restore.channelId;
  } else if (!channels.empty()) {
    selected = channels.front().id;
  }
  if (channelKeys_) channelKeys_->clearPendingRoomEnvelopes();

  QuatrimaStateChanges changes;
  changes.status = restoring ? "Bağlantı ve oda geri yüklendi." : "Odaya girildi.";
  changes.currentRoomId = message.roomId;
  changes.currentRoomName = message.roomName;
  changes.roomRole = message.role;
  changes.channels = channels;
  changes.users = RoomUserList();
  // A room without channels selects none: a channel of the previous room must not stay selected.
  changes.selectedChannelId = selected;
  changes.messages = ChatMessageList();
  changes.channelFileShares = ChannelFileShareList();
  changes.homeVisible = restoring && restore.homeVisible;
  if (restoring) {
    changes.muted = restore.muted;
    changes.deafened = restore.deafened;
  }
  changes.clearPendingInvite = true;
  context_.update(changes);

  // A clicked notification overrides the selection, but only when its room is the one just joined
  // and the channel is in it. Otherwise both ids stay set here.
  if (notificationRoomId_ == message.roomId && notificationChannelId_ && hasChannel(channels, *notificationChannelId_)) {
    const std::string clicked = *notificationChannelId_;
    QuatrimaStateChanges select;
    select.selectedChannelId = clicked;
    context_.update(select);
    getMessages(clicked);
    notificationRoomId_.reset();
    notificationChannelId_.reset();
  }
  // Taken from the join, so that the flag neither keeps the previous room's value nor misses a
  // room that is already frozen.
  currentRoomFrozen_ = message.frozen;
  // Messages queued for this room may go now.
  if (outboxPump_) outboxPump_->startPump();
  if (selected) {
    getMessages(*selected);
    listChannelFileShares(*selected);
  }
  if (channelKeys_) {
    // The limit counts the channels looked at, not the requests sent. With 35 channels the loop
    // covers the first 20; if the selected one is among them and none has loaded keys, 19 requests
    // go out.
    const std::size_t keyed = std::min(channels.size(), kChannelKeyRequestLimit);
    for (std::size_t i = 0; i < keyed; ++i) {
      const std::string& id = channels[i].id;
      // The selected channel is skipped because getMessages has just asked for its keys.
      if (id != selected && !channelKeys_->hasLoaded(id)) channelKeys_->requestChannelKeys(id);
    }
  }
  if (restoring) context_.completeRestore(message.roomId, idsOf(channels));
}

// Takes in a new channel list while the room stays open. A selection that is still listed is kept
// and nothing is requested; a vanished one moves to the first channel, whose messages and file
// shares are then requested. With b selected and a new list of a and c, a becomes selected.
void RoomsModule::handleChannels(const ChannelsMessage& message) {
  const std::vector<ChannelInfo>& channels = message.channels;
  const auto& current = context_.state().selectedChannelId();
  const bool kept = current && hasChannel(channels, *current);
  QuatrimaStateChanges changes;
  changes.channels = channels;
  // An empty list leaves the selection as it was.
  if (!kept && !channels.empty()) changes.selectedChannelId = channels.front().id;
  context_.update(changes);
  if (!kept && !channels.empty()) {
    const std::string first = channels.front().id;
    getMessages(first);
    listChannelFileShares(first);
  }
}

void RoomsModule::leaveEndedRoom(const std::string& status) {
  if (voice_) voice_->stopLocal();
  // The ids come from the state, so this has to run before clearRoom is applied to it.
  if (channelKeys_) channelKeys_->dropChannels(idsOf(context_.state().channels()));
  QuatrimaStateChanges changes;
  changes.status = status;
  changes.clearRoom = true;
  context_.update(changes);
  currentRoomFrozen_ = false;
  listRooms();
}

// This and the channel commands below only send a frame and leave the state alone; handleChannels
// takes in the list that the server sends.
void RoomsModule::createChannel(const std::string& name, bool hidden, const std::string& kind) {
  context_.send({{"type", "createChannel"}, {"name", name}, {"hidden", hidden}, {"kind", kind}});
}

void RoomsModule::renameChannel(const std::string& channelId, const std::string& name) {
  context_.send({{"type", "renameChannel"}, {"channelId", channelId}, {"name", name}});
}

void RoomsModule::deleteChannel(const std::string& channelId) {
  context_.send({{"type", "deleteChannel"}, {"channelId", channelId}});
}

void RoomsModule::setChannelPrivacy(const std::string& channelId, const std::vector<std::string>& allowedUserIds,
                                    bool hidden) {
  context_.send({{"type", "setChannelPrivacy"}, {"channelId", channelId}, {"hidden", hidden}, {"allowedUserIds", allowedUserIds}});
}

void RoomsModule::setChannelMessageTtl(const std::string& channelId, std::int64_t seconds) {
  context_.send({{"type", "setChannelMessageTtl"}, {"channelId", channelId}, {"seconds", seconds}});
}

// Empties the lists before asking for the new channel's content, so that nothing of the old
// channel shows under the new selection while the answers are on their way.
void RoomsModule::selectChannel(const std::string& channelId) {
  // Messages of the previous channel that wait for a key are no longer shown anywhere.
  if (channelKeys_) channelKeys_->clearPendingRoomEnvelopes();
  QuatrimaStateChanges changes;
  changes.selectedChannelId = channelId;
  changes.messages = ChatMessageList();
  changes.channelFileShares = ChannelFileShareList();
  context_.update(changes);
  context_.notify();
  getMessages(channelId);
  listChannelFileShares(channelId);
}

// Keys are asked for together with the history, so a caller of this method gets both and needs no
// key request of its own.
void RoomsModule::getMessages(const std::string& channelId) {
  context_.send({{"type", "getMessages"}, {"channelId", channelId}});
  if (channelKeys_) channelKeys_->requestChannelKeys(channelId);
}

void RoomsModule::listChannelFileShares(const std::string& channelId) {
  context_.send({{"type", "listChannelFileShares"}, {"channelId", channelId}});
}


}  // namespace quatrima
