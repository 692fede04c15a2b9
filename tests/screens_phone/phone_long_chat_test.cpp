// A long conversation on the phone-size flow's chat page, in a 599 × 800 window against the fake
// server: the page builds only the tiles in sight, opens at the newest message, keeps the newest
// in view when one arrives while the user reads there, and leaves what they read where it is
// once they scrolled up; a short chat's few messages sit at the bottom of the page.
#include <gtest/gtest.h>

#include <gtkmm/overlay.h>

#include "app/screens/phone/mobile_home_flow.h"
#include "app/screens/phone/views/phone_views.h"
#include "tests/support/client_test_access.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

FriendMessage message(int i) {
  FriendMessage m;
  m.id = "m" + std::to_string(i);
  const bool own = i % 3 == 0;
  m.userId = own ? "a" : "f1";
  m.name = own ? "Ben" : "Ekin";
  m.content = "Mesaj " + std::to_string(i) + (i % 7 == 0 ? " biraz daha uzun bir metin, satır kaydırsın diye yazılmış bir cümle" : "");
  m.createdAt = parseIso8601("2026-03-10T14:07:00").value();
  m.decrypted = true;
  return m;
}

class PhoneLongChat : public test::ScreenTest {
 protected:
  void TearDown() override {
    flow.reset();
    test::ScreenTest::TearDown();
  }

  void setConversation(std::vector<FriendMessage> messages) {
    QuatrimaStateChanges changes;
    changes.friendMessages = client->state().friendMessages().with("f1", FriendMessageList(std::move(messages)));
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
  }
  void arrive(int i) {
    const FriendMessageList* conversation = client->state().friendMessages().find("f1");
    QuatrimaStateChanges changes;
    changes.friendMessages = client->state().friendMessages().with("f1", conversation->withAppended(message(i)));
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    test::pumpFor(100ms);
  }

  // The flow alone in a phone-size window, with the chat page of Ekin, a friend, open.
  phone::PhoneChatView& openChat() {
    FriendInfo ekin;
    ekin.userId = "f1";
    ekin.name = "Ekin";
    ekin.username = "ekin";
    ekin.status = "accepted";
    ekin.online = true;
    QuatrimaStateChanges changes;
    changes.friends = std::vector<FriendInfo>{ekin};
    QuatrimaClientTestAccess::update(*client, changes);
    window = std::make_unique<Gtk::Window>();
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->resize(599, 800);
    window->move(0, 0);
    flow = makeMobileHomeFlow(host, *client, {});
    host.add(flow->widget());
    window->add(host);
    window->show_all();
    flow->openChat(ekin);
    test::pumpFor(200ms);
    return *flow->chat();
  }

  // Where the tile of row `row` shows in the message area, or nothing when it is not in sight.
  static std::optional<Gdk::Rectangle> placeOf(friends_ui::MessageListView& list, std::size_t row) {
    friends_ui::MessageTile* tile = list.tileShowing(row);
    if (tile == nullptr || !tile->get_mapped()) return std::nullopt;
    int x = 0;
    int y = 0;
    if (!tile->translate_coordinates(list, 0, 0, x, y)) return std::nullopt;
    return Gdk::Rectangle(x, y, tile->get_allocated_width(), tile->get_allocated_height());
  }

  static bool atEnd(friends_ui::MessageListView& list) {
    auto adjustment = list.get_vadjustment();
    return adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;
  }

  // The tile's bottom within `slack` px of the message area's bottom.
  static bool showsAtBottom(friends_ui::MessageListView& list, std::size_t row, int slack) {
    const std::optional<Gdk::Rectangle> place = placeOf(list, row);
    if (!place) return false;
    const int bottom = place->get_y() + place->get_height();
    return bottom <= list.get_allocated_height() && bottom >= list.get_allocated_height() - slack;
  }

  // The page's text for an empty list while it shows, else null.
  static const Gtk::Label* emptyText(Gtk::Widget& widget) {
    if (widget.get_name() == "mobile-chat-empty" && widget.get_mapped()) return dynamic_cast<Gtk::Label*>(&widget);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (const Gtk::Label* found = emptyText(*child)) return found;
      }
    }
    return nullptr;
  }

  Gtk::Overlay host;
  std::unique_ptr<MobileHomeFlow> flow;
};

TEST_F(PhoneLongChat, AFiveThousandMessageChatBuildsTheTilesInSightAndKeepsTheNewestOrWhatIsReadInView) {
  std::vector<FriendMessage> messages;
  for (int i = 0; i < 5000; ++i) messages.push_back(message(i));
  setConversation(std::move(messages));
  phone::PhoneChatView& chat = openChat();
  friends_ui::MessageListView& list = chat.messageArea();
  ASSERT_EQ(chat.messageCount(), 5000u);
  EXPECT_LT(list.rows().builtRows(), 30u) << "only the tiles in sight are built";
  EXPECT_TRUE(atEnd(list)) << "the page opens at the newest message";
  EXPECT_TRUE(showsAtBottom(list, 4999, 30)) << "the newest message sits at the bottom of the page";
  EXPECT_EQ(list.tileShowing(0), nullptr);
  screenshot("phone-599x800-chat-long");

  // At the bottom, a new message comes into view at the bottom and the newest stays there.
  arrive(5000);
  EXPECT_TRUE(atEnd(list));
  EXPECT_TRUE(showsAtBottom(list, 5000, 30)) << "the new message shows at the bottom";
  ASSERT_TRUE(list.tileShowing(5000) != nullptr);
  EXPECT_EQ(list.tileShowing(5000)->text().get_text(), "Mesaj 5000");

  // Scrolled up, an arriving message leaves what the user reads where it is.
  auto adjustment = list.get_vadjustment();
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size() - 900);
  test::pumpFor(100ms);
  const double position = adjustment->get_value();
  std::size_t read = 0;
  while (read < 5001 && !placeOf(list, read)) ++read;
  ASSERT_LT(read, 5001u) << "a tile in sight";
  ++read;  // the first one may show only in part
  const std::optional<Gdk::Rectangle> before = placeOf(list, read);
  ASSERT_TRUE(before.has_value());
  const std::size_t bindings = list.rows().bindings();
  arrive(5001);
  EXPECT_EQ(adjustment->get_value(), position) << "the list does not scroll by itself";
  const std::optional<Gdk::Rectangle> after = placeOf(list, read);
  ASSERT_TRUE(after.has_value()) << "the tile read stays in sight";
  EXPECT_EQ(after->get_y(), before->get_y()) << "the tile read stays where it was";
  EXPECT_EQ(list.rows().bindings(), bindings) << "no tile in sight was bound again";
  EXPECT_FALSE(atEnd(list));

  // Reading upwards: the tiles that come into sight at the top are measured then, and what shows
  // under them moves with the scrolling only.
  for (int step = 0; step < 6; ++step) {
    std::size_t watched = read > 40 ? read - 40 : 0;
    while (watched < read + 40 && !(placeOf(list, watched) && placeOf(list, watched)->get_y() >= 100)) ++watched;
    ASSERT_LT(watched, read + 40) << "step " << step << ": a tile in sight";
    const int shownAt = placeOf(list, watched)->get_y();
    adjustment->set_value(adjustment->get_value() - 150);
    test::pumpFor(50ms);
    const std::optional<Gdk::Rectangle> moved = placeOf(list, watched);
    ASSERT_TRUE(moved.has_value()) << "step " << step;
    EXPECT_EQ(moved->get_y(), shownAt + 150) << "step " << step << ": the tiles read moved by the scrolling only";
    read = watched;
  }

  // Back at the end, the newest is followed again.
  adjustment->set_value(adjustment->get_upper());
  test::pumpFor(100ms);
  arrive(5002);
  EXPECT_TRUE(atEnd(list));
  EXPECT_TRUE(showsAtBottom(list, 5002, 30));
  EXPECT_LT(list.rows().builtRows(), 30u);
}

TEST_F(PhoneLongChat, AShortChatSitsAtTheBottomOfThePageAndGrowsFromThere) {
  phone::PhoneChatView& chat = openChat();
  friends_ui::MessageListView& list = chat.messageArea();
  const Gtk::Label* empty = emptyText(chat);
  ASSERT_NE(empty, nullptr) << "an empty chat says so";
  EXPECT_EQ(empty->get_text(), "İlk mesajı sen gönder.");
  EXPECT_FALSE(list.get_mapped());
  screenshot("phone-599x800-chat-empty");

  setConversation({message(1), message(2), message(3)});
  test::pumpFor(100ms);
  ASSERT_EQ(chat.messageCount(), 3u);
  EXPECT_EQ(emptyText(chat), nullptr);
  EXPECT_TRUE(showsAtBottom(list, 2, 30)) << "the newest message sits at the bottom";
  const std::optional<Gdk::Rectangle> first = placeOf(list, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(first->get_y(), list.get_allocated_height() / 2) << "the few messages sit low, not at the top";
  arrive(4);
  EXPECT_TRUE(showsAtBottom(list, 3, 30));
  const std::optional<Gdk::Rectangle> firstAfter = placeOf(list, 0);
  ASSERT_TRUE(firstAfter.has_value());
  EXPECT_LT(firstAfter->get_y(), first->get_y()) << "the earlier messages moved up";

  // A search that leaves nothing says so; emptied, the messages come back at the bottom.
  chat.toggleSearch();
  chat.search().set_text("yok böyle bir şey");
  test::pumpFor(100ms);
  ASSERT_NE(emptyText(chat), nullptr);
  EXPECT_EQ(emptyText(chat)->get_text(), "Mesaj bulunamadı.");
  chat.toggleSearch();
  test::pumpFor(100ms);
  EXPECT_EQ(emptyText(chat), nullptr);
  EXPECT_TRUE(showsAtBottom(list, 3, 30));
}

}  // namespace
}  // namespace quatrima
