// The phone-size home flow in a 599 × 800 window against the development server, signed in as
// deniz: the flow replaces the desktop layout, the friends tab with its rows, a long press for
// a profile, the bottom-anchored chat with sending, deleting after a question and the
// friendship ending, the account menu, and the desktop layout back once the window grows.
#include <gtest/gtest.h>

#include <functional>

#include "app/screens/home/home_screen.h"
#include "app/screens/phone/views/phone_views.h"
#include "app/screens/profile/views/profile_dialog_view.h"
#include "app/screens/profile/views/social_views.h"
#include "app/services/client/social/social_module.h"
#include "tests/support/dev_server_screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class PhoneFlow : public test::DevServerScreenTest {
 protected:
  void TearDown() override {
    for (const char* name : {"friend-profile-close", "profile-cancel"}) {
      if (auto* button = find<Gtk::Button>(name)) button->clicked();
    }
    test::pumpFor(300ms);
    test::DevServerScreenTest::TearDown();
  }

  template <class W>
  W* find(const std::string& name, const std::string& text = {}) {
    if (!window) return nullptr;
    W* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (found != nullptr) return;
      if (auto* typed = dynamic_cast<W*>(&widget); typed && widget.get_mapped()) {
        bool matches = !name.empty() && widget.get_name() == name;
        if constexpr (std::is_base_of_v<Gtk::Label, W>) matches = matches || (!text.empty() && typed->get_text() == text);
        if (matches) found = typed;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (Gtk::Widget* child : container->get_children()) walk(*child);
      }
    };
    walk(*window);
    return found;
  }

  template <class W>
  W* await(const std::string& name, const std::string& text = {}) {
    W* found = nullptr;
    pumpUntil([&] { return (found = find<W>(name, text)) != nullptr; });
    return found;
  }

  std::string idOf(const std::string& username) { return dev.user(username).id; }
};

TEST_F(PhoneFlow, TheFlowServesRoomsFriendsAndChatsAtPhoneSize) {
  showScreen(makeHomeScreen, 599, 800);
  auto* home = await<phone::PhoneHomeView>("mobile-home-flow");
  ASSERT_NE(home, nullptr) << "599 px wide shows the phone-size flow";
  test::pumpFor(300ms);
  screenshot("phone-599x800-rooms");

  home->tabs().segment(1).clicked();
  ASSERT_EQ(home->tab(), 1);
  const std::string ekin = idOf("ekin");
  const std::string mert = idOf("mert");
  ASSERT_TRUE(pumpUntil([&] { return home->row(ekin) != nullptr && home->row(mert) != nullptr; }))
      << "waiting for the friend rows";
  EXPECT_TRUE(find<Gtk::Label>("", "Arkadaşlık isteği")) << "mert's request";
  EXPECT_TRUE(find<Gtk::Button>("mobile-accept-" + mert));
  test::pumpFor(200ms);
  screenshot("phone-599x800-friends");

  // Searching asks the server on every change; a friend found among the users shows once.
  home->search().set_text("e");
  ASSERT_TRUE(pumpUntil([&] { return !client->state().userSuggestions().empty() || home->row(ekin) != nullptr; }));
  test::pumpFor(300ms);
  EXPECT_EQ(find<Gtk::Box>("mobile-suggestion-" + ekin), nullptr);
  EXPECT_NE(home->row(ekin), nullptr);
  home->search().set_text("");

  // A click on a request does nothing; a long press opens the profile.
  ASSERT_TRUE(pumpUntil([&] { return home->row(mert) != nullptr; }));
  home->row(mert)->click();
  test::pumpFor(100ms);
  EXPECT_EQ(find<phone::PhoneChatView>("mobile-friend-conversation"), nullptr);
  home->row(mert)->longPress();
  ASSERT_NE(await<profile::FriendProfileView>("friend-profile-dialog"), nullptr);
  find<Gtk::Button>("friend-profile-close")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<profile::FriendProfileView>("friend-profile-dialog") == nullptr; }));

  // The chat opens with the newest message at the bottom.
  home->row(ekin)->click();
  auto* chat = await<phone::PhoneChatView>("mobile-friend-conversation");
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 3; }, 10s)) << "waiting for the seeded messages";
  test::pumpFor(300ms);
  auto adjustment = chat->messageArea().get_vadjustment();
  EXPECT_GE(adjustment->get_value() + adjustment->get_page_size(), adjustment->get_upper() - 4) << "anchored at the bottom";
  chat->composer().set_text("Telefondan kumru");
  chat->sendButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 4; }, 10s)) << "waiting for the sent message";
  ASSERT_TRUE(pumpUntil([&] { return chat->composer().get_text().empty(); }));
  screenshot("phone-599x800-chat");

  // Deleting asks first; "Vazgeç" leaves the conversation alone.
  chat->toggleSearch();
  chat->search().set_text("KUMRU");
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 1; })) << "searching matches the text";
  chat->toggleSearch();
  EXPECT_EQ(chat->search().get_text(), "");
  ASSERT_TRUE(pumpUntil([&] { return chat->messageCount() == 4; }));
  ASSERT_NE(chat->menuEntry("delete"), nullptr);
  chat->menuEntry("delete")->clicked();
  ASSERT_NE(await<Gtk::Box>("delete-chat-dialog"), nullptr);
  screenshot("phone-599x800-delete-question");
  std::function<Gtk::Button*(Gtk::Widget&)> vazgec = [&](Gtk::Widget& widget) -> Gtk::Button* {
    if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && button->get_label() == "Vazgeç") return button;
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (Gtk::Button* found = vazgec(*child)) return found;
      }
    }
    return nullptr;
  };
  Gtk::Button* no = vazgec(*find<Gtk::Box>("delete-chat-dialog"));
  ASSERT_NE(no, nullptr);
  no->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<Gtk::Box>("delete-chat-dialog") == nullptr; }));
  test::pumpFor(200ms);
  EXPECT_EQ(chat->messageCount(), 4u);

  // The friendship ends (deniz blocks ekin): the page stays and says so, composing stops.
  client->social().setUserBlocked(ekin, true);
  ASSERT_TRUE(pumpUntil([&] { return chat->presence().get_text() == "Arkadaşlık sona erdi"; })) << "waiting for the block";
  EXPECT_FALSE(chat->composer().get_sensitive());
  EXPECT_FALSE(chat->sendButton().get_sensitive());
  EXPECT_FALSE(chat->callButton().get_sensitive());
  screenshot("phone-599x800-friendship-ended");
  find<Gtk::Button>("mobile-chat-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneChatView>("mobile-friend-conversation") == nullptr; }));
  client->social().setUserBlocked(ekin, false);

  // The account menu's "Profili düzenle" opens the profile as a full page on its menu.
  ASSERT_NE(home->menuEntry("profile"), nullptr);
  home->menuEntry("profile")->clicked();
  auto* profile = await<profile::ProfileDialogView>("profile-dialog");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->title().get_text(), "Profil");
  find<Gtk::Button>("profile-back")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return find<profile::ProfileDialogView>("profile-dialog") == nullptr; }));

  // Growing past both limits drops the flow.
  window->resize(1000, 800);
  ASSERT_TRUE(pumpUntil([&] { return find<phone::PhoneHomeView>("mobile-home-flow") == nullptr; }))
      << "waiting for the desktop layout";
}

}  // namespace
}  // namespace quatrima
