// The room list, opening, joining, creating, changing and deleting rooms, the archive and the
// way back home.
#include <algorithm>

#include "app/models/ascii_case.h"
#include "app/models/room_messages.h"
#include "app/models/text_units.h"
#include "app/services/client/core/message_dispatcher.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/client/rooms/rooms_module.h"

namespace quatrima {

namespace {

// setRoomArchived allows 30 sent requests in the window. With 30 still younger than 60 s the next
// one is refused without being sent, and room opens up as soon as the oldest reaches 60 s.
constexpr std::size_t kArchiveRequestsPerWindow = 30;
constexpr std::chrono::seconds kArchiveWindow{60};

// Trims first, then upper-cases, so " ab12 " and "AB12" name the same room. Pending archive
// requests are stored in this form.
std::string roomKey(std::string_view roomId) { return asciiUpper(trimWhitespace(roomId)); }

}  // namespace

void RoomsModule::registerRoomListHandlers(MessageDispatcher& dispatcher) {
  dispatcher.on("roomList", [this](const nlohmann::json& frame) {
    // The new list replaces every room's flag, so requests still waiting are dropped with the old
    // list. A refusal that arrives afterwards finds the queue empty and cannot put an outdated
    // flag back over the server's list.
    pendingArchiveRequests_.clear();
    QuatrimaStateChanges changes;
    changes.rooms = RoomListMessage::fromJson(frame).rooms;
    context_.update(changes);
  });
  dispatcher.on("roomArchived", [this](const nlohmann::json& frame) {
    if (!context_.capabilities().roomArchive) return;
    const RoomArchivedMessage message = RoomArchivedMessage::fromJson(frame);
    // The client that asked has applied and announced the change when it sent the request, so
    // only the echo of someone else's change is announced here.
    const auto own = std::find_if(pendingArchiveRequests_.begin(), pendingArchiveRequests_.end(),
                                  [&message](const PendingArchiveRequest& request) { return request.roomId == message.roomId; });
    // Kept as a bool because erasing the entry makes the iterator unusable. The search finds the
    // oldest entry for the room, so two quick changes to one room are used up by two echoes, one
    // each.
    const bool wasOwn = own != pendingArchiveRequests_.end();
    if (wasOwn) pendingArchiveRequests_.erase(own);
    applyRoomArchived(message.roomId, message.archived, !wasOwn);
  });
}

void RoomsModule::listRooms() { context_.send({{"type", "listRooms"}}); }

// Home is hidden and the screens are notified before the server has answered. A room that is
// already open is only refreshed; any other room is requested.
void RoomsModule::openRoom(const std::string& roomId) {
  const std::string id = roomKey(roomId);
  QuatrimaStateChanges changes;
  changes.homeVisible = false;
  context_.update(changes);
  context_.notify();
  const QuatrimaState& state = context_.state();
  if (state.currentRoomId() && asciiUpper(*state.currentRoomId()) == id) {
    if (const auto& selected = state.selectedChannelId()) {
      // A copy, because the reference leads into the state and getMessages runs before the id is
      // used a second time.
      const std::string channelId = *selected;
      getMessages(channelId);
      listChannelFileShares(channelId);
    }
    return;
  }
  context_.send({{"type", "openRoom"}, {"roomId", id}});
}

void RoomsModule::joinRoom(const std::string& roomIdOrInviteCode, const std::string& password) {
  context_.send({{"type", "joinRoom"}, {"roomId", asciiUpper(roomIdOrInviteCode)}, {"password", password}});
}

void RoomsModule::createRoom(const std::string& name, const std::string& password) {
  context_.send({{"type", "createRoom"}, {"name", name}, {"password", password}});
}

void RoomsModule::updateRoom(const std::string& name, const std::optional<std::string>& password) {
  nlohmann::json message = {{"type", "updateRoom"}, {"name", name}};
  // No password leaves the key out, while an empty one is sent as an empty string, so the server
  // can tell the two apart.
  if (password) message["password"] = *password;
  context_.send(message);
}

void RoomsModule::deleteRoom() { context_.send({{"type", "deleteRoom"}}); }

bool RoomsModule::setRoomArchived(const std::string& roomId, bool archived) {
  const QuatrimaState& state = context_.state();
  const std::string id = roomKey(roomId);
  if (!context_.capabilities().roomArchive || !state.connected() || !state.user() || id.empty()) return false;

  // A rolling minute: the oldest requests fall out as they reach 60 s of age.
  const auto now = context_.scheduler().now();
  // Times are appended in sending order, so the loop can stop at the first one still inside the
  // window.
  while (!archiveRequestTimes_.empty() && now - archiveRequestTimes_.front() >= kArchiveWindow) {
    archiveRequestTimes_.pop_front();
  }
  if (archiveRequestTimes_.size() >= kArchiveRequestsPerWindow) {
    context_.setStatusMessage("Çok fazla arşiv isteği. Biraz bekleyip yeniden deneyin.");
    return false;
  }
  // Sending comes before all bookkeeping: a failed send uses up none of the budget, queues no
  // entry and leaves the list unchanged.
  if (!context_.send({{"type", "setRoomArchived"}, {"roomId", id}, {"archived", archived}})) {
    context_.setStatusMessage("Arşiv isteği gönderilemedi. Bağlantınızı kontrol edin.");
    return false;
  }
  archiveRequestTimes_.push_back(now);
  // The old flag has to be read before applyRoomArchived overwrites it. Otherwise a refusal would
  // "restore" the value that was just refused.
  pendingArchiveRequests_.push_back({id, isRoomArchived(id)});
  applyRoomArchived(id, archived);
  context_.notify();
  return true;
}

std::size_t RoomsModule::archivedRoomCount() const {
  const auto& rooms = context_.state().rooms();
  return static_cast<std::size_t>(std::count_if(rooms.begin(), rooms.end(), [](const RoomSummary& room) { return room.archived; }));
}

bool RoomsModule::isRoomArchived(const std::string& roomId) const {
  const std::string id = roomKey(roomId);
  const auto& rooms = context_.state().rooms();
  return std::any_of(rooms.begin(), rooms.end(),
                     [&id](const RoomSummary& room) { return room.archived && asciiUpper(room.id) == id; });
}

// The ids in the list are upper-cased for the comparison but `roomId` is not, so callers pass it
// in upper case. An id that matches no room changes no flag, yet is still announced when
// `announce` is set.
void RoomsModule::applyRoomArchived(const std::string& roomId, bool archived, bool announce) {
  std::vector<RoomSummary> rooms = context_.state().rooms().toVector();
  for (RoomSummary& room : rooms) {
    if (asciiUpper(room.id) == roomId) room.archived = archived;
  }
  QuatrimaStateChanges changes;
  changes.rooms = std::move(rooms);
  context_.update(changes);
  if (announce) announceRoomArchive(archived ? "Oda arşivlendi." : "Oda arşivden çıkarıldı.");
}

void RoomsModule::announceRoomArchive(const std::string& text) {
  roomArchiveNotice_ = text;
  // Counts up even when the text is the same as before, so two equal notices in a row can be told
  // apart.
  ++roomArchiveNoticeSerial_;
  QuatrimaStateChanges changes;
  changes.status = text;
  context_.update(changes);
}

void RoomsModule::returnHome(int tab) {
  // Set before the notification below, so a screen that reacts to it already reads the right tab.
  requestedHomeTab_ = tab == 1 ? 1 : 0;
  QuatrimaStateChanges changes;
  changes.homeVisible = true;
  context_.update(changes);
  context_.notify();
  listRooms();
  if (memberListeners_) memberListeners_->listFriends();
}

}  // namespace quatrima
