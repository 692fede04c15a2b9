// The notification settings page against the development server: a changed rule is stored by
// the server and shown again by a client started anew on the same installation.
#include <gtest/gtest.h>

#include "app/screens/settings/notification_settings_screen.h"
#include "app/screens/settings/views/notification_settings_view.h"
#include "app/services/client/notifications/notifications_module.h"
#include "app/services/client/session/session_module.h"
#include "screens_settings/settings_dialog_fixture.h"
#include "tests/support/dev_server_fixture.h"

namespace quatrima::test {
namespace {

using namespace std::chrono_literals;

// Runs the notification page against a development server by replacing the sign-in step that the
// fixture's SetUp calls. The test switches off one global rule and one friend's rule, closes the
// page, destroys the client and starts a second one, then opens the page again to see both values
// come back. The page and its rows are looked up again inside each wait, so no widget pointer is
// held while the main loop runs.
class SettingsOnDevServer : public SettingsDialogTest {
 protected:
  void startSignedInClient() override {
    startClient(config(dev.url()));
    client->connect();
    // Login is sent only once the connection is up. A failed ASSERT returns from this method
    // alone; SetUp then stops on HasFatalFailure.
    ASSERT_TRUE(pumpUntil([this] { return client->state().connected(); })) << "no welcome";
    client->session().login("deniz", dev.password("deniz"));
    ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); }, 10s))
        << "never signed in: " << client->state().status();
  }

  settings::NotificationSettingsView* page() {
    return find<settings::NotificationSettingsView>("quatrima-notification-settings");
  }

  // The page's rows for the seeded friend "ekin".
  std::pair<settings::SwitchRow*, settings::SwitchRow*> ekinRow() {
    settings::NotificationSettingsView* view = page();
    // Gives two null pointers until the page exists with exactly one person row, so callers can
    // poll it. A second person row would keep it null for good.
    if (view == nullptr || view->personSwitches().size() != 1) return {nullptr, nullptr};
    return view->personSwitches()[0];
  }

  TestDevServer dev;
};

TEST_F(SettingsOnDevServer, AChangedRuleIsStoredAndReadBackAfterAReconnect) {
  qtk::Future<void> shown = openNotificationSettings(host, *client);
  ASSERT_TRUE(pumpUntil([&] { return ekinRow().second != nullptr; }, 10s)) << "the friend's row never appeared";
  ASSERT_TRUE(page()->messagesSwitch().control().get_sensitive()) << "the server offers push notifications";
  page()->messagesSwitch().control().set_active(false);
  ASSERT_TRUE(pumpUntil([&] { return !client->notifications().notificationPreferences().messages; }, 10s))
      << "the server never answered the new rules";
  ekinRow().second->control().set_active(false);
  ASSERT_TRUE(pumpUntil([&] { return !ekinRow().second->active(); }, 10s));

  // The same installation starts again: the session resumes and the page asks the server.
  page()->backButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return shown.isReady() && page() == nullptr; })) << "the page did not close";
  pumpFor(300ms);
  // The page holds a reference to this client, so it has to be closed before the client is
  // destroyed.
  client.reset();
  startClient(config(dev.url()));
  client->connect();
  ASSERT_TRUE(pumpUntil([this] { return client->state().user().has_value(); }, 10s)) << "the session did not resume";
  // Checked before the page opens: the rule is on here, so the off value seen later cannot come
  // from the new client's starting state.
  EXPECT_TRUE(client->notifications().notificationPreferences().messages) << "a new client starts from the defaults";
  shown = openNotificationSettings(host, *client);
  ASSERT_TRUE(pumpUntil([&] { return page() != nullptr && !page()->messagesSwitch().active(); }, 10s))
      << "the stored rule was not read back";
  ASSERT_TRUE(pumpUntil([&] { return ekinRow().second != nullptr && !ekinRow().second->active(); }, 10s));
  EXPECT_TRUE(ekinRow().first->active());
  shot("settings-notifications-devserver");
}

}  // namespace
}  // namespace quatrima::test
