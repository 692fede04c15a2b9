// The friends panel in the home screen's friends tab, in a real window against the fake
// server: the friend list with requests, blocked people, the search and suggestions; the chat
// list; the direct chat with its header, lock, times, links and message search; sending
// through the outbox with refusals that keep the text; and a long conversation that builds only
// the tiles in sight and appends without touching the others.
#include <gtkmm.h>

#include "app/components/quatrima_toast.h"
#include "app/screens/home/views/pending_messages_view.h"
#include "app/services/client/outbox/outbox_module.h"
#include "tests/screens_friends/friends_screen_support.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Builds one entry of a friendList frame, by default an accepted friend who is offline. The extra
// keys are merged last and overwrite the defaults, so {"status", "pending"} replaces "accepted"
// while the id, name and username stay. The username comes from the id: "f1" gives "k_f1", which
// the subtitle checks rely on.
json friendJson(const std::string& id, const std::string& name, json extra = json::object()) {
  json entry = {{"userId", id}, {"name", name}, {"username", "k_" + id}, {"status", "accepted"}, {"online", false}};
  entry.update(extra);
  return entry;
}

// All messages share one fixed createdAt, which is why a tile's time label can be checked against
// "14:07". Without the last argument a message counts as not decrypted, and its tile then shows no
// lock.
FriendMessage message(const std::string& id, const std::string& from, const std::string& name,
                      const std::string& content, bool decrypted = false) {
  FriendMessage m;
  m.id = id;
  m.userId = from;
  m.name = name;
  m.content = content;
  m.decrypted = decrypted;
  m.createdAt = parseIso8601("2026-03-10T14:07:00").value();
  return m;
}

class FriendsPanelTest : public test::ScreenTest {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can take a
  // display and a signed-in client for granted.
  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn(capabilities()));
  }
  // Read by SetUp, which runs after construction, so a derived fixture's override decides what the
  // fake server offers at sign-in.
  virtual json capabilities() const { return {{"reliableMessages", true}}; }

  // Comes first in each test: it builds the home screen, switches to the friends tab and lets the
  // main loop run before the panel is looked up. The cast throws if the screen's root widget is
  // not the home frame.
  friends_ui::FriendsPanelView& showFriends() {
    showScreen([](const ScreenContext& context) { return makeHomeScreen(context); }, 1260, 780);
    dynamic_cast<home::HomeFrameView&>(screen->widget()).setTab(1);
    test::pumpFor(100ms);
    return panel();
  }
  // Needs a screen that is already showing, because it searches the current one.
  friends_ui::FriendsPanelView& panel() { return test::friendsPanelOf(*screen); }

  // Hands the frame straight to the client as if it had arrived from the server, then runs the
  // main loop for a moment so the widgets have caught up when the test looks at them.
  void receive(const json& frame) {
    QuatrimaClientTestAccess::receive(*client, frame);
    test::pumpFor(30ms);
  }
  void receiveFriends(const json& list) { receive({{"type", "friendList"}, {"friends", list}}); }
  // Replaces the friend's whole conversation in the client's state without any server frame. The
  // state changes first and the listeners are told afterwards, so the views read the new list when
  // they react.
  void setConversation(const std::string& friendId, std::vector<FriendMessage> messages) {
    QuatrimaStateChanges changes;
    changes.friendMessages = client->state().friendMessages().with(friendId, FriendMessageList(std::move(messages)));
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    test::pumpFor(30ms);
  }
  // Selects through the client instead of a click on a row, so it works whichever list tab is
  // open.
  void select(const std::string& friendId) {
    client->social().selectFriend(friendId);
    test::pumpFor(30ms);
  }
  // Waits until a frame of this type holds all the expected keys with equal values. Other keys in
  // the frame are ignored, and any recorded frame may match, not just the latest, so an equal
  // frame sent earlier in the test satisfies it too.
  bool serverGot(const std::string& type, const json& expected) {
    return pumpUntil([&] {
      for (const json& frame : server->framesOfType(type)) {
        bool same = true;
        // The contains check has to come before the lookup: reading a missing key from a const
        // json object with [] is undefined behaviour in this library.
        for (const auto& [key, value] : expected.items()) same = same && frame.contains(key) && frame[key] == value;
        if (same) return true;
      }
      return false;
    });
  }
};

// The steps build on each other: the list arrives, requests are answered, a chat is opened, and
// the search and its suggestions follow in the same window.
TEST_F(FriendsPanelTest, TheFriendListAnswersRequestsKeepsBlockedPeopleApartAndSearchesOnEveryKeystroke) {
  friends_ui::FriendsPanelView& view = showFriends();
  EXPECT_TRUE(view.friendList().emptyText().get_visible());
  receiveFriends(json::array({
      friendJson("f1", "Ekin", {{"online", true}}),
      friendJson("f2", "Mert", {{"status", "pending"}, {"incoming", true}}),
      friendJson("f3", "Ada", {{"status", "pending"}, {"outgoing", true}}),
      friendJson("f4", "Can", {{"status", "pending"}, {"incoming", true}, {"outgoing", true}}),
      friendJson("f5", "Kötü", {{"status", "blocked"}}),
      friendJson("f6", "Sessiz"),
  }));
  friends_ui::FriendListView& list = view.friendList();
  EXPECT_FALSE(list.emptyText().get_visible());
  // Six entries came in and one is blocked, so five are left. The three pending ones are part of
  // the ordinary list.
  ASSERT_EQ(list.listed().size(), 5u) << "the blocked entry is only in its section";
  ASSERT_EQ(list.blocked().size(), 1u);
  EXPECT_TRUE(list.blockedSection().get_visible());
  EXPECT_FALSE(list.blockedSection().get_expanded()) << "the section starts closed";
  EXPECT_EQ(list.blockedRow(0).subtitle().get_text(), "Engellendi");
  EXPECT_TRUE(list.blockedRow(0).unblockButton().get_visible());

  friends_ui::FriendRow* ekin = test::friendRowOf(view, "f1");
  friends_ui::FriendRow* mert = test::friendRowOf(view, "f2");
  friends_ui::FriendRow* ada = test::friendRowOf(view, "f3");
  friends_ui::FriendRow* can = test::friendRowOf(view, "f4");
  friends_ui::FriendRow* quiet = test::friendRowOf(view, "f6");
  // Stops the test here if a row is missing, since the pointers are dereferenced from the next
  // line on.
  ASSERT_TRUE(ekin && mert && ada && can && quiet);
  EXPECT_EQ(ekin->subtitle().get_text(), "@k_f1 • çevrimiçi");
  EXPECT_EQ(quiet->subtitle().get_text(), "@k_f6 • çevrimdışı");
  EXPECT_TRUE(mert->acceptButton().get_visible() && mert->rejectButton().get_visible());
  EXPECT_FALSE(mert->waiting().get_visible());
  EXPECT_TRUE(ada->waiting().get_visible());
  EXPECT_FALSE(ada->acceptButton().get_visible());
  EXPECT_TRUE(can->acceptButton().get_visible()) << "incoming and outgoing at once still asks for an answer";
  EXPECT_FALSE(can->waiting().get_visible());

  mert->acceptButton().clicked();
  EXPECT_TRUE(serverGot("acceptFriend", {{"userId", "f2"}}));
  // Turning a request down has no frame type of its own here: it goes out as removeFriend with the
  // asker's id.
  can->rejectButton().clicked();
  EXPECT_TRUE(serverGot("removeFriend", {{"userId", "f4"}}));

  // A request's row does nothing; an accepted friend's row opens the chat list with the chat.
  test::releaseOn(*ada);
  // Gives a wrong selection time to appear. Without the wait the check below could pass simply
  // because nothing had been handled yet.
  test::pumpFor(30ms);
  EXPECT_FALSE(client->state().selectedFriendId().has_value());
  test::releaseOn(*ekin);
  EXPECT_TRUE(serverGot("getFriendMessages", {{"userId", "f1"}}));
  EXPECT_EQ(client->state().selectedFriendId(), std::optional<std::string>("f1"));
  // Opening the chat moved the list side to its second tab, so the test has to go back to tab 0
  // before it can look at the friend rows again.
  EXPECT_EQ(view.listTab(), 1);
  test::pumpFor(30ms);
  view.setListTab(0);
  test::pumpFor(30ms);
  const std::string selectedClass = "selected";
  // Looks the row up anew on each call, so it does not depend on rows found before the tab change.
  // The style class sits on the row's child box, not on the row itself.
  const auto highlighted = [&](const char* id) {
    const Gtk::Widget& box = *test::friendRowOf(view, id)->get_child();
    return box.get_style_context()->has_class(selectedClass);
  };
  EXPECT_TRUE(highlighted("f1"));
  EXPECT_FALSE(highlighted("f6"));

  // Every change of the search is a search, an emptied field too.
  const std::size_t before = server->countOfType("searchUsers");
  list.searchField().set_text("e");
  // The main loop does not run between the three changes. A search that waited and sent only the
  // last text would add one frame, not the three expected below.
  list.searchField().set_text("ek");
  list.searchField().set_text("");
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("searchUsers") == before + 3; }));
  EXPECT_EQ(server->framesOfType("searchUsers").back()["query"], "");
  EXPECT_EQ(server->framesOfType("searchUsers").back()["source"], "friends");

  json users = json::array();
  // Six candidates are one more than the list shows, so the count of five below proves the cut.
  for (int i = 0; i < 6; ++i) users.push_back({{"userId", "s" + std::to_string(i)}, {"username", "aday" + std::to_string(i)}, {"name", "Aday " + std::to_string(i)}});
  receive({{"type", "userSuggestions"}, {"source", "friends"}, {"users", users}});
  EXPECT_EQ(list.suggestionsShown(), 5u);
  // Index 1 is the second card, the user "aday1". The request names the user by username, unlike
  // the accept and remove frames, which carry the userId.
  list.suggestionAddButton(1).clicked();
  EXPECT_TRUE(serverGot("addFriend", {{"username", "aday1"}}));
  // The toast is looked up on the screen's root overlay, not inside the panel. The cast throws if
  // the root is of another type.
  Gtk::Overlay& host = dynamic_cast<Gtk::Overlay&>(screen->widget());
  ASSERT_NE(ui::visibleQuatrimaToast(host), nullptr);
  EXPECT_EQ(list.suggestionsShown(), 5u) << "the cards stay until the next suggestions";
  screenshot("friends-panel");
}

// One conversation is taken through its states in order: no selection, an empty chat, four
// messages, a filter, a friend coming online, a cleared chat and a friend gone from the list.
// Later counts depend on the four messages set up near the start.
TEST_F(FriendsPanelTest, TheDirectChatShowsOwnAndOtherMessagesWithTheirLockTimeAndLinks) {
  friends_ui::FriendsPanelView& view = showFriends();
  friends_ui::DirectChatView& chat = view.chat();
  EXPECT_EQ(chat.title().get_text(), "Mesajlaşma");
  EXPECT_EQ(chat.hint().get_text(), "Mesajlaşmak için bir sohbet seç.");
  EXPECT_FALSE(chat.composer().get_sensitive());
  EXPECT_FALSE(chat.sendButton().get_sensitive());
  EXPECT_FALSE(chat.attachButton().get_sensitive());

  receiveFriends(json::array({friendJson("f1", "Ekin", {{"nameColor", "#ff6178"}}), friendJson("f2", "Mert")}));
  select("f1");
  // Selecting a friend asks the server for the conversation by itself, with the same frame a click
  // on the row sends.
  EXPECT_TRUE(serverGot("getFriendMessages", {{"userId", "f1"}}));
  EXPECT_EQ(chat.title().get_text(), "Ekin");
  EXPECT_EQ(chat.presence().get_text(), "Çevrimdışı");
  EXPECT_FALSE(chat.callButton().get_sensitive());
  EXPECT_EQ(chat.callButton().get_tooltip_text(), "Kullanıcı çevrimdışı");
  // A chat with no messages uses the same hint as a search without a match.
  EXPECT_EQ(chat.hint().get_text(), "Mesaj bulunamadı.");
  EXPECT_TRUE(chat.composer().get_sensitive());

  // Each message stands for one case: m1 is the friend's with a link, m2 comes from the signed-in
  // user "a", m3 holds the text shown when decryption failed but is still flagged as decrypted,
  // and m4 was never encrypted. The lock follows the flag, not the text.
  setConversation("f1", {message("m1", "f1", "Ekin", "Selam! Şuna bak: https://ornek.com.tr/sayfa?x=1", true),
                         message("m2", "a", "Ben", "Tamam, bakıyorum", true),
                         message("m3", "f1", "Ekin", "🔒 Bu mesaj bu cihazda çözülemedi.", true),
                         message("m4", "f1", "Ekin", "şifresiz eski mesaj", false)});
  ASSERT_EQ(chat.messages().shownCount(), 4u);
  friends_ui::MessageTile* theirs = test::tileOf(view, "m1");
  friends_ui::MessageTile* mine = test::tileOf(view, "m2");
  friends_ui::MessageTile* sealedFailed = test::tileOf(view, "m3");
  friends_ui::MessageTile* plain = test::tileOf(view, "m4");
  ASSERT_TRUE(theirs && mine && sealedFailed && plain);
  EXPECT_FALSE(theirs->mine());
  EXPECT_TRUE(mine->mine());
  EXPECT_TRUE(theirs->lock().get_visible());
  EXPECT_EQ(theirs->lock().get_tooltip_text(), "Uçtan uca şifreli");
  EXPECT_TRUE(sealedFailed->lock().get_visible()) << "the placeholder of a sealed message keeps the lock";
  EXPECT_FALSE(plain->lock().get_visible());
  EXPECT_EQ(theirs->timeLabel().get_text(), "14:07");
  EXPECT_EQ(theirs->bubble().get_name(), "friend-message-bubble-m1");
  EXPECT_TRUE(theirs->text().get_selectable());
  // The label holds markup, so the address must appear as an anchor. raw() gives the underlying
  // std::string, whose find returns the npos compared here.
  EXPECT_NE(theirs->text().get_label().raw().find("<a href=\"https://ornek.com.tr/sayfa?x=1\">"), std::string::npos);

  // A link opens through the client's launcher; whatever reaches the opener is a web address.
  launcher->clearCalls();
  for (const char* uri : {"https://ornek.com.tr/sayfa?x=1", "file:///etc/passwd"}) {
    gboolean handled = FALSE;
    // Emits the signal a click on the link would cause. The last argument receives the handlers'
    // result, and TRUE keeps GTK's default handler from opening the address. The const_cast is
    // needed because the accessor gives a const label while the emission takes a mutable one.
    g_signal_emit_by_name(const_cast<ui::LinkifiedText&>(theirs->text()).gobj(), "activate-link", uri, &handled);
    EXPECT_TRUE(handled) << "GTK's own opener never sees " << uri;
  }
  ASSERT_TRUE(pumpUntil([&] { return launcher->calls().size() == 2; }));
  EXPECT_EQ(launcher->calls()[0].argv.back(), "https://ornek.com.tr/sayfa?x=1");
  EXPECT_EQ(launcher->calls()[1].argv.back().rfind("https://", 0), 0u) << launcher->calls()[1].argv.back();
  screenshot("direct-chat");

  // The search filters, keeps its text while hidden, and says when nothing matched.
  chat.searchButton().clicked();
  EXPECT_TRUE(chat.messageSearchVisible());
  // Matches in any letter case and inside words: "bak" in m1 and "bakıyorum" in m2, so two of the
  // four tiles remain.
  chat.messageSearch().set_text("BAK");
  test::pumpFor(30ms);
  EXPECT_EQ(chat.messages().shownCount(), 2u);
  chat.searchButton().clicked();
  test::pumpFor(30ms);
  EXPECT_FALSE(chat.messageSearchVisible());
  EXPECT_EQ(chat.messages().shownCount(), 2u) << "hiding the field keeps the filter";
  // The field is hidden at this point, and changing its text still changes the filter.
  chat.messageSearch().set_text("hiçbiri");
  test::pumpFor(30ms);
  EXPECT_EQ(chat.hint().get_text(), "Mesaj bulunamadı.");
  chat.messageSearch().set_text("");
  test::pumpFor(30ms);
  EXPECT_EQ(chat.messages().shownCount(), 4u);

  // The chat list: accepted friends, their loaded counts, the open one highlighted.
  view.setListTab(1);
  test::pumpFor(30ms);
  ASSERT_EQ(view.chatList().rows().size(), 2u);
  // f1 has the four messages set above. The row counts what the client has loaded, not what the
  // chat search lets through.
  EXPECT_EQ(view.chatList().rows()[0].loadedMessages, 4u);
  EXPECT_TRUE(view.chatList().rows()[0].selected);
  EXPECT_EQ(view.chatList().rows()[1].loadedMessages, 0u) << "never opened: 0 mesaj";
  // "yok" occurs in neither friend's name nor username, so the list is empty although two friends
  // are accepted.
  view.chatList().searchField().set_text("yok");
  test::pumpFor(30ms);
  EXPECT_TRUE(view.chatList().emptyText().get_visible());
  view.chatList().searchField().set_text("");
  test::pumpFor(30ms);

  // Online: the call button calls; "Sohbeti sil" empties the chat at once.
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}}), friendJson("f2", "Mert")}));
  // The new frame replaces the friend list but leaves the selection alone, so the open chat's
  // header changes in place.
  EXPECT_EQ(chat.presence().get_text(), "Çevrimiçi");
  ASSERT_TRUE(chat.callButton().get_sensitive());
  EXPECT_EQ(chat.callButton().get_tooltip_text(), "Sesli veya görüntülü ara");
  chat.callButton().clicked();
  EXPECT_TRUE(serverGot("friendCall", {{"targetUserId", "f1"}}));
  chat.clearButton().clicked();
  EXPECT_TRUE(serverGot("deleteFriendMessages", {{"userId", "f1"}}));
  test::pumpFor(30ms);
  EXPECT_EQ(chat.messages().shownCount(), 0u);
  EXPECT_EQ(chat.hint().get_text(), "Mesaj bulunamadı.");

  // A selected friend missing from the list leaves the card without a chat.
  receiveFriends(json::array({friendJson("f2", "Mert")}));
  EXPECT_EQ(chat.title().get_text(), "Mesajlaşma");
}

// The base fixture's server offers reliable messages, so here a refusal comes from the text itself
// and a valid message does get queued.
TEST_F(FriendsPanelTest, ASendThatIsRefusedKeepsTheTextAndAQueuedOneShowsPendingAndEmptiesTheComposer) {
  friends_ui::FriendsPanelView& view = showFriends();
  friends_ui::DirectChatView& chat = view.chat();
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}}), friendJson("f2", "Mert")}));
  select("f1");

  // Refused by the outbox: blank, and over 2000 characters.
  for (const std::string& text : {std::string("    "), std::string(2001, 'a')}) {
    // Four spaces count as blank, and 2001 letters are one over the limit of 2000.
    chat.composer().set_text(text);
    chat.sendButton().clicked();
    test::pumpFor(50ms);
    EXPECT_EQ(chat.composerText(), text) << "a refused send keeps the text";
  }
  // Neither refused text left the client. The count also shows that the first matching frame below
  // belongs to the valid message.
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 0u);

  // Queued: the composer empties and the message waits in the pending panel until answered.
  chat.composer().set_text("merhaba ekin");
  // Sends as the Enter key does, where the loop above used the button. The composer empties only
  // after the send has been queued, hence the wait.
  chat.composer().activate();
  ASSERT_TRUE(pumpUntil([&] { return chat.composerText().empty(); })) << client->state().status();
  ASSERT_TRUE(serverGot("sendFriendMessage", {{"userId", "f1"}}));
  ASSERT_TRUE(pumpUntil([&] { return chat.pendingSlot().get_children().size() == 1; }));
  // The slot holds the pending panel as its single child. The cast throws if it is some other
  // widget.
  auto& pendingView = dynamic_cast<home::PendingMessagesView&>(*chat.pendingSlot().get_children().at(0));
  ASSERT_TRUE(pumpUntil([&] { return pendingView.rows().size() == 1; }));
  EXPECT_EQ(pendingView.rows()[0].content, "merhaba ekin");

  // Another friend's card has its own (empty) panel; switching while a send is under way keeps the text.
  chat.composer().set_text("yarım kalan");
  // The friend is changed right after the click, with no run of the main loop in between by the
  // test. When the send ends, the selected friend is no longer the one it was meant for, and the
  // text must stay.
  chat.sendButton().clicked();
  select("f2");
  test::pumpFor(100ms);
  EXPECT_EQ(chat.composerText(), "yarım kalan");
  // Fetched from the slot again, because the panel found earlier belonged to f1 and the slot now
  // has to show f2's.
  auto& otherPending = dynamic_cast<home::PendingMessagesView&>(*chat.pendingSlot().get_children().at(0));
  EXPECT_TRUE(otherPending.rows().empty());
  screenshot("direct-chat-pending");
}

class FriendsPanelWithoutReliableMessages : public FriendsPanelTest {
 protected:
  // The key is absent rather than false, which the client has to treat as not supported.
  json capabilities() const override { return json::object(); }
};

TEST_F(FriendsPanelWithoutReliableMessages, AServerThatCannotTakeTheMessageLeavesItInTheComposer) {
  friends_ui::FriendsPanelView& view = showFriends();
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}})}));
  select("f1");
  view.chat().composer().set_text("kaybolmasın");
  view.chat().sendButton().clicked();
  // Waits for the refusal to be reported before the composer is checked. Checked right after the
  // click, the text would be there whatever the outcome.
  ASSERT_TRUE(pumpUntil([&] { return client->state().status() == "Mesaj metni korundu. Güvenilir gönderim için sunucu güncellenmeli."; }))
      << client->state().status();
  EXPECT_EQ(view.chat().composerText(), "kaybolmasın");
}

TEST_F(FriendsPanelTest, ALongConversationBuildsOnlyTheTilesInSightAndAppendsWithoutTouchingTheOthers) {
  friends_ui::FriendsPanelView& view = showFriends();
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}})}));
  select("f1");
  std::vector<FriendMessage> messages;
  // Every third message is the user's own and every seventh has a long text that is meant to wrap,
  // so tiles differ in side and height. m0 is both, m7 is long and from the friend, m3 is short
  // and own.
  for (int i = 0; i < 5000; ++i) {
    messages.push_back(message("m" + std::to_string(i), i % 3 == 0 ? "a" : "f1", i % 3 == 0 ? "Ben" : "Ekin",
                               "Mesaj " + std::to_string(i) + (i % 7 == 0 ? " biraz daha uzun bir metin, satır kaydırsın diye yazılmış bir cümle daha ekleyerek" : ""),
                               true));
  }
  setConversation("f1", messages);
  test::pumpFor(100ms);
  ui::MeasuredRows& rows = view.chat().messages().rows();
  EXPECT_EQ(rows.count(), 5000u);
  // An upper bound, not an exact number: how many tiles fit depends on their heights.
  EXPECT_LT(rows.builtRows(), 30u) << "only the tiles in sight are built";
  ASSERT_NE(test::tileOf(view, "m0"), nullptr) << "the first message is at the top";

  // Scroll a little; a new message arrives: nothing scrolls, earlier tiles are not bound again.
  auto adjustment = view.chat().messages().get_vadjustment();
  adjustment->set_value(400);
  test::pumpFor(50ms);
  // Read back instead of assuming 400, because the adjustment limits what it is given to its
  // range. The binding count is also taken only now, when the tiles for this position have
  // settled.
  const double position = adjustment->get_value();
  const std::size_t bindings = rows.bindings();
  // What the window paints from here on: nothing in sight in the list changes, so the middle
  // of the message area is never painted again.
  Gtk::Widget& window = *view.get_toplevel();
  int middleX = 0;
  int middleY = 0;
  friends_ui::MessageListView& list = view.chat().messages();
  // The draw handler sees the window's coordinates, so the middle of the list is converted into
  // them first.
  ASSERT_TRUE(list.translate_coordinates(window, list.get_width() / 2, list.get_height() / 2, middleX, middleY));
  int paintedOverMessages = 0;
  // Connected to run before the window's own drawing. Returning false lets that drawing go on as
  // usual, so the counter only observes.
  sigc::connection painting = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>& cr) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // These are the bounds of the whole clip. Two separate repainted areas, one above and one
        // below the middle, would give a box that contains it and would be counted too.
        cr->get_clip_extents(x1, y1, x2, y2);
        if (x1 <= middleX && middleX < x2 && y1 <= middleY && middleY < y2) ++paintedOverMessages;
        return false;
      },
      false);
  // Nor is the window laid out again: the list's new length concerns the scroll bar only.
  int windowAllocations = 0;
  sigc::connection allocating = window.signal_size_allocate().connect([&](Gtk::Allocation&) { ++windowAllocations; });
  // Points into the current state, so the longer list is made from it before update replaces that
  // state. The conversation was set above, so the lookup finds it.
  const FriendMessageList* conversation = client->state().friendMessages().find("f1");
  QuatrimaStateChanges changes;
  changes.friendMessages =
      client->state().friendMessages().with("f1", conversation->withAppended(message("yeni", "f1", "Ekin", "yeni mesaj")));
  QuatrimaClientTestAccess::update(*client, changes);
  client->notifyListeners();
  test::pumpFor(50ms);
  EXPECT_EQ(rows.count(), 5001u);
  EXPECT_EQ(rows.bindings(), bindings) << "the new message is out of sight and no other tile was touched";
  EXPECT_EQ(adjustment->get_value(), position) << "the list does not scroll by itself";
  // Disconnected before the scrolling below, which repaints the messages for good reason. The
  // handlers also hold references to local counters and must not outlive them.
  painting.disconnect();
  allocating.disconnect();
  EXPECT_EQ(paintedOverMessages, 0) << "a message out of sight repainted the messages in sight";
  EXPECT_EQ(windowAllocations, 0) << "a message out of sight made the whole window lay out again";

  // A notification that changes nothing in the chat binds nothing.
  QuatrimaClientTestAccess::update(*client, {.status = "başka bir şey"});
  client->notifyListeners();
  test::pumpFor(30ms);
  EXPECT_EQ(rows.bindings(), bindings);

  // Scrolling to the end shows the new one, still building only what is in sight.
  adjustment->set_value(adjustment->get_upper());
  test::pumpFor(100ms);
  // Scrolls a second time in case the tiles built at the end changed the list's length. The first
  // scroll would then have stopped short of the new end.
  adjustment->set_value(adjustment->get_upper());
  test::pumpFor(100ms);
  EXPECT_NE(test::tileOf(view, "yeni"), nullptr);
  EXPECT_LT(rows.builtRows(), 30u);
  screenshot("direct-chat-long");
}

TEST_F(FriendsPanelTest, MessagesArrivingBelowLengthenTheScrollBarAndLeaveWhatShowsAndTheComposerAlone) {
  friends_ui::FriendsPanelView& view = showFriends();
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}})}));
  select("f1");
  std::vector<FriendMessage> messages;
  for (int i = 0; i < 12; ++i) messages.push_back(message("m" + std::to_string(i), "f1", "Ekin", "Mesaj " + std::to_string(i), true));
  setConversation("f1", messages);
  friends_ui::MessageListView& list = view.chat().messages();
  auto adjustment = list.get_vadjustment();
  // Guarantees at least 60 pixels of scrolling. On a shorter list the value set next would be
  // limited, and the later check for exactly 60 would fail for the wrong reason.
  ASSERT_GT(adjustment->get_upper(), adjustment->get_page_size() + 60) << "twelve messages fill more than the page";
  adjustment->set_value(60);
  Gtk::Entry& composer = view.chat().composer();
  composer.set_text("yazılmakta olan");
  composer.grab_focus();
  // Set after grab_focus, which by default selects an entry's whole text in GTK 3. A cursor in the
  // middle of the text shows later whether anything disturbed the composer.
  composer.set_position(4);
  test::pumpFor(50ms);
  int sliderStart = 0;
  int sliderEnd = 0;
  // Start and end are pixels along the scroll bar's track, so their difference is the slider's
  // length.
  gtk_range_get_slider_range(GTK_RANGE(list.get_vscrollbar()->gobj()), &sliderStart, &sliderEnd);
  const double upper = adjustment->get_upper();
  const std::size_t bindings = view.chat().messages().rows().bindings();

  // Adds m12 to m39 to the same vector, so the whole list is set again with its first twelve
  // entries equal. Those tiles must not be bound again merely because the list object is new.
  for (int i = 12; i < 40; ++i) messages.push_back(message("m" + std::to_string(i), "f1", "Ekin", "Mesaj " + std::to_string(i), true));
  setConversation("f1", messages);
  test::pumpFor(50ms);
  int sliderStartAfter = 0;
  int sliderEndAfter = 0;
  gtk_range_get_slider_range(GTK_RANGE(list.get_vscrollbar()->gobj()), &sliderStartAfter, &sliderEndAfter);
  EXPECT_GT(adjustment->get_upper(), upper);
  // The slider's length follows the share of the list that fits on the page, so a longer list
  // means a shorter slider.
  EXPECT_LT(sliderEndAfter - sliderStartAfter, sliderEnd - sliderStart) << "the scroll bar shows the longer list";
  // The slider was placed without a layout of the scrolled window; a full one puts it where it is.
  list.get_vscrollbar()->queue_resize();
  test::pumpFor(50ms);
  int sliderStartLaidOut = 0;
  int sliderEndLaidOut = 0;
  gtk_range_get_slider_range(GTK_RANGE(list.get_vscrollbar()->gobj()), &sliderStartLaidOut, &sliderEndLaidOut);
  // Exact equality is expected for this large change, from 12 to 40 messages. The next test allows
  // one pixel for single arrivals.
  EXPECT_EQ(std::pair(sliderStartAfter, sliderEndAfter), std::pair(sliderStartLaidOut, sliderEndLaidOut));
  EXPECT_EQ(adjustment->get_value(), 60) << "the list does not scroll by itself";
  EXPECT_EQ(list.rows().bindings(), bindings) << "the tiles in sight stay as they are";
  EXPECT_TRUE(composer.is_focus());
  EXPECT_EQ(composer.get_text(), "yazılmakta olan");
  EXPECT_EQ(composer.get_position(), 4);
}

TEST_F(FriendsPanelTest, ASliderLeftInPlaceForALongChatsArrivalsNeverStraysAPixelFromALaidOutOne) {
  friends_ui::FriendsPanelView& view = showFriends();
  receiveFriends(json::array({friendJson("f1", "Ekin", {{"online", true}})}));
  select("f1");
  std::vector<FriendMessage> messages;
  for (int i = 0; i < 5000; ++i) messages.push_back(message("m" + std::to_string(i), "f1", "Ekin", "Mesaj " + std::to_string(i), true));
  setConversation("f1", messages);
  friends_ui::MessageListView& list = view.chat().messages();
  // Half-way down, where every arrival pulls the slider up a little.
  const double readingAt = std::floor(list.get_vadjustment()->get_upper() / 2);
  // The position is a whole number of pixels, and the last check compares against this same value
  // for equality.
  list.get_vadjustment()->set_value(readingAt);
  test::pumpFor(50ms);
  Gtk::Scrollbar& bar = *list.get_vscrollbar();
  // Reads where the slider shows now, without causing a layout.
  const auto slider = [&] {
    int start = 0;
    int end = 0;
    gtk_range_get_slider_range(GTK_RANGE(bar.gobj()), &start, &end);
    return std::pair(start, end);
  };
  // Forces the scroll bar to be laid out before reading it, so calling this changes what slider()
  // returns afterwards. The shown position has to be read first, or the comparison would be
  // between two laid-out sliders.
  const auto laidOut = [&] {
    bar.queue_resize();
    test::pumpFor(50ms);
    return slider();
  };
  // As the client appends a received message: the list before shares all its entries.
  int appended = 0;
  // The counter lives outside the lambda, so ids stay unique over all calls: the three rounds use
  // n0 to n2 and the last call n3 to n302.
  const auto arrive = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Fetched anew for each message, because every update replaces the list that the next one
      // extends.
      const FriendMessageList* current = client->state().friendMessages().find("f1");
      QuatrimaStateChanges changes;
      changes.friendMessages = client->state().friendMessages().with(
          "f1", current->withAppended(message("n" + std::to_string(appended++), "f1", "Ekin", "Yeni", true)));
      QuatrimaClientTestAccess::update(*client, changes);
      client->notifyListeners();
      // Lets the views handle each arrival by itself. Without it many messages could be taken in
      // as one change, and small moves would never add up.
      test::pumpFor(2ms);
    }
    test::pumpFor(50ms);
  };

  // One arrival moves the slider by a fraction of a pixel: where it shows may be left alone, but
  // never more than a pixel from where a full layout puts it, however many arrivals come.
  for (int round = 0; round < 3; ++round) {
    arrive(1);
    const auto shown = slider();
    const auto full = laidOut();
    EXPECT_LE(std::abs(shown.first - full.first), 1) << "round " << round;
    EXPECT_LE(std::abs(shown.second - full.second), 1) << "round " << round;
  }
  // Arrivals that add up to a visible move place it again, from where it was last placed.
  const auto before = laidOut();
  // The reading position stays fixed while the list grows from 5003 to 5303 messages. With tiles
  // of equal height it falls from about 50 to about 47 percent of the length, so the slider must
  // move up visibly.
  arrive(300);
  const auto moved = slider();
  EXPECT_NE(moved, before) << "three hundred more messages move the slider";
  // moved was read before this layout is forced, so it still holds the position the arrivals left
  // behind.
  EXPECT_LE(std::abs(moved.first - laidOut().first), 1);
  EXPECT_EQ(list.get_vadjustment()->get_value(), readingAt) << "the list does not scroll by itself";
}

}  // namespace
}  // namespace quatrima
