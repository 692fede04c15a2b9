// A channel of the open room.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/immutable_list.h"

namespace quatrima {

struct ChannelInfo {
  std::string id;
  std::string name;
  std::string ownerId;
  std::int64_t messageTtlSeconds = 0;  // lifetime of timed messages, 0 for none
  bool hidden = false;
  ImmutableList<std::string> allowedUserIds;
  std::string kind = "normal";  // "normal" or "tournament"
  std::string tournamentTeamA;
  std::string tournamentTeamB;
  std::int64_t tournamentScoreA = 0;
  std::int64_t tournamentScoreB = 0;
  std::string tournamentScoreNote;
  bool tournamentScoreVisible = false;

  // Raises JsonTypeError when "allowedUserIds" is present and not a list.
  static ChannelInfo fromJson(const nlohmann::json& map);

  // The shown name of a tournament side: the team's name, or "A Takımı" / "B Takımı" while it
  // has none; any other argument comes back unchanged.
  std::string teamDisplayName(std::string_view team) const;

  bool operator==(const ChannelInfo&) const = default;
};

}  // namespace quatrima
