// The notification settings page over the settings dialog's host, against the fake server: it
// asks for the rules on opening, sends a whole new rule set for each switch, keeps showing the
// client's rules until the server answers, and lists the open room's channels and the accepted
// friends; without push support every switch is disabled.
#include <gtest/gtest.h>

#include "app/screens/settings/notification_settings_screen.h"
#include "app/screens/settings/views/notification_settings_view.h"
#include "app/services/client/notifications/notifications_module.h"
#include "screens_settings/settings_dialog_fixture.h"

namespace quatrima::test {
namespace {

using namespace std::chrono_literals;

class NotificationSettings : public SettingsDialogTest {
 protected:
  nlohmann::json capabilities() const override { return {{"pushNotifications", true}}; }

  void SetUp() override {
    // The server keeps the rules it is sent.
    server->answer("getNotificationPreferences", [this](FakeConnection& connection, const nlohmann::json&) {
      connection.send({{"type", "notificationPreferences"}, {"settings", stored}});
    });
    SettingsDialogTest::SetUp();
  }

  settings::NotificationSettingsView* page() {
    return find<settings::NotificationSettingsView>("quatrima-notification-settings");
  }

  void answerLastSave() {
    ASSERT_TRUE(pumpUntil([&] { return server->countOfType("setNotificationPreferences") > saves; }))
        << "no rule set was sent";
    const auto frames = server->framesOfType("setNotificationPreferences");
    saves = frames.size();
    stored = frames.back()["settings"];
    server->latest().send({{"type", "notificationPreferences"}, {"settings", stored}});
  }

  nlohmann::json stored = {{"enabled", true}, {"channels", {{"c2", {{"messages", false}, {"calls", false}}}}}};
  std::size_t saves = 0;
};

TEST_F(NotificationSettings, EachSwitchSendsTheWholeSetAndFollowsTheServersAnswer) {
  std::vector<ChannelInfo> channels(2);
  channels[0].id = "c1";
  channels[0].name = "genel";
  channels[1].id = "c2";
  channels[1].name = "oyun";
  std::vector<FriendInfo> friends(2);
  friends[0] = {.userId = "b", .name = "Bora", .status = "accepted"};
  friends[1] = {.userId = "c", .name = "Cem", .status = "pending"};
  QuatrimaClientTestAccess::update(*client, {.friends = FriendInfoList(friends), .currentRoomId = "r1",
                                             .channels = ChannelInfoList(channels)});
  const qtk::Future<void> shown = openNotificationSettings(host, *client);
  ASSERT_TRUE(pumpUntil([&] { return page() != nullptr; }));
  settings::NotificationSettingsView& view = *page();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getNotificationPreferences") == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return view.channelSwitches().size() == 2 && !view.channelSwitches()[1]->active(); }))
      << "the server's rules never showed";
  ASSERT_EQ(view.personSwitches().size(), 1u) << "only accepted friends are listed";
  EXPECT_TRUE(view.channelSwitches()[0]->active());
  EXPECT_TRUE(view.enabledSwitch().control().get_sensitive());
  EXPECT_EQ(view.pushStatus().get_text(), "Sunucuda FCM anahtarı henüz yapılandırılmadı.");
  dynamic_cast<Gtk::Expander*>(view.personSwitches()[0].first->get_parent()->get_parent())->set_expanded(true);
  pumpFor(200ms);
  shot("settings-notifications");

  // A channel without a rule goes off: the switch keeps the client's value until the answer.
  view.channelSwitches()[0]->control().set_active(false);
  pumpFor(100ms);
  EXPECT_TRUE(view.channelSwitches()[0]->active());
  answerLastSave();
  EXPECT_EQ(stored["channels"]["c1"], (nlohmann::json{{"messages", false}}));
  ASSERT_TRUE(pumpUntil([&] { return !view.channelSwitches()[0]->active(); }));

  // The rule with both kinds keeps only "messages" once its switch turns.
  view.channelSwitches()[1]->control().set_active(true);
  answerLastSave();
  EXPECT_EQ(stored["channels"]["c2"], (nlohmann::json{{"messages", true}}));

  // A person's calls switch keeps that person's other kind.
  view.personSwitches()[0].first->control().set_active(false);
  answerLastSave();
  ASSERT_TRUE(pumpUntil([&] { return !view.personSwitches()[0].first->active(); }));
  view.personSwitches()[0].second->control().set_active(false);
  answerLastSave();
  EXPECT_EQ(stored["people"]["b"], (nlohmann::json{{"messages", false}, {"calls", false}}));
  ASSERT_TRUE(pumpUntil([&] { return !view.personSwitches()[0].second->active(); }));

  view.enabledSwitch().control().set_active(false);
  answerLastSave();
  EXPECT_EQ(stored["enabled"], false);
  ASSERT_TRUE(pumpUntil([&] { return !view.enabledSwitch().active(); }));
  EXPECT_EQ(client->notifications().notificationPreferences().channels.size(), 2u);
}

class NotificationSettingsWithoutPush : public SettingsDialogTest {};

TEST_F(NotificationSettingsWithoutPush, ShowsTheRulesDisabledAndSendsNothing) {
  const qtk::Future<void> shown = openNotificationSettings(host, *client);
  ASSERT_TRUE(pumpUntil([&] { return find<settings::NotificationSettingsView>("quatrima-notification-settings"); }));
  auto& view = *find<settings::NotificationSettingsView>("quatrima-notification-settings");
  pumpFor(200ms);
  EXPECT_FALSE(view.enabledSwitch().control().get_sensitive());
  EXPECT_TRUE(view.enabledSwitch().active());
  EXPECT_EQ(view.pushStatus().get_text(), "Bildirimler için sunucu güncellenmeli.");
  EXPECT_TRUE(view.channelSwitches().empty()) << "no room is open";
  EXPECT_EQ(server->countOfType("getNotificationPreferences"), 0u);
  EXPECT_EQ(server->countOfType("setNotificationPreferences"), 0u);
}

}  // namespace
}  // namespace quatrima::test
