// A member of a tournament channel.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/models/json_view.h"

namespace quatrima {

struct TournamentMember {
  std::string id;
  std::string userId;
  std::string name;
  std::string channelId;
  // "A" and "B" name the two sides, "management" and "referee" the organisers.
  std::string tournamentRole = "unassigned";
  bool speaking = false;
  bool muted = false;
  bool deafened = false;

  static TournamentMember read(json_read::View map);
  static TournamentMember fromJson(const nlohmann::json& map) { return read(json_read::View(map)); }

  bool isManagement() const {
    return tournamentRole == "management" || tournamentRole == "referee";
  }

  bool operator==(const TournamentMember&) const = default;
};

}  // namespace quatrima
