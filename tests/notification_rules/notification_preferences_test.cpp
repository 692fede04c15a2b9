#include <gtest/gtest.h>

#include "app/models/notification_preferences.h"

namespace quatrima {
namespace {

using nlohmann::ordered_json;

NotificationPreferences preferencesFrom(std::string_view text) {
  return NotificationPreferences(ordered_json::parse(text));
}

TEST(NotificationPreferences, AllowsFollowsSwitchesThenPersonThenChannelRules) {
  const std::string rules = R"(
      "channels": {"quiet": {"messages": false}, "loud": {"messages": true, "calls": false}},
      "people": {"muted": {"messages": false, "calls": false}, "friend": {"messages": true}})";
  struct Case {
    std::string switches;
    std::string kind;
    NotificationSource source;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {R"("enabled": true)", "messages", {}, true},
      {R"("enabled": false)", "messages", {}, false},
      {R"("enabled": false)", "calls", {}, false},
      {R"("calls": false)", "calls", {}, false},
      {R"("calls": false)", "messages", {}, true},
      // Calls follow their own switch alone: silenced messages still let a call ring.
      {R"("messages": false)", "calls", {}, true},
      {R"("messages": false)", "messages", {}, false},
      // Any other kind is a message for the switches and matches no rule kind.
      {R"("messages": false)", "mentions", {}, false},
      {R"("enabled": true)", "mentions", {.channelId = "quiet"}, true},
      // Rules can only refuse; a rule saying true never overrides a switch that is off.
      {R"("enabled": true)", "messages", {.channelId = "quiet"}, false},
      {R"("enabled": true)", "calls", {.channelId = "quiet"}, true},
      {R"("enabled": true)", "calls", {.channelId = "loud"}, false},
      {R"("messages": false)", "messages", {.channelId = "loud", .senderId = "friend"}, false},
      {R"("enabled": true)", "messages", {.senderId = "muted"}, false},
      {R"("enabled": true)", "calls", {.senderId = "muted"}, false},
      // The person refuses although the channel's rule says true.
      {R"("enabled": true)", "messages", {.channelId = "loud", .senderId = "muted"}, false},
      {R"("enabled": true)", "messages", {.channelId = "quiet", .senderId = "friend"}, false},
      {R"("enabled": true)", "messages", {.channelId = "loud", .senderId = "friend"}, true},
      // Ids are matched exactly; a missing id matches no rule.
      {R"("enabled": true)", "messages", {.channelId = "QUIET", .senderId = "Muted"}, true},
      {R"("enabled": true)", "messages", {.channelId = "unknown", .senderId = "nobody"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches + " " + c.kind + " channel=" + std::string(c.source.channelId.value_or("-")) +
                 " sender=" + std::string(c.source.senderId.value_or("-")));
    EXPECT_EQ(preferencesFrom("{" + c.switches + "," + rules + "}").allows(c.kind, c.source), c.allowed);
  }
}

TEST(NotificationPreferences, MalformedPartsReadAsTheirDefaults) {
  const auto preferences = preferencesFrom(R"({
      "enabled": "false", "messages": 0, "calls": null,
      "channels": ["not", "an", "object"],
      "people": {"text": {"messages": "false", "calls": true}, "number": 5, "empty": {}}})");
  EXPECT_TRUE(preferences.enabled);
  EXPECT_TRUE(preferences.messages);
  EXPECT_TRUE(preferences.calls);
  EXPECT_TRUE(preferences.channels.empty());
  // The text value is dropped, the non-object entry skipped, an entry without kinds kept empty.
  ASSERT_EQ(preferences.people.size(), 2u);
  EXPECT_EQ(*preferences.people.find("text"), (NotificationRule{std::nullopt, true}));
  EXPECT_EQ(*preferences.people.find("empty"), NotificationRule{});
  EXPECT_TRUE(preferences.allows("messages", {.senderId = "text"}));

  for (const auto* text : {"[]", "\"settings\"", "null", "{}"}) {
    EXPECT_EQ(preferencesFrom(text), NotificationPreferences{}) << text;
  }
}

TEST(NotificationPreferences, KeepsTheFirst250RulesInTheServersOrder) {
  ordered_json people = ordered_json::object();
  // Descending ids, so the server's order differs from a sorted one; entry 10 is no object
  // and still counts among the first 250.
  for (int i = 300; i > 0; --i) {
    const std::string id = "user" + std::to_string(i);
    people[id] = i == 290 ? ordered_json("x") : ordered_json{{"messages", false}};
  }
  const NotificationPreferences preferences(ordered_json{{"people", people}});
  ASSERT_EQ(preferences.people.size(), 249u);
  EXPECT_EQ(preferences.people.entries().front().first, "user300");
  EXPECT_EQ(preferences.people.entries().back().first, "user51");
  EXPECT_EQ(preferences.people.find("user290"), nullptr);
  EXPECT_FALSE(preferences.allows("messages", {.senderId = "user51"}));
  EXPECT_TRUE(preferences.allows("messages", {.senderId = "user50"}));
}

TEST(NotificationPreferences, WritesItsJsonFormAndACopyReadsItBack) {
  auto preferences = preferencesFrom(R"({
      "calls": false,
      "channels": {"b": {"calls": true}, "a": {"messages": false, "extra": 1}},
      "people": {"p": {}}})");
  EXPECT_EQ(preferences.toJson().dump(),
            R"({"enabled":true,"messages":true,"calls":false,)"
            R"("channels":{"b":{"calls":true},"a":{"messages":false}},"people":{"p":{}}})");
  EXPECT_EQ(NotificationPreferences(preferences.toJson()), preferences);

  // The settings screen edits a copy; the original stays as it was.
  NotificationPreferences edited = preferences;
  edited.channels.set("a", NotificationRule{true, std::nullopt});
  edited.channels.set("c", NotificationRule{false, false});
  edited.people.remove("p");
  EXPECT_EQ(edited.toJson()["channels"].dump(),
            R"({"b":{"calls":true},"a":{"messages":true},"c":{"messages":false,"calls":false}})");
  EXPECT_EQ(preferences.channels.find("a")->messages, false);
  EXPECT_NE(preferences.people.find("p"), nullptr);

  // The unordered JSON form the dispatcher reads holds the same rules.
  EXPECT_EQ(NotificationPreferences(nlohmann::json::parse(preferences.toJson().dump())).channels.size(), 2u);
}

}  // namespace
}  // namespace quatrima
