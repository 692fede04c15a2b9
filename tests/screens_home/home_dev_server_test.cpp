// The home screen against the development server, signed in as a seeded user: the seeded room
// is listed, a created room appears, a room is archived and brought back through the archive
// page, and an archive the server refuses turns its card back at once.
#include <gtkmm.h>

#include "app/screens/home/home_screen.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/screens/home/views/room_archive_page.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

// Drives a real client through the home screen's widgets and reads the outcome on both sides:
// `client->state()` and the view for what the user gets, `dev->server().state()` for what the
// server stored. Each test begins connected and logged in, and has to call `showScreen` before
// `rooms()` is of use.
class HomeAgainstDevServer : public test::ScreenTest {
 protected:
  // The order matters: the client's config needs the server's address, and the login goes out only
  // once the connection is up. Both finish while the main loop is pumped, so each has its own
  // wait, and a timeout prints the client's status.
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    dev = std::make_unique<test::TestDevServer>();
    startClient(config(dev->url()));
    (void)client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->state().connected(); }, 10s)) << client->state().status();
    client->session().login("deniz", dev->password("deniz"));
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }, 10s)) << client->state().status();
  }
  // The client goes before the server it is connected to. This also runs after a skipped SetUp,
  // when `dev` is still empty, which `reset()` accepts.
  void TearDown() override {
    test::ScreenTest::TearDown();
    client.reset();
    dev.reset();
  }

  home::RoomListView& rooms() { return dynamic_cast<home::HomeFrameView&>(screen->widget()).roomList(); }
  // Asks the view and not the client's state, so an archived room counts as missing here although
  // the client still has it.
  bool listed(const std::string& name) {
    for (const RoomSummary& room : rooms().rooms()) {
      if (room.name == name) return true;
    }
    return false;
  }
  // The test does not know a new room's id in advance, so it is looked up by name in the client's
  // state. The first match wins, and an unknown name gives an empty string, which the caller has
  // to check.
  std::string idOf(const std::string& name) {
    for (const RoomSummary& room : client->state().rooms()) {
      if (room.name == name) return room.id;
    }
    return "";
  }

  std::unique_ptr<test::TestDevServer> dev;
};

TEST_F(HomeAgainstDevServer, ListsCreatesArchivesAndBringsBackRooms) {
  showScreen([](const ScreenContext& context) { return makeHomeScreen(context); });
  ASSERT_TRUE(pumpUntil([&] { return rooms().cardShowing(test::TestDevServer::kRoomId) != nullptr; }, 10s))
      << "the seeded room is not listed";
  EXPECT_EQ(rooms().cardShowing(test::TestDevServer::kRoomId)->badge().get_text(), "Kurucu");

  rooms().createNameField().set_text("Akşam Oyunu");
  rooms().createButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return listed("Akşam Oyunu"); }, 10s)) << client->state().status();
  const std::string created = idOf("Akşam Oyunu");
  ASSERT_FALSE(created.empty());
  screenshot("home-dev-server-created");

  // The created room may have opened on the server's answer; archiving works from the list.
  rooms().cardShowing(created)->chooseArchive();
  // Read with no pumping since the click, so it passes only if the card goes without waiting for
  // the server.
  EXPECT_FALSE(listed("Akşam Oyunu")) << "the card goes at once";
  // `created` is the server's key as well; `at` throws if the two sides disagree about the id.
  ASSERT_TRUE(pumpUntil([&] { return dev->server().state().rooms.at(created).archivedBy.size() == 1; }, 10s))
      << "the server keeps the archive flag";
  EXPECT_EQ(rooms().archiveButton().countPill().get_text(), "1");

  rooms().archiveButton().clicked();
  test::pumpFor(100ms);
  home::RoomArchivePage* page = nullptr;
  // The page is a direct child of the frame and has no accessor, so it is found by its type.
  for (Gtk::Widget* child : dynamic_cast<home::HomeFrameView&>(screen->widget()).get_children()) {
    if (auto* found = dynamic_cast<home::RoomArchivePage*>(child)) page = found;
  }
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->rooms().size(), 1u);
  client->rooms().setRoomArchived(created, false);  // what "Arşivden çıkar" calls
  ASSERT_TRUE(pumpUntil([&] { return dev->server().state().rooms.at(created).archivedBy.empty(); }, 10s));
  EXPECT_TRUE(page->rooms().empty());
  EXPECT_TRUE(listed("Akşam Oyunu"));
  page->backButton().clicked();
}

// The client is made to believe in a room the server will not let this user archive, so the
// refusal is the server's own and not an injected error.
TEST_F(HomeAgainstDevServer, AnArchiveTheServerRefusesTurnsTheCardBackAtOnce) {
  showScreen([](const ScreenContext& context) { return makeHomeScreen(context); });
  ASSERT_TRUE(pumpUntil([&] { return rooms().cardShowing(test::TestDevServer::kRoomId) != nullptr; }, 10s));
  // A room the list still shows but the user no longer belongs to.
  std::vector<RoomSummary> list = client->state().rooms().toVector();
  // Added to a copy of the current list, because the change below replaces the list as a whole and
  // the seeded room should stay.
  list.push_back(RoomSummary{.id = "YOK0001", .name = "Eski Oda"});
  QuatrimaStateChanges changes;
  changes.rooms = list;
  QuatrimaClientTestAccess::update(*client, changes);
  client->notifyListeners();
  ASSERT_NE(rooms().cardShowing("YOK0001"), nullptr);

  rooms().cardShowing("YOK0001")->chooseArchive();
  // Has to hold before the wait: a card that never left would make the check for its return
  // meaningless.
  ASSERT_EQ(rooms().cardShowing("YOK0001"), nullptr) << "the card goes at once";
  // The new status text marks the refusal's arrival. The card is then checked without a further
  // wait, so both must change together.
  ASSERT_TRUE(pumpUntil([&] { return client->state().status() == "Bu odayı arşivleyemezsiniz."; }, 10s))
      << client->state().status();
  EXPECT_NE(rooms().cardShowing("YOK0001"), nullptr) << "the refused room is back without a new room list";
  EXPECT_FALSE(client->rooms().isRoomArchived("YOK0001"));
}

}  // namespace
}  // namespace quatrima
