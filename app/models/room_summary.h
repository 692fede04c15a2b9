// An entry of the user's room list.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace quatrima {

struct RoomSummary {
  std::string id;
  std::string name;
  std::string role = "member";  // the user's role in that room
  std::int64_t channelCount = 0;
  bool frozen = false;  // frozen by an administrator
  std::string frozenReason;
  bool archived = false;

  static RoomSummary fromJson(const nlohmann::json& map);

  bool operator==(const RoomSummary&) const = default;
};

}  // namespace quatrima
