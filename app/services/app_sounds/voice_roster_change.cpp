#include "app/services/app_sounds/voice_roster_change.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quatrima {
namespace {

// The first entry of `names` whose id `other` lacks, the own connection aside. A busy voice
// channel holds a hundred members or more, so the ids are looked up, not searched.
template <class Ids>
const std::pair<std::string, std::string>* firstMissingFrom(const VoiceRosterNames& names, const Ids& other,
                                                            const std::optional<std::string>& own) {
  for (const auto& entry : names) {
    if (own && entry.first == *own) continue;
    if (!other.contains(entry.first)) return &entry;
  }
  return nullptr;
}

}  // namespace

VoiceRosterChange voiceRosterChange(const VoiceRosterNames& previous, const ImmutableList<RoomUser>& users,
                                    const std::optional<std::string>& voiceChannelId,
                                    const std::optional<std::string>& ownConnectionId) {
  VoiceRosterChange change;
  if (!voiceChannelId) return change;
  // Each connection's place in `change.names`, by the id in `users` (which outlives this).
  std::unordered_map<std::string_view, std::size_t> placeOf;
  for (const RoomUser& user : users) {
    if (user.channelId != voiceChannelId) continue;
    // A connection listed twice keeps its first place and its last name.
    const auto [place, added] = placeOf.emplace(user.id, change.names.size());
    if (added) {
      change.names.emplace_back(user.id, user.name);
    } else {
      change.names[place->second].second = user.name;
    }
  }
  if (previous.empty()) return change;
  std::unordered_set<std::string_view> before;
  before.reserve(previous.size());
  for (const auto& entry : previous) before.insert(entry.first);
  if (const auto* joined = firstMissingFrom(change.names, before, ownConnectionId)) {
    change.announcement = VoiceRosterAnnouncement{joined->second + " sese katıldı.", true};
  } else if (const auto* left = firstMissingFrom(previous, placeOf, ownConnectionId)) {
    change.announcement = VoiceRosterAnnouncement{left->second + " sesten ayrıldı.", false};
  }
  return change;
}

bool sameVoiceMembers(const ImmutableList<RoomUser>& before, const ImmutableList<RoomUser>& users,
                      const std::string& voiceChannelId) {
  if (before.size() != users.size()) return false;
  bool same = true;
  users.forEachReplaced(before, [&](std::size_t index) {
    const RoomUser& was = before[index];
    const RoomUser& is = users[index];
    const bool wasInVoice = was.channelId == voiceChannelId;
    if (wasInVoice != (is.channelId == voiceChannelId)) same = false;
    if (wasInVoice && (was.id != is.id || was.name != is.name)) same = false;
  });
  return same;
}

}  // namespace quatrima
