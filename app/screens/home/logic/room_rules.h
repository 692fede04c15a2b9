// Which rooms the room list, the sidebar and the archive page show, how a room card looks, and
// which card the pointer is over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/room_summary.h"

namespace quatrima::home {

// 0xAARRGGBB, as the kit draws.
using AccentColor = std::uint32_t;

inline constexpr AccentColor kAccentRed = 0xFFFF6178;
inline constexpr AccentColor kAccentBlue = 0xFF74BAFF;
inline constexpr AccentColor kAccentCyan = 0xFF55E7FF;

enum class RoomTileIcon { snowflake, speechBubbles };

struct RoomCardLook {
  AccentColor accent = kAccentCyan;
  std::string badge;
  RoomTileIcon icon = RoomTileIcon::speechBubbles;

  bool operator==(const RoomCardLook&) const = default;
};

// A frozen room is marked as such whatever the user's role in it.
RoomCardLook roomCardLook(bool frozen, const std::string& role);

// A room's key in the lists: its id.
inline const std::string& roomKey(const RoomSummary& room) { return room.id; }

// "3 kanal".
std::string channelCountText(std::int64_t channelCount);

// The indexes of the rooms not archived, in list order: the room list and the sidebar.
template <class Rooms>
std::vector<std::size_t> listedRoomIndexes(const Rooms& rooms) {
  std::vector<std::size_t> indexes;
  std::size_t index = 0;
  for (const RoomSummary& room : rooms) {
    if (!room.archived) indexes.push_back(index);
    ++index;
  }
  return indexes;
}

// The indexes of the archived rooms, in list order; none while the server offers no archive.
template <class Rooms>
std::vector<std::size_t> archivedRoomIndexes(const Rooms& rooms, bool archiveSupported) {
  std::vector<std::size_t> indexes;
  if (!archiveSupported) return indexes;
  std::size_t index = 0;
  for (const RoomSummary& room : rooms) {
    if (room.archived) indexes.push_back(index);
    ++index;
  }
  return indexes;
}

// "Arşiv (2)": the sidebar's archive entry.
std::string sidebarArchiveText(std::size_t archivedCount);

// The card under the pointer. The pointer leaving a card clears it only while that card is the
// one remembered, so a quick move from card A to card B keeps B whichever event comes first.
std::optional<std::string> hoverAfterEnter(const std::string& roomId);
std::optional<std::string> hoverAfterLeave(const std::optional<std::string>& hovered, const std::string& roomId);

}  // namespace quatrima::home
