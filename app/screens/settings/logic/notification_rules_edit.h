// The notification settings page: what each switch shows and the whole new rule set a change
// sends. The page keeps no copy of the rules: every switch reads the client's current rules, and
// a change builds a new set from them for the server, whose answer then replaces them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/models/notification_preferences.h"
#include "app/models/quatrima_state_fields.h"

namespace quatrima::settings {

enum class GlobalNotificationSwitch { enabled, messages, calls };

NotificationPreferences withGlobalSwitch(const NotificationPreferences& current, GlobalNotificationSwitch which,
                                         bool on);
// The channel's rule becomes one that holds only "messages" (a "calls" value it held is gone).
NotificationPreferences withChannelMessages(const NotificationPreferences& current, const std::string& channelId,
                                            bool on);
// The person's rule keeps its other kind; `kind` is "messages" or "calls".
NotificationPreferences withPersonSwitch(const NotificationPreferences& current, const std::string& userId,
                                         std::string_view kind, bool on);

struct ChannelSwitchRow {
  std::string channelId;
  std::string title;
  bool on = true;
  bool operator==(const ChannelSwitchRow&) const = default;
};

struct PersonSwitchRow {
  std::string userId;
  std::string title;
  bool messages = true;
  bool calls = true;
  bool operator==(const PersonSwitchRow&) const = default;
};

// The open room's channels in the room's order, each on unless its rule says messages false.
std::vector<ChannelSwitchRow> channelSwitchRows(const ChannelInfoList& channels,
                                                const NotificationPreferences& rules);
// Accepted friends only, in list order.
std::vector<PersonSwitchRow> personSwitchRows(const FriendInfoList& friends,
                                              const NotificationPreferences& rules);

}  // namespace quatrima::settings
