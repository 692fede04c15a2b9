// The notification rules as the server lists them: of a longer rule set only the first 250 in
// the server's order count, whatever order sorting the keys would give.
#include <string>

#include "tests/client_activity/activity_fixture.h"

namespace quatrima {
namespace {

using nlohmann::ordered_json;

class NotificationRulesOrderTest : public ActivityClientTest {};

TEST_F(NotificationRulesOrderTest, OfMoreThan250RulesTheFirst250InTheServersOrderCount) {
  // 251 person rules listed from "u250" down to "u000": sorted, "u000" would come first and
  // "u250" last, so a reader that sorts keeps the wrong one out.
  ordered_json people = ordered_json::object();
  for (int index = 250; index >= 0; --index) {
    const std::string digits = std::to_string(index);
    people["u" + std::string(3 - digits.size(), '0') + digits] = {{"messages", false}};
  }
  ordered_json frame = ordered_json::object();
  frame["type"] = "notificationPreferences";
  frame["settings"] = {{"people", people}, {"channels", {{"kanal-b", {{"calls", false}}}, {"kanal-a", ordered_json::object()}}}};
  fromServerText(frame.dump());

  const NotificationPreferences& rules = client->notifications().notificationPreferences();
  ASSERT_EQ(rules.people.size(), 250u);
  EXPECT_EQ(rules.people.entries().front().first, "u250");
  EXPECT_EQ(rules.people.entries().back().first, "u001");
  EXPECT_FALSE(client->notifications().allowsNotification("messages", std::string_view("u250")));
  EXPECT_FALSE(client->notifications().allowsNotification("messages", std::string_view("u001")));
  EXPECT_TRUE(client->notifications().allowsNotification("messages", std::string_view("u000")));
  ASSERT_EQ(rules.channels.size(), 2u);
  EXPECT_EQ(rules.channels.entries().front().first, "kanal-b");

  // Written back in the same order.
  EXPECT_EQ(rules.toJson()["people"].begin().key(), "u250");
}

}  // namespace
}  // namespace quatrima
