#include "app/services/app_sounds/voice_roster_change.h"

#include <algorithm>

namespace quatrima {
namespace {

bool holds(const VoiceRosterNames& names, std::string_view id) {
  return std::any_of(names.begin(), names.end(), [id](const auto& entry) { return entry.first == id; });
}

// The first entry of `names` that is neither in `other` nor the own connection.
const std::pair<std::string, std::string>* firstMissingFrom(const VoiceRosterNames& names,
                                                            const VoiceRosterNames& other,
                                                            const std::optional<std::string>& own) {
  for (const auto& entry : names) {
    if (own && entry.first == *own) continue;
    if (!holds(other, entry.first)) return &entry;
  }
  return nullptr;
}

}  // namespace

VoiceRosterChange voiceRosterChange(const VoiceRosterNames& previous, const ImmutableList<RoomUser>& users,
                                    const std::optional<std::string>& voiceChannelId,
                                    const std::optional<std::string>& ownConnectionId) {
  VoiceRosterChange change;
  if (!voiceChannelId) return change;
  for (const RoomUser& user : users) {
    if (user.channelId != voiceChannelId) continue;
    // A connection listed twice keeps its first place and its last name.
    auto same = std::find_if(change.names.begin(), change.names.end(),
                             [&user](const auto& entry) { return entry.first == user.id; });
    if (same != change.names.end()) {
      same->second = user.name;
    } else {
      change.names.emplace_back(user.id, user.name);
    }
  }
  if (previous.empty()) return change;
  if (const auto* joined = firstMissingFrom(change.names, previous, ownConnectionId)) {
    change.announcement = VoiceRosterAnnouncement{joined->second + " sese katıldı.", true};
  } else if (const auto* left = firstMissingFrom(previous, change.names, ownConnectionId)) {
    change.announcement = VoiceRosterAnnouncement{left->second + " sesten ayrıldı.", false};
  }
  return change;
}

}  // namespace quatrima
