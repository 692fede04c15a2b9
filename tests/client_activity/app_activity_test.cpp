// Other users' app activities: kept while fresh, pruned by the 5 s poll while signed in, never
// shown for the own user, and the own sharing switch that always stays off.
#include "tests/client_activity/activity_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class AppActivityTest : public ActivityClientTest {};

TEST_F(AppActivityTest, AnActivityIsShownUntilItIsNinetySecondsOldAndThePollThenDropsIt) {
  // Reported 3 s old; the poll runs every 5 s from the connection's start (no time passed since).
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Satranç", 3s)}});
  EXPECT_EQ(shownActivity("u2"), "Satranç oynuyor");

  advance(86s);
  EXPECT_EQ(shownActivity("u2"), "Satranç oynuyor");
  EXPECT_EQ(client->social().appActivities().size(), 1u);

  // 91 s old: hidden at once, before the poll at 90 s on the clock drops it and tells the screens.
  advance(2s);
  EXPECT_EQ(shownActivity("u2"), std::nullopt);
  EXPECT_EQ(client->social().appActivities().size(), 1u);
  const int before = notifications;
  advance(5s);
  EXPECT_TRUE(client->social().appActivities().empty());
  EXPECT_EQ(notifications, before + 1);

  // A report that cannot be read, or an old one, removes the user's entry instead of keeping it.
  for (const json& replacement : {json(nullptr), json{{"appId", "KÖTÜ"}}, activity("Eski", 95s)}) {
    SCOPED_TRACE(replacement.dump());
    fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Satranç")}});
    fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", replacement}});
    EXPECT_TRUE(client->social().appActivities().empty());
  }
}

TEST_F(AppActivityTest, NothingIsShownOfflineOrWithoutServerSupportOrForTheOwnUser) {
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Tuval", 1s)}});
  fromServer({{"type", "appActivityChanged"}, {"userId", "a"}, {"activity", activity("Kendi oyunum")}});
  EXPECT_EQ(client->social().appActivities().size(), 2u);
  EXPECT_EQ(shownActivity("u2"), "Tuval oynuyor");
  EXPECT_EQ(shownActivity("a"), std::nullopt);

  QuatrimaStateChanges offline;
  offline.connected = false;
  QuatrimaClientTestAccess::update(*client, offline);
  EXPECT_EQ(shownActivity("u2"), std::nullopt);

  // A server without the capability shows nobody's activity; every welcome starts the table afresh.
  client.reset();
  server->dropAll();
  welcomeWith();
  startClient();
  connectAndWelcome();
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Tuval")}});
  EXPECT_EQ(client->social().appActivities().size(), 1u);
  EXPECT_EQ(shownActivity("u2"), std::nullopt);
}

TEST_F(AppActivityTest, SharingTheOwnActivityStaysOffAndTheServerIsToldToForgetIt) {
  fromServer({{"type", "appActivityChanged"}, {"userId", "a"}, {"activity", activity("Kendi oyunum")}});
  prefs->set("quatrima_share_app_activity", true);
  const int before = notifications;

  auto saved = client->social().setShareAppActivity(true);
  ASSERT_TRUE(pumpUntil([&] { return saved.isReady() && server->countOfType("setAppActivity") == 1; }));
  EXPECT_FALSE(client->social().appActivitySharingEnabled());
  EXPECT_EQ(prefs->getBool("quatrima_share_app_activity"), false);
  EXPECT_EQ(client->social().appActivities().count("a"), 0u);
  const json sent = server->framesOfType("setAppActivity").at(0);
  EXPECT_TRUE(sent.contains("appId") && sent["appId"].is_null());
  EXPECT_EQ(notifications, before + 1);

  // Signed out: the preference is still written, the server is not asked.
  fromServer({{"type", "loggedOut"}});
  auto again = client->social().setShareAppActivity(true);
  ASSERT_TRUE(pumpUntil([&] { return again.isReady(); }));
  test::pumpFor(10ms, time.get());
  EXPECT_EQ(server->countOfType("setAppActivity"), 1u);
}

TEST_F(AppActivityTest, SettingThePresenceDropsStaleActivitiesAtOnce) {
  // 91 s old between two polls (they run every 5 s from the connection's start).
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Satranç", 3s)}});
  advance(88s);
  ASSERT_EQ(client->social().appActivities().size(), 1u);
  client->session().setPresence("offline", true);
  EXPECT_TRUE(client->social().appActivities().empty());
}

TEST_F(AppActivityTest, ThePollStopsAtSignOutAndRunsAgainAfterTheNextSignIn) {
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Satranç")}});
  fromServer({{"type", "loggedOut"}});
  EXPECT_TRUE(client->social().appActivities().empty());

  // A report that still arrives is kept as it is: nothing prunes while nobody is signed in.
  fromServer({{"type", "appActivityChanged"}, {"userId", "u2"}, {"activity", activity("Satranç")}});
  const int before = notifications;
  advance(120s);
  EXPECT_EQ(client->social().appActivities().size(), 1u);
  EXPECT_EQ(notifications, before);

  // The sign-in prunes once at once, then every 5 s again.
  fromServer(test::FakeServer::authSuccessFrame("token-a", test::FakeServer::userJson("a", "a-name")));
  EXPECT_TRUE(client->social().appActivities().empty());
  fromServer({{"type", "appActivityChanged"}, {"userId", "u3"}, {"activity", activity("Dama")}});
  advance(96s);
  EXPECT_TRUE(client->social().appActivities().empty());
}

}  // namespace
}  // namespace quatrima
