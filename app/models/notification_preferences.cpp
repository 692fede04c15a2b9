/*
 * Reads notification settings from JSON into switches and two rule lists, writes them back, and
 * decides whether an event may notify. Both JSON constructors run the same template, so they
 * differ only in the order in which entries arrive. Rules sit in a vector searched from the front,
 * which keeps that order for writing. A kind that a rule leaves out stays unset through reading,
 * look-up and writing, so it is never confused with an explicit true.
 */
#include "app/models/notification_preferences.h"

#include <algorithm>

namespace quatrima {
namespace {

// True unless the value is the JSON literal false (a missing key included).
template <class Json>
bool falseOnly(const Json& map, const char* key) {
  // Values such as 0 or the text "false" count as on. The type test must come before get<bool>(),
  // which throws on a value that is not a boolean.
  const auto found = map.find(key);
  return found == map.end() || !found->is_boolean() || found->template get<bool>();
}

template <class Json>
std::optional<bool> booleanOnly(const Json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_boolean()) return std::nullopt;
  return found->template get<bool>();
}

template <class Json>
NotificationRuleSet readRules(const Json& value) {
  NotificationRuleSet rules;
  if (!value.is_object()) return rules;
  std::size_t taken = 0;
  // `taken` also advances on skipped entries, since `continue` still runs the increment: with 260
  // entries of which 10 among the first 250 are no objects, 240 rules are read.
  for (auto entry = value.begin(); entry != value.end() && taken < kMaxNotificationRules; ++entry, ++taken) {
    if (!entry->is_object()) continue;
    rules.set(entry.key(), NotificationRule{booleanOnly(*entry, "messages"), booleanOnly(*entry, "calls")});
  }
  return rules;
}

template <class Json>
void readInto(NotificationPreferences& preferences, const Json& json) {
  if (!json.is_object()) return;
  preferences.enabled = falseOnly(json, "enabled");
  preferences.messages = falseOnly(json, "messages");
  preferences.calls = falseOnly(json, "calls");
  if (const auto channels = json.find("channels"); channels != json.end()) preferences.channels = readRules(*channels);
  if (const auto people = json.find("people"); people != json.end()) preferences.people = readRules(*people);
}

nlohmann::ordered_json rulesJson(const NotificationRuleSet& rules) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [id, rule] : rules.entries()) {
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    // Unset kinds are left out, so an empty rule is written as {} and reads back as an empty rule.
    if (rule.messages) kinds["messages"] = *rule.messages;
    if (rule.calls) kinds["calls"] = *rule.calls;
    object[id] = std::move(kinds);
  }
  return object;
}

bool ruleRefuses(const NotificationRuleSet& rules, std::optional<std::string_view> id, std::string_view kind) {
  if (!id) return false;
  const NotificationRule* rule = rules.find(*id);
  // An unset optional does not equal false, so only a stored false refuses.
  return rule != nullptr && rule->valueFor(kind) == false;
}

}  // namespace

std::optional<bool> NotificationRule::valueFor(std::string_view kind) const {
  if (kind == kNotifyMessages) return messages;
  if (kind == kNotifyCalls) return calls;
  // No rule can refuse a kind other than these two.
  return std::nullopt;
}

const NotificationRule* NotificationRuleSet::find(std::string_view id) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.first == id; });
  return found == entries_.end() ? nullptr : &found->second;
}

void NotificationRuleSet::set(std::string id, NotificationRule rule) {
  for (auto& entry : entries_) {
    if (entry.first == id) {
      entry.second = rule;
      return;
    }
  }
  entries_.emplace_back(std::move(id), rule);
}

void NotificationRuleSet::remove(std::string_view id) {
  std::erase_if(entries_, [id](const Entry& entry) { return entry.first == id; });
}

NotificationPreferences::NotificationPreferences(const nlohmann::ordered_json& json) { readInto(*this, json); }

NotificationPreferences::NotificationPreferences(const nlohmann::json& json) { readInto(*this, json); }

nlohmann::ordered_json NotificationPreferences::toJson() const {
  nlohmann::ordered_json json;
  json["enabled"] = enabled;
  json["messages"] = messages;
  json["calls"] = calls;
  json["channels"] = rulesJson(channels);
  json["people"] = rulesJson(people);
  return json;
}

bool NotificationPreferences::allows(std::string_view kind, NotificationSource source) const {
  if (!enabled) return false;
  // Calls have their own switch: a user who silenced messages still hears a friend calling.
  if (kind == kNotifyCalls ? !calls : !messages) return false;
  // Either refusal is enough: a person rule of false blocks the sender even in a channel whose
  // rule says true.
  if (ruleRefuses(people, source.senderId, kind)) return false;
  if (ruleRefuses(channels, source.channelId, kind)) return false;
  return true;
}

}  // namespace quatrima
