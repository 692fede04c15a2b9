#include "app/models/roster_reads.h"

#include <bit>
#include <cstdint>
#include <iterator>

#include "app/models/json_read.h"

namespace quatrima {
namespace {

// Equal down to the kind of every value: nlohmann's == takes 1 and 1.0 (or 0.0 and -0.0) as
// equal, yet their text forms, which the readers use, differ.
bool sameValue(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::object: {
      if (a.size() != b.size()) return false;
      const auto& left = a.get_ref<const nlohmann::json::object_t&>();
      const auto& right = b.get_ref<const nlohmann::json::object_t&>();
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !sameValue(l->second, r->second)) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t index = 0; index < a.size(); ++index) {
        if (!sameValue(a[index], b[index])) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return a == b;
  }
}

}  // namespace

RoomUser RosterReads::read(const nlohmann::json& item, ProfileCache& profiles) {
  const nlohmann::json* idValue = json_read::firstPresent(item, {"id"});
  std::string connectionId = idValue != nullptr ? json_read::textForm(*idValue) : std::string();
  const auto kept = byConnection_.find(connectionId);
  if (kept != byConnection_.end() && sameValue(kept->second.object, item) &&
      kept->second.profileStamp == profiles.changeStamp(item)) {
    kept->second.roster = roster_;
    return kept->second.user;
  }

  nlohmann::json filled;
  RoomUser user = RoomUser::fromJson(profiles.withCachedProfile(item, filled));
  // Only a member with a connection id is kept: nothing else tells two of them apart.
  if (connectionId.empty()) return user;
  Kept entry{item, profiles.changeStamp(item), user, roster_};
  if (kept != byConnection_.end()) {
    kept->second = std::move(entry);
  } else {
    byConnection_.emplace(std::move(connectionId), std::move(entry));
  }
  return user;
}

void RosterReads::finishRoster() {
  for (auto kept = byConnection_.begin(); kept != byConnection_.end();) {
    kept = kept->second.roster == roster_ ? std::next(kept) : byConnection_.erase(kept);
  }
  ++roster_;
}

}  // namespace quatrima
