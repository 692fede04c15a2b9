/*
 * Stateless helpers that turn a room's fields into card colours, badges and short texts, and track
 * the hovered card by room id.
 */
#include "app/screens/home/logic/room_rules.h"

namespace quatrima::home {

RoomCardLook roomCardLook(bool frozen, const std::string& role) {
  if (frozen) return {kAccentRed, "Donduruldu", RoomTileIcon::snowflake};
  if (role == "owner") return {kAccentBlue, "Kurucu", RoomTileIcon::speechBubbles};
  if (role == "admin") return {kAccentCyan, "Yönetici", RoomTileIcon::speechBubbles};
  // An unknown or empty role also ends here, shown as a plain member.
  return {kAccentCyan, "Üye", RoomTileIcon::speechBubbles};
}

std::string channelCountText(std::int64_t channelCount) { return std::to_string(channelCount) + " kanal"; }

std::string sidebarArchiveText(std::size_t archivedCount) { return "Arşiv (" + std::to_string(archivedCount) + ")"; }

std::optional<std::string> hoverAfterEnter(const std::string& roomId) { return roomId; }

std::optional<std::string> hoverAfterLeave(const std::optional<std::string>& hovered, const std::string& roomId) {
  // An empty optional equals no id, so leaving a card while none is remembered changes nothing.
  if (hovered == roomId) return std::nullopt;
  return hovered;
}

}  // namespace quatrima::home
