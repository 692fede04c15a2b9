/*
 * Each edit function copies the current preferences, changes one switch in the copy and returns
 * the whole set, leaving its input untouched. The row builders go the other way and turn a rule
 * set plus the known channels or friends into what the page shows. They read every switch through
 * onUnlessFalse, where a missing rule or value counts as on.
 */
#include "app/screens/settings/logic/notification_rules_edit.h"

namespace quatrima::settings {
namespace {

bool onUnlessFalse(const NotificationRule* rule, std::string_view kind) {
  if (rule == nullptr) return true;
  // A rule that holds only a calls value gives no answer for messages, so messages reads as on;
  // only a stored false turns a switch off.
  return rule->valueFor(kind).value_or(true);
}

}  // namespace

NotificationPreferences withGlobalSwitch(const NotificationPreferences& current, GlobalNotificationSwitch which,
                                         bool on) {
  NotificationPreferences next = current;
  switch (which) {
    case GlobalNotificationSwitch::enabled: next.enabled = on; break;
    case GlobalNotificationSwitch::messages: next.messages = on; break;
    case GlobalNotificationSwitch::calls: next.calls = on; break;
  }
  return next;
}

NotificationPreferences withChannelMessages(const NotificationPreferences& current, const std::string& channelId,
                                            bool on) {
  NotificationPreferences next = current;
  next.channels.set(channelId, NotificationRule{.messages = on, .calls = std::nullopt});
  return next;
}

NotificationPreferences withPersonSwitch(const NotificationPreferences& current, const std::string& userId,
                                         std::string_view kind, bool on) {
  NotificationPreferences next = current;
  const NotificationRule* held = next.people.find(userId);
  // Starting from the held rule keeps the other kind: {messages false} with calls turned on
  // becomes {messages false, calls true}.
  NotificationRule rule = held ? *held : NotificationRule{};
  // Whatever is not kNotifyCalls lands on messages; an unknown kind is not refused.
  if (kind == kNotifyCalls) {
    rule.calls = on;
  } else {
    rule.messages = on;
  }
  next.people.set(userId, rule);
  return next;
}

std::vector<ChannelSwitchRow> channelSwitchRows(const ChannelInfoList& channels,
                                                const NotificationPreferences& rules) {
  std::vector<ChannelSwitchRow> rows;
  for (const ChannelInfo& channel : channels) {
    rows.push_back({channel.id, channel.name, onUnlessFalse(rules.channels.find(channel.id), kNotifyMessages)});
  }
  return rows;
}

std::vector<PersonSwitchRow> personSwitchRows(const FriendInfoList& friends,
                                              const NotificationPreferences& rules) {
  std::vector<PersonSwitchRow> rows;
  for (const FriendInfo& person : friends) {
    // Any other status gets no row, though a rule stored for that person stays in the rule set.
    if (person.status != "accepted") continue;
    const NotificationRule* rule = rules.people.find(person.userId);
    rows.push_back({person.userId, person.name, onUnlessFalse(rule, kNotifyMessages), onUnlessFalse(rule, kNotifyCalls)});
  }
  return rows;
}

}  // namespace quatrima::settings
