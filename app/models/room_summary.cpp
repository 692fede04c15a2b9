#include "app/models/room_summary.h"

#include "app/models/json_read.h"

namespace quatrima {

using namespace json_read;

RoomSummary RoomSummary::fromJson(const nlohmann::json& map) {
  RoomSummary room;
  room.id = readText(map, {"id"});
  room.name = readText(map, {"name"});
  room.role = readText(map, {"role"}, "member");
  // The room list comes straight from the database rows, so the snake_case column names win.
  room.channelCount = readWhole(map, {"channel_count", "channelCount"});
  room.frozen = readTrueOnly(map, {"frozen"});
  room.frozenReason = readText(map, {"frozen_reason", "frozenReason"});
  room.archived = readTrueOnly(map, {"archived"});
  return room;
}

}  // namespace quatrima
