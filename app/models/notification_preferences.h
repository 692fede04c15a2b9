// The user's notification rules: everything on or off, messages, calls, and exceptions per
// channel and per person. The server keeps them; the client mirrors the last copy it sent, and
// asks `allows` before every message sound, call sound and desktop notification.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima {

// A rule set never holds more entries than this; the rest of a longer object is ignored.
inline constexpr std::size_t kMaxNotificationRules = 250;

// The two kinds a rule can switch. Any other kind counts as a message for the global switches.
inline constexpr std::string_view kNotifyMessages = "messages";
inline constexpr std::string_view kNotifyCalls = "calls";

// One channel's or one person's exception: only the kinds that were given are held.
struct NotificationRule {
  std::optional<bool> messages;
  std::optional<bool> calls;

  // The value for "messages" or "calls"; nothing for a kind the rule does not hold.
  std::optional<bool> valueFor(std::string_view kind) const;

  bool operator==(const NotificationRule&) const = default;
};

// Rules by channel id or user id, in the order the server listed them (which decides what the
// first 250 are, and how they are written back).
class NotificationRuleSet {
 public:
  using Entry = std::pair<std::string, NotificationRule>;

  const NotificationRule* find(std::string_view id) const;
  // Replaces the rule of `id` in its place, or adds it at the end.
  void set(std::string id, NotificationRule rule);
  void remove(std::string_view id);

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const NotificationRuleSet&) const = default;

 private:
  std::vector<Entry> entries_;
};

// Where a message or call comes from; a missing id matches no rule.
struct NotificationSource {
  std::optional<std::string_view> channelId;
  std::optional<std::string_view> senderId;
};

struct NotificationPreferences {
  bool enabled = true;
  bool messages = true;
  bool calls = true;
  NotificationRuleSet channels;
  NotificationRuleSet people;

  // All defaults.
  NotificationPreferences() = default;
  // Reads the server's "settings" object. The ordered form keeps the server's order of rules;
  // the plain form can only offer its keys sorted. Malformed parts read as their defaults:
  // the switches are on unless the value is the literal false, a rule set that is no object is
  // empty, an entry whose value is no object is skipped, and a rule value that is not a boolean
  // is dropped (an entry with neither kind still yields an empty rule).
  explicit NotificationPreferences(const nlohmann::ordered_json& json);
  explicit NotificationPreferences(const nlohmann::json& json);

  // {"enabled", "messages", "calls", "channels", "people"} in this order; each rule as an object
  // such as {"messages": false}.
  nlohmann::ordered_json toJson() const;

  // Whether a message or call of `kind` ("messages" or "calls") from `source` may make a sound
  // and raise a desktop notification. Everything off, or the global switch of the kind off
  // (calls answer to their own switch only; any other kind to the messages switch), wins over
  // any rule; then a person rule or a channel rule
  // that says false for the kind refuses; a rule that says true never overrides a switch.
  bool allows(std::string_view kind, NotificationSource source = {}) const;

  bool operator==(const NotificationPreferences&) const = default;
};

}  // namespace quatrima
