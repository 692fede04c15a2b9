// The friends panel against the development server with two real clients, each with its own
// stores and its own home screen on the friends tab: a request sent from a suggestion and
// accepted, a message each way in both chats (sealed on the server, with the lock), the history
// after a restart of one client; a message written while the server is unreachable waits in the
// pending panel and leaves it once acknowledged; a send the server refuses keeps its text there.
#include <gtkmm.h>

#include <algorithm>

#include "app/screens/home/views/pending_messages_view.h"
#include "tests/screens_friends/friends_screen_support.h"
#include "tests/support/cuttable_relay.h"
#include "tests/support/dev_server_fixture.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class FriendsAgainstDevServer : public test::ScreenTest {
 protected:
  // One person at their own desktop: stores, client, window and home screen.
  struct Person {
    std::shared_ptr<platform::InMemoryPreferenceStore> prefs = std::make_shared<platform::InMemoryPreferenceStore>();
    std::shared_ptr<platform::InMemorySecureStore> store = std::make_shared<platform::InMemorySecureStore>();
    std::unique_ptr<QuatrimaClient> client;
    std::unique_ptr<RoutedScreen> home;
    std::unique_ptr<Gtk::Window> window;

    friends_ui::FriendsPanelView& panel() { return test::friendsPanelOf(*home); }
    const QuatrimaState& state() const { return client->state(); }
    ~Person() {
      home.reset();
      window.reset();
      client.reset();
    }
  };

  void SetUp() override {
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    dev = std::make_unique<test::TestDevServer>();
    relay = std::make_unique<test::CuttableRelay>(dev->port());
  }
  void TearDown() override {
    people.clear();
    test::ScreenTest::TearDown();
    relay.reset();
    dev.reset();
  }

  // Signs `username` in on a desktop of its own (or again on the stores of an earlier one) and
  // shows its home screen on the friends tab.
  Person& open(const std::string& username, std::shared_ptr<platform::InMemoryPreferenceStore> prefs = nullptr,
               std::shared_ptr<platform::InMemorySecureStore> store = nullptr) {
    auto person = std::make_unique<Person>();
    if (prefs) person->prefs = std::move(prefs);
    if (store) person->store = std::move(store);
    QuatrimaClientConfig configuration = config(relay->url());
    configuration.preferences = person->prefs;
    configuration.secureStore = person->store;
    person->client = std::make_unique<QuatrimaClient>(std::move(configuration));
    (void)person->client->connect();
    EXPECT_TRUE(pumpUntil([&] { return person->state().connected(); }, 10s)) << "waiting for the welcome";
    person->client->session().login(username, dev->password(username));
    EXPECT_TRUE(pumpUntil([&] { return person->state().user().has_value() && person->client->e2e().ready(); }, 10s))
        << "waiting for " << username << " to sign in: " << person->state().status();
    person->home = makeHomeScreenWith(*person->client, HomeScreenOptions{});
    person->window = std::make_unique<Gtk::Window>();
    person->window->set_default_size(1200, 760);
    person->window->move(0, 0);
    person->window->add(person->home->widget());
    person->window->show_all();
    dynamic_cast<home::HomeFrameView&>(person->home->widget()).setTab(1);
    test::pumpFor(100ms);
    people.push_back(std::move(person));
    return *people.back();
  }

  void close(Person& person) {
    std::erase_if(people, [&](const std::unique_ptr<Person>& held) { return held.get() == &person; });
    test::pumpFor(50ms);
  }

  static bool isFriend(const QuatrimaState& state, const std::string& userId) {
    return std::any_of(state.friends().begin(), state.friends().end(),
                       [&](const FriendInfo& entry) { return entry.userId == userId && entry.status == "accepted"; });
  }

  // The tile of the message with `text` in the person's open chat, once it shows.
  friends_ui::MessageTile* tileWith(Person& person, const std::string& text) {
    friends_ui::MessageListView& list = person.panel().chat().messages();
    for (std::size_t i = 0; i < list.shownCount(); ++i) {
      if (list.shownMessage(i).content == text) return list.tileShowing(i);
    }
    return nullptr;
  }

  void openChatWith(Person& person, const std::string& userId) {
    ASSERT_TRUE(pumpUntil([&] { return test::friendRowOf(person.panel(), userId) != nullptr; }, 10s))
        << "waiting for the friend's row";
    person.panel().setListTab(0);
    test::releaseOn(*test::friendRowOf(person.panel(), userId));
    ASSERT_TRUE(pumpUntil([&] { return person.state().selectedFriendId() == userId; }));
  }

  void send(Person& person, const std::string& text) {
    person.panel().chat().composer().set_text(text);
    person.panel().chat().sendButton().clicked();
  }

  home::PendingMessagesView& pendingOf(Person& person) {
    return dynamic_cast<home::PendingMessagesView&>(*person.panel().chat().pendingSlot().get_children().at(0));
  }

  // The windows lie on one another at the screen's origin: the others step aside for the shot.
  void shoot(Person& person, const std::string& name) {
    for (const auto& other : people) {
      if (other.get() != &person) other->window->hide();
    }
    test::saveScreenshot(*person.window, name, 300ms);
    for (const auto& other : people) other->window->show();
  }

  std::unique_ptr<test::TestDevServer> dev;
  std::unique_ptr<test::CuttableRelay> relay;
  std::vector<std::unique_ptr<Person>> people;
};

TEST_F(FriendsAgainstDevServer, ARequestIsAcceptedAndMessagesGoBothWaysSealedAndComeBackAfterARestart) {
  Person& ekin = open("ekin");
  Person& mert = open("mert");
  const std::string ekinId = dev->user("ekin").id;
  const std::string mertId = dev->user("mert").id;

  // Ekin finds Mert by searching and adds him from the suggestion.
  ekin.panel().friendList().searchField().set_text("mer");
  ASSERT_TRUE(pumpUntil([&] { return ekin.panel().friendList().suggestionsShown() == 1; }, 10s))
      << "the suggestion: " << ekin.panel().friendList().suggestionsShown() << " shown, " << ekin.state().userSuggestions().size() << " in the state";
  ekin.panel().friendList().suggestionAddButton(0).clicked();
  ASSERT_TRUE(pumpUntil([&] {
    friends_ui::FriendRow* row = test::friendRowOf(mert.panel(), ekinId);
    return row != nullptr && row->acceptButton().get_visible();
  }, 10s)) << "the request at Mert";
  ASSERT_TRUE(pumpUntil([&] {
    friends_ui::FriendRow* row = test::friendRowOf(ekin.panel(), mertId);
    return row != nullptr && row->waiting().get_visible();
  })) << "Ekin's own request waits";
  test::friendRowOf(mert.panel(), ekinId)->acceptButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return isFriend(ekin.state(), mertId) && isFriend(mert.state(), ekinId); }, 10s));

  // A message each way: sealed on the server, opened in both chats, with the lock.
  openChatWith(ekin, mertId);
  openChatWith(mert, ekinId);
  send(ekin, "Merhaba Mert! Bak: https://ornek.com.tr");
  ASSERT_TRUE(pumpUntil([&] { return ekin.panel().chat().composerText().empty(); })) << ekin.state().status();
  ASSERT_TRUE(pumpUntil([&] { return tileWith(mert, "Merhaba Mert! Bak: https://ornek.com.tr") != nullptr; }, 10s))
      << "the message at Mert";
  EXPECT_EQ(dev->server().state().directMessages.back().content.rfind("e2e1.", 0), 0u) << "stored sealed";
  send(mert, "Selam Ekin");
  ASSERT_TRUE(pumpUntil([&] { return tileWith(ekin, "Selam Ekin") != nullptr; }, 10s)) << "the answer at Ekin";
  ASSERT_TRUE(pumpUntil([&] { return tileWith(ekin, "Merhaba Mert! Bak: https://ornek.com.tr") != nullptr; }, 10s));
  for (Person* person : {&ekin, &mert}) {
    ASSERT_TRUE(pumpUntil([&] {
      return tileWith(*person, "Merhaba Mert! Bak: https://ornek.com.tr") != nullptr &&
             tileWith(*person, "Selam Ekin") != nullptr;
    }, 10s)) << "both messages in each chat";
    friends_ui::MessageTile* first = tileWith(*person, "Merhaba Mert! Bak: https://ornek.com.tr");
    friends_ui::MessageTile* second = tileWith(*person, "Selam Ekin");
    EXPECT_TRUE(first->lock().get_visible() && second->lock().get_visible());
    EXPECT_EQ(first->mine(), person == &ekin);
    EXPECT_EQ(second->mine(), person == &mert);
  }
  test::pumpFor(200ms);
  shoot(ekin, "friends-dev-server-ekin");
  shoot(mert, "friends-dev-server-mert");

  // Mert starts again on the same desktop: the history comes back, opened.
  const auto prefs = mert.prefs;
  const auto store = mert.store;
  close(mert);
  Person& again = open("mert", prefs, store);
  openChatWith(again, ekinId);
  ASSERT_TRUE(pumpUntil([&] {
    return tileWith(again, "Merhaba Mert! Bak: https://ornek.com.tr") != nullptr && tileWith(again, "Selam Ekin") != nullptr;
  }, 10s)) << "the history after the restart";
  EXPECT_TRUE(tileWith(again, "Selam Ekin")->lock().get_visible());
  EXPECT_TRUE(tileWith(again, "Selam Ekin")->mine());
}

TEST_F(FriendsAgainstDevServer, AMessageWrittenOfflineWaitsInThePendingPanelAndARefusedOneKeepsItsText) {
  Person& deniz = open("deniz");
  Person& ekin = open("ekin");
  const std::string ekinId = dev->user("ekin").id;
  const std::string denizId = dev->user("deniz").id;
  openChatWith(deniz, ekinId);
  openChatWith(ekin, denizId);
  ASSERT_TRUE(pumpUntil([&] {
    const FriendMessageList* history = ekin.state().friendMessages().find(denizId);
    return history != nullptr && history->size() == 3;
  }, 10s)) << "the seeded history at Ekin";

  relay->cut();
  ASSERT_TRUE(pumpUntil([&] { return !deniz.state().connected(); }, 10s)) << "the server out of reach";
  send(deniz, "bağlantı yokken yazıldı");
  ASSERT_TRUE(pumpUntil([&] { return deniz.panel().chat().composerText().empty(); })) << deniz.state().status();
  ASSERT_TRUE(pumpUntil([&] { return pendingOf(deniz).rows().size() == 1; })) << "the message waits in the panel";
  EXPECT_EQ(pendingOf(deniz).rows()[0].content, "bağlantı yokken yazıldı");
  EXPECT_FALSE(pendingOf(deniz).rows()[0].failed);
  shoot(deniz, "friends-dev-server-pending");

  relay->restore();
  (void)deniz.client->reconnectNow();
  (void)ekin.client->reconnectNow();
  ASSERT_TRUE(pumpUntil([&] { return pendingOf(deniz).rows().empty(); }, 20s)) << "acknowledged after reconnecting";
  ASSERT_TRUE(pumpUntil([&] { return tileWith(ekin, "bağlantı yokken yazıldı") != nullptr; }, 10s)) << "and delivered";

  // The server no longer takes messages to Ekin (the friendship ended there, unannounced): the
  // refused message stays with its text and the server's reason, ready to send again.
  std::erase_if(dev->server().state().friendships, [&](const devserver::Friendship& entry) {
    return (entry.requester == denizId && entry.addressee == ekinId) || (entry.requester == ekinId && entry.addressee == denizId);
  });
  send(deniz, "bu mesaj reddedilecek");
  ASSERT_TRUE(pumpUntil([&] { return pendingOf(deniz).rows().size() == 1 && pendingOf(deniz).rows()[0].failed; }, 10s))
      << "the refusal";
  EXPECT_EQ(pendingOf(deniz).rows()[0].content, "bu mesaj reddedilecek");
  EXPECT_EQ(pendingOf(deniz).rows()[0].error, "Yalnızca arkadaşlarınıza mesaj gönderebilirsiniz.");
  test::pumpFor(200ms);
  shoot(deniz, "friends-dev-server-refused");
}

}  // namespace
}  // namespace quatrima
