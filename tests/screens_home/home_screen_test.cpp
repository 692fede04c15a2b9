// The home screen in a real window with a signed-in client: what it asks for at start, the
// room list and sidebar, the cards' menu and hover, the forms, the archive page, only the rows
// in sight built and one changed room touching one card, and the layout at three window sizes.
// Screenshots land in the build folder's test-artifacts/.
#include <gtkmm.h>

#include "app/screens/home/home_screen.h"
#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/screens/home/views/room_archive_page.h"
#include "app/screens/settings/views/settings_dialog_view.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Builds one room entry of a `roomList` frame. `extra` is merged last, so its keys win: {{"role",
// "owner"}} replaces the default "member", and "archived" or "frozen" are added only when a test
// names them.
json room(const std::string& id, const std::string& name, json extra = json::object()) {
  json entry = {{"id", id}, {"name", name}, {"role", "member"}, {"channelCount", 3}};
  entry.update(extra);
  return entry;
}

// Tests work both ends of the connection: `receive` hands the client a frame as if the server had
// sent it, and `serverGot` waits for a frame the client sent. What lies between is checked on the
// widgets, so a test calls `showHome` before it uses `frame()` or `rooms()`.
class HomeScreenTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn(capabilities()));
  }
  // Called from SetUp and not from a constructor, so a derived fixture's override takes effect
  // before the client signs in.
  virtual json capabilities() const { return {{"roomArchive", true}}; }

  // Each call puts up a new screen, so references and pointers into the previous frame must not be
  // used afterwards. The short pumping lets the window get its size before a test looks at what is
  // visible.
  home::HomeFrameView& showHome(int width = 1280, int height = 820) {
    showScreen([](const ScreenContext& context) { return makeHomeScreen(context); }, width, height);
    test::pumpFor(100ms);
    return frame();
  }
  home::HomeFrameView& frame() { return dynamic_cast<home::HomeFrameView&>(screen->widget()); }
  home::RoomListView& rooms() { return frame().roomList(); }

  // Inside this function `frame` is the JSON message, hiding the method of that name. The pumping
  // gives the widgets time to follow the new state.
  void receive(const json& frame) {
    QuatrimaClientTestAccess::receive(*client, frame);
    test::pumpFor(30ms);
  }
  void receiveRooms(const json& list) { receive({{"type", "roomList"}, {"rooms", list}}); }

  // Goes through the frames of this type recorded so far and pumps until one fits. An older frame
  // satisfies it too, so a test that repeats a request needs values that tell the two apart.
  bool serverGot(const std::string& type, const json& expected) {
    return pumpUntil([&] {
      for (const json& frame : server->framesOfType(type)) {
        bool same = true;
        // Only the expected keys are compared, and extra ones in the frame are ignored. `contains`
        // has to come first, because reading a missing key of a const json object is undefined.
        for (const auto& [key, value] : expected.items()) same = same && frame.contains(key) && frame[key] == value;
        if (same) return true;
      }
      return false;
    });
  }

  // Stands in for a mouse click by emitting the signal directly. Only type and button are filled
  // in; the window and the coordinates stay zero, so a handler that reads them learns nothing
  // useful.
  static void release(Gtk::EventBox& box) {
    GdkEventButton event{};
    event.type = GDK_BUTTON_RELEASE;
    event.button = 1;
    // The signal returns a value, so the emit call needs a place to store it as its last argument.
    gboolean handled = FALSE;
    g_signal_emit_by_name(box.gobj(), "button-release-event", &event, &handled);
  }

  // The first widget of type W under `widget` (itself included) that `matches`.
  template <class W>
  static W* findFirst(Gtk::Widget& widget, const std::function<bool(W&)>& matches) {
    // The widget itself is tried before its children and the search goes depth first, so the
    // outermost match on the earliest branch is returned.
    if (auto* hit = dynamic_cast<W*>(&widget); hit != nullptr && matches(*hit)) return hit;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (W* found = findFirst<W>(*child, matches)) return found;
      }
    }
    return nullptr;
  }

  static Gtk::Button* findButton(Gtk::Widget& widget, const std::string& name) {
    return findFirst<Gtk::Button>(widget, [&](Gtk::Button& button) { return button.get_name() == name; });
  }

  // The archive page over the frame, when it shows.
  home::RoomArchivePage* archivePage() {
    // Null doubles as the sign that the page is closed; tests wait for it after opening a room.
    for (Gtk::Widget* child : frame().get_children()) {
      if (auto* page = dynamic_cast<home::RoomArchivePage*>(child)) return page;
    }
    return nullptr;
  }
};

// Counts are compared with those taken before the screen opens, because signing in already asks
// for rooms.
TEST_F(HomeScreenTest, AsksForRoomsAndFriendsAtStartAndTheEmbeddedOneOnlyForFriends) {
  // Waits for the request made without the home screen; arriving later, it would be counted as the
  // screen's own.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("listRooms") >= 1; }));
  const std::size_t roomsBefore = server->countOfType("listRooms");
  const std::size_t friendsBefore = server->countOfType("listFriends");
  showHome();
  EXPECT_TRUE(pumpUntil([&] {
    return server->countOfType("listRooms") == roomsBefore + 1 && server->countOfType("listFriends") == friendsBefore + 1;
  }));

  showScreen([](const ScreenContext& context) { return makeHomeScreenWith(context.client, HomeScreenOptions{true, {}}); });
  EXPECT_TRUE(pumpUntil([&] { return server->countOfType("listFriends") == friendsBefore + 2; }));
  // A frame that should not come cannot be waited for, so the embedded screen gets some time in
  // which a wrong request would show up. The exact count also catches a second request from the
  // first screen.
  test::pumpFor(100ms);
  EXPECT_EQ(server->countOfType("listRooms"), roomsBefore + 1) << "the embedded home asked for rooms";
  EXPECT_EQ(screen->widget().get_name(), "home-screen");
}

// Of the four rooms sent, one is archived: the list and the sidebar count 3, the archive entries
// 1. CCC3333 is both owned and frozen and shows the frozen badge.
TEST_F(HomeScreenTest, ListsTheRoomsNotArchivedWithTheirLookAndCountsTheArchive) {
  showHome();
  EXPECT_EQ(rooms().countPill().get_text(), "0");
  EXPECT_TRUE(rooms().emptyHint().get_visible());
  EXPECT_TRUE(rooms().archiveButton().get_visible()) << "the archive entry follows even without rooms";

  receiveRooms(json::array({room("AAA1111", "Oyun Gecesi", {{"role", "owner"}}),
                            room("BBB2222", "Eski Oda", {{"archived", true}}),
                            room("CCC3333", "Donmuş", {{"role", "owner"}, {"frozen", true}}),
                            room("DDD4444", "Sohbet", {{"role", "admin"}})}));
  EXPECT_EQ(rooms().countPill().get_text(), "3");
  EXPECT_FALSE(rooms().emptyHint().get_visible());
  EXPECT_EQ(rooms().cardShowing("BBB2222"), nullptr);
  ASSERT_NE(rooms().cardShowing("CCC3333"), nullptr);
  EXPECT_EQ(rooms().cardShowing("CCC3333")->badge().get_text(), "Donduruldu");
  EXPECT_EQ(rooms().cardShowing("AAA1111")->badge().get_text(), "Kurucu");
  EXPECT_EQ(rooms().cardShowing("DDD4444")->badge().get_text(), "Yönetici");
  EXPECT_TRUE(rooms().cardShowing("AAA1111")->menuButton().get_visible());
  EXPECT_EQ(frame().sidebarRooms().count(), 3u);
  EXPECT_EQ(frame().sidebarArchiveButton().get_label(), "Arşiv (1)");
  EXPECT_EQ(rooms().archiveButton().countPill().get_text(), "1");
  screenshot("home-rooms-1280x820");

  // A tap on a card opens its room, a frozen one too.
  release(*rooms().cardShowing("CCC3333"));
  EXPECT_TRUE(serverGot("openRoom", {{"type", "openRoom"}, {"roomId", "CCC3333"}}));
}

// One page object is followed throughout: it opens with one room, empties when that room is
// unarchived, fills again when another is archived behind it, and closes when that room is opened.
TEST_F(HomeScreenTest, ArchivingFromTheCardAndUnarchivingAndOpeningFromTheArchivePage) {
  showHome();
  receiveRooms(json::array({room("AAA1111", "Bir"), room("BBB2222", "İki")}));
  ASSERT_NE(rooms().cardShowing("AAA1111"), nullptr);
  rooms().cardShowing("AAA1111")->chooseArchive();
  EXPECT_TRUE(serverGot("setRoomArchived", {{"type", "setRoomArchived"}, {"roomId", "AAA1111"}, {"archived", true}}));
  test::pumpFor(30ms);
  EXPECT_EQ(rooms().cardShowing("AAA1111"), nullptr) << "the card goes at once";
  EXPECT_EQ(rooms().countPill().get_text(), "1");
  EXPECT_EQ(rooms().archiveButton().countPill().get_text(), "1");

  rooms().archiveButton().clicked();
  test::pumpFor(50ms);
  home::RoomArchivePage* page = archivePage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->rooms().size(), 1u);
  screenshot("home-archive-page");
  // Rows exist only for what is in sight, so `rowShowing` may give null even for a valid index.
  auto* card = page->cards().rowShowing(0);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->get_name(), "archived-room-AAA1111");
  // A card can be built and named without being displayed; being mapped rules that out.
  EXPECT_TRUE(card->get_mapped()) << "the archived room is not on screen";

  // "Arşivden çıkar": the page stays, the room goes back to the list.
  Gtk::Button* unarchive = findButton(*card, "unarchive-room-AAA1111");
  ASSERT_NE(unarchive, nullptr);
  unarchive->clicked();
  EXPECT_TRUE(serverGot("setRoomArchived", {{"type", "setRoomArchived"}, {"roomId", "AAA1111"}, {"archived", false}}));
  test::pumpFor(30ms);
  // Compares the pointer, not merely whether a page is there, so closing the page and opening a
  // new one would fail.
  EXPECT_EQ(archivePage(), page);
  EXPECT_TRUE(page->rooms().empty());
  EXPECT_TRUE(page->emptyText().get_visible());
  EXPECT_EQ(rooms().countPill().get_text(), "2");
  EXPECT_FALSE(rooms().archiveButton().countPill().get_visible()) << "no pill without archived rooms";

  // A click on an archived room opens it, still archived, and closes the page.
  rooms().cardShowing("BBB2222")->chooseArchive();
  test::pumpFor(30ms);
  // The room was archived from the list while the page was open, so the page has to follow the
  // client's state and not the list it opened with.
  ASSERT_EQ(page->rooms().size(), 1u);
  release(*static_cast<Gtk::EventBox*>(page->cards().rowShowing(0)));
  EXPECT_TRUE(serverGot("openRoom", {{"type", "openRoom"}, {"roomId", "BBB2222"}}));
  EXPECT_TRUE(pumpUntil([&] { return archivePage() == nullptr; }));
  // Opening a room from the archive does not bring it back to the list.
  EXPECT_TRUE(client->rooms().isRoomArchived("BBB2222"));
}

// The error frame names no room, so the client itself has to connect it with the archive request
// it just made. The status is the client's own wording for a refused archive, not the "Erişim
// yok." that came with the frame.
TEST_F(HomeScreenTest, AnArchiveTheServerRefusesBringsTheCardBackAtOnce) {
  showHome();
  receiveRooms(json::array({room("AAA1111", "Bir")}));
  rooms().cardShowing("AAA1111")->chooseArchive();
  test::pumpFor(30ms);
  ASSERT_EQ(rooms().cardShowing("AAA1111"), nullptr);
  receive({{"type", "error"}, {"code", "room_access_denied"}, {"message", "Erişim yok."}});
  EXPECT_NE(rooms().cardShowing("AAA1111"), nullptr);
  EXPECT_EQ(client->state().status(), "Bu odayı arşivleyemezsiniz.");
}

// The room id is sent in capitals but not trimmed: " abc1234" goes out as " ABC1234", while the
// field keeps what was typed and the password is left alone. Joining keeps both fields.
TEST_F(HomeScreenTest, FormsSendWhatWasTypedAndOnlyCreateClearsItsFields) {
  showHome();
  rooms().joinIdField().set_text(" abc1234");
  rooms().joinPasswordField().set_text("Gizli 1");
  rooms().joinButton().clicked();
  EXPECT_TRUE(serverGot("joinRoom", {{"type", "joinRoom"}, {"roomId", " ABC1234"}, {"password", "Gizli 1"}}));
  EXPECT_EQ(rooms().joinIdField().get_text(), " abc1234");
  EXPECT_EQ(rooms().joinPasswordField().get_text(), "Gizli 1");

  // Empty fields are sent as they are; the form does not hold the request back.
  rooms().createButton().clicked();
  EXPECT_TRUE(serverGot("createRoom", {{"type", "createRoom"}, {"name", ""}, {"password", ""}}));
  rooms().createNameField().set_text("Yeni Oda");
  rooms().createPasswordField().set_text("p");
  rooms().createButton().clicked();
  EXPECT_TRUE(serverGot("createRoom", {{"type", "createRoom"}, {"name", "Yeni Oda"}, {"password", "p"}}));
  EXPECT_EQ(rooms().createNameField().get_text(), "");
  EXPECT_EQ(rooms().createPasswordField().get_text(), "");
}

// Calls the enter and leave handlers directly, because the order of the events is the point and a
// real pointer would not fix it. The second half runs leave before enter and must end just as
// clearly on one card.
TEST_F(HomeScreenTest, HoverStaysOnTheCardEnteredLastWhateverOrderTheEventsCome) {
  showHome();
  receiveRooms(json::array({room("AAA1111", "Bir"), room("BBB2222", "İki")}));
  rooms().pointerEntered("AAA1111");
  rooms().pointerEntered("BBB2222");
  rooms().pointerLeft("AAA1111");
  EXPECT_TRUE(rooms().cardShowing("BBB2222")->hovered());
  EXPECT_FALSE(rooms().cardShowing("AAA1111")->hovered());
  rooms().pointerLeft("BBB2222");
  rooms().pointerEntered("AAA1111");
  EXPECT_TRUE(rooms().cardShowing("AAA1111")->hovered());
  EXPECT_FALSE(rooms().cardShowing("BBB2222")->hovered());
  screenshot("home-card-hovered");
}

// `builtRows` counts the row widgets made and `bindings` how often a row was given a room to show.
// Together they prove that work follows what is in sight and what changed, not the length of the
// list.
TEST_F(HomeScreenTest, OnlyCardsInSightAreBuiltAndOneChangedRoomTouchesOneCard) {
  showHome();
  json list = json::array();
  // Ids run from R1000 to R1299, so `list[1]` is R1001 and the last card is R1299.
  for (int i = 0; i < 300; ++i) list.push_back(room("R" + std::to_string(1000 + i), "Oda " + std::to_string(i)));
  receiveRooms(list);
  EXPECT_EQ(rooms().countPill().get_text(), "300");
  // The bounds are loose on purpose and only need to stay far below 300, so a changed card height
  // does not break them.
  EXPECT_LT(rooms().cards().builtRows(), 20u) << "every card was built";
  EXPECT_LT(frame().sidebarRooms().builtRows(), 40u);
  ASSERT_NE(rooms().cardShowing("R1000"), nullptr);
  EXPECT_TRUE(rooms().cardShowing("R1000")->entering()) << "a room new to the list plays its entrance";

  // Nothing the screen shows changed: no card is touched.
  std::size_t bindings = rooms().cards().bindings();
  // A status change notifies the listeners just as a room change does, so the list has to compare
  // rooms before it touches its cards.
  QuatrimaStateChanges status;
  status.status = "Bağlandı";
  QuatrimaClientTestAccess::update(*client, status);
  client->notifyListeners();
  EXPECT_EQ(rooms().cards().bindings(), bindings);

  // One room renamed: its card only, and it does not play its entrance again.
  test::pumpFor(300ms);
  // The pause lets the first entrances end, so `entering()` below reflects the rename alone. The
  // count is read again after it to leave out bindings made meanwhile.
  bindings = rooms().cards().bindings();
  list[1]["name"] = "Yeni ad";
  receiveRooms(list);
  // The server sends all 300 rooms again, and still exactly one card is bound: the ids kept their
  // order and only one entry differs.
  EXPECT_EQ(rooms().cards().bindings(), bindings + 1);
  ASSERT_NE(rooms().cardShowing("R1001"), nullptr);
  EXPECT_FALSE(rooms().cardShowing("R1001")->entering());

  // Scrolling builds no more cards than fit, and the cards reached show their rooms.
  const std::size_t built = rooms().cards().builtRows();
  auto adjustment = rooms().listScroll().get_vadjustment();
  // An adjustment's largest value is its upper end less one page; this puts the last room in view.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  test::pumpFor(50ms);
  // Cards are reused for the rooms scrolled to. One more is allowed, as a position with cards cut
  // off at both ends can need an extra row.
  EXPECT_LE(rooms().cards().builtRows(), built + 1);
  ASSERT_NE(rooms().cardShowing("R1299"), nullptr);
  EXPECT_FALSE(rooms().cardShowing("R1299")->entering()) << "scrolling to a card is no entrance";
  screenshot("home-300-rooms-scrolled");
}

TEST_F(HomeScreenTest, LayoutFollowsTheWindowSize) {
  struct Case {
    int width;
    int height;
    bool sidePanels;
    bool formsUnderList;
  };
  // Each size falls in another width range: 1280 lies above all the breakpoints, 1000 puts the
  // forms under the list, and 700 also drops the side panels.
  const Case cases[] = {{1280, 820, true, false}, {1000, 700, true, true}, {700, 700, false, true}};
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    home::HomeFrameView& view = showHome(c.width, c.height);
    // The rooms are sent again for each size, so the new screen also has to lay out cards that
    // arrive after it opened.
    receiveRooms(json::array({room("AAA1111", "Oyun Gecesi", {{"role", "owner"}}),
                              room("CCC3333", "Donmuş Oda", {{"frozen", true}}), room("DDD4444", "Sohbet"),
                              room("EEE5555", "Arşivli", {{"archived", true}})}));
    test::pumpFor(100ms);
    EXPECT_EQ(view.rail().get_visible(), c.sidePanels);
    EXPECT_EQ(view.sidebar().get_visible(), c.sidePanels);
    // The edit button and the tab switch show exactly when the rail and the sidebar are hidden, so
    // switching tabs stays possible in a narrow window.
    EXPECT_EQ(view.profileEditButton().get_visible(), !c.sidePanels);
    EXPECT_EQ(view.tabSwitch().get_visible(), !c.sidePanels);
    EXPECT_EQ(rooms().formsUnderList(), c.formsUnderList);
    screenshot("home-" + size);
  }
}

TEST_F(HomeScreenTest, TabsSwitchBetweenRoomsAndFriends) {
  home::HomeFrameView& view = showHome();
  json friends = json::array();
  for (int i = 0; i < 5; ++i) {
    friends.push_back({{"userId", "u" + std::to_string(i)},
                       {"name", "Arkadaş " + std::to_string(i)},
                       {"username", "arkadas" + std::to_string(i)},
                       {"status", "accepted"},
                       {"online", i % 2 == 0}});
  }
  // Arrives while the rooms tab is in front; the friends panel must hold the list by the time its
  // tab is opened.
  receive({{"type", "friendList"}, {"friends", friends}});
  view.setTab(1);
  test::pumpFor(50ms);
  EXPECT_EQ(view.title().get_text(), "Arkadaşlar");
  auto& panel = dynamic_cast<friends_ui::FriendsPanelView&>(*view.friendsSlot().get_children().at(0));
  EXPECT_EQ(panel.friendList().listed().size(), 5u);
  screenshot("home-friends-tab");
  view.setTab(0);
  EXPECT_EQ(view.title().get_text(), "Odalar");
}

TEST_F(HomeScreenTest, TheRailsSettingsButtonOpensTheSettingsDialogOverTheFrame) {
  home::HomeFrameView& view = showHome();
  // Searches afresh on each call instead of keeping a pointer, since the dialog may be gone once
  // it closes. Only a mapped dialog counts, so one that is built but hidden is taken as closed.
  const auto dialog = [&view] {
    return findFirst<settings::SettingsDialogView>(view, [](Gtk::Widget& shown) { return shown.get_mapped(); });
  };
  // The button is found by its tooltip, so a changed tooltip text makes this search come back
  // null.
  Gtk::Button* button = findFirst<Gtk::Button>(
      view, [](Gtk::Button& candidate) { return candidate.get_tooltip_text() == "Uygulama ayarları"; });
  ASSERT_NE(button, nullptr);
  // `clicked()` emits the signal without a real press, so whether a user could press the button
  // needs its own check.
  ASSERT_TRUE(button->get_sensitive()) << "the settings button stays inactive";
  button->clicked();
  ASSERT_TRUE(pumpUntil([&] { return dialog() != nullptr; })) << "the settings dialog never showed";
  dialog()->cancelButton().clicked();
  EXPECT_TRUE(pumpUntil([&] { return dialog() == nullptr; })) << "the settings dialog never closed";
}

class HomeWithoutArchive : public HomeScreenTest {
 protected:
  // The archive key is absent here rather than false, so a missing capability has to count as not
  // offered.
  json capabilities() const override { return json::object(); }
};

// The server still marks BBB2222 as archived, so hiding the archive's entries must not put that
// room back in the list: two rooms come in and the pill shows 1.
TEST_F(HomeWithoutArchive, OffersNoArchiveAnywhere) {
  showHome();
  receiveRooms(json::array({room("AAA1111", "Bir"), room("BBB2222", "İki", {{"archived", true}})}));
  ASSERT_NE(rooms().cardShowing("AAA1111"), nullptr);
  EXPECT_FALSE(rooms().cardShowing("AAA1111")->menuButton().get_visible());
  EXPECT_FALSE(rooms().archiveButton().get_visible());
  EXPECT_FALSE(frame().sidebarArchiveButton().get_visible());
  EXPECT_EQ(rooms().countPill().get_text(), "1") << "an archived room is not listed either way";
}

}  // namespace
}  // namespace quatrima
