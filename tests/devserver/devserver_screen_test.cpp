// A routed screen in a real window with its client signed in on the development server.
#include <gtkmm.h>

#include <algorithm>

#include "app/screens/routes/route_table.h"
#include "tests/support/dev_server_screen_fixture.h"

namespace quatrima {
namespace {

class DevServerScreens : public test::DevServerScreenTest {};

// The fixture has already signed the client in when the body starts. The friend list is waited for
// because it may still be on its way.
TEST_F(DevServerScreens, TheHomeScreenStartsWithTheSeededRoomsAndFriends) {
  ASSERT_EQ(client->state().user()->username, "deniz");
  EXPECT_TRUE(std::any_of(client->state().rooms().begin(), client->state().rooms().end(),
                          [](const RoomSummary& room) { return room.id == test::TestDevServer::kRoomId && room.role == "owner"; }));
  EXPECT_TRUE(pumpUntil([this] { return client->state().friends().size() == 2; })) << "ekin and mert's request";
  // The route is looked up by its key, so the table's order does not matter; the assertion keeps
  // home from being dereferenced when there is no such entry.
  const auto home = std::find_if(routeTable().begin(), routeTable().end(), [](const RouteEntry& entry) { return entry.key == RouteKey::Home; });
  ASSERT_NE(home, routeTable().end());
  showScreen(home->make);
  EXPECT_FALSE(screenshot("devserver-home").empty());
}

}  // namespace
}  // namespace quatrima
