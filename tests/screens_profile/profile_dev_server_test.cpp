// The profile area against the development server: a saved profile reaches a friend's client,
// a friend request made through the add friend dialog and through a profile link, and a block
// from the friend profile lifted again through the blocked users dialog.
#include <gtest/gtest.h>

#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/profile_dialog_view.h"
#include "app/screens/profile/views/social_views.h"
#include "app/services/client/social/social_module.h"
#include "tests/devserver/devserver_fixture.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

// Drives the profile dialogs in a real GTK window while clients are signed in to the development
// server. A test clicks through one client's dialog, waits for the dialog's future to show that it
// closed, then pumps the main loop until a client's friend list or block list shows what the
// server passed on. Closing and the server's answer are separate events, so each gets its own
// wait. The window is made anew for each test, and TearDown closes what a failed test left open
// before it drops the window.
class ProfileAgainstDevServer : public DevServerClientTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp with ui still null, and googletest runs TearDown even then, so
    // TearDown tests ui before it calls into it.
    if (!test::themedDisplayReady()) GTEST_SKIP() << "no X display";
    ui = std::make_unique<test::DialogWindow>(1280, 820);
  }

  void TearDown() override {
    // A finished test has closed its dialogs already, so a button is looked up before it is
    // clicked; an ASSERT that failed half-way leaves one to close here.
    for (const char* name : {"profile-cancel", "add-friend-close", "blocked-users-close", "friend-profile-close"}) {
      if (ui && ui->find<Gtk::Button>(name)) ui->click(name);
    }
    if (ui) test::pumpFor(std::chrono::milliseconds(300));
    ui.reset();
  }

  // Gives null while the entry has not arrived. The tests look the entry up again in each poll, or
  // copy it, because the list can change whenever the main loop runs.
  static const FriendInfo* entryOf(const Device& device, const std::string& username) {
    for (const FriendInfo& entry : device.state().friends()) {
      if (entry.username == username) return &entry;
    }
    return nullptr;
  }

  std::unique_ptr<test::DialogWindow> ui;
};

TEST_F(ProfileAgainstDevServer, ASavedProfileReachesAFriendsClient) {
  Device& deniz = signIn("deniz");
  Device& ekin = signIn("ekin");
  // Once ekin holds the entry, the later wait can only succeed through a change to it.
  ASSERT_TRUE(pumpUntil([&] { return entryOf(ekin, "deniz") != nullptr; })) << "waiting for ekin's friend list";
  auto closed = openProfileDialog(*ui->host, *deniz.client);
  auto* dialog = ui->await<profile::ProfileDialogView>("profile-dialog");
  ASSERT_NE(dialog, nullptr);
  dialog->displayName().set_text("Deniz Yıldız");
  dialog->statusText().set_text("Yeni sürümü deniyorum");
  ASSERT_TRUE(ui->click("profile-save"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
  ASSERT_TRUE(pumpUntil([&] {
    const FriendInfo* seen = entryOf(ekin, "deniz");
    // Name and status text are tested in one poll, so a list with just one of them new does not
    // end the wait.
    return seen != nullptr && seen->name == "Deniz Yıldız" && seen->statusText == "Yeni sürümü deniyorum";
  })) << "waiting for ekin to see the new profile";
  EXPECT_EQ(deniz.state().user()->displayName, "Deniz Yıldız");
  EXPECT_EQ(deniz.state().status(), "Profil güncellendi.");
}

TEST_F(ProfileAgainstDevServer, FriendRequestsThroughTheAddDialogAndAProfileLink) {
  Device& ekin = signIn("ekin");
  Device& mert = signIn("mert");
  auto closed = showAddFriendDialog(*ui->host, *ekin.client);
  auto* add = ui->await<profile::AddFriendView>("add-friend-dialog");
  ASSERT_NE(add, nullptr);
  add->username().set_text("@mert");
  ASSERT_TRUE(ui->click("add-friend-send"));
  // Both conditions count: the message must be there and the request no longer under way. The wait
  // has its own limit of 12 seconds.
  ASSERT_TRUE(pumpUntil([&] { return !add->sending() && add->message().get_visible(); }, std::chrono::seconds(12)));
  EXPECT_EQ(add->message().get_text(), "@mert için arkadaşlık isteği gönderildi.");
  ASSERT_TRUE(pumpUntil([&] {
    const FriendInfo* request = entryOf(mert, "ekin");
    // The request is outgoing for ekin and incoming for mert, so this proves the direction as well
    // as the delivery.
    return request != nullptr && request->incoming;
  })) << "waiting for mert to see ekin's request";
  ui->screenshot("add-friend-dev-server");
  ASSERT_TRUE(ui->click("add-friend-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));

  // A new account opens deniz's profile link and sends a request from the panel.
  Device& zeynep = registerUser("zeynep", "Zeynep.Parola1");
  Device& deniz = signIn("deniz");
  auto panel = makeProfileLinkPanel(*zeynep.client);
  ui->host->add_overlay(panel->widget());
  // The pending name starts the lookup; the action button awaited next appears once the account is
  // found.
  zeynep.client->social().setPendingProfile("deniz");
  Gtk::Button* action = ui->await<Gtk::Button>("profile-link-action");
  ASSERT_NE(action, nullptr) << "waiting for the lookup to find deniz";
  ASSERT_TRUE(ui->find<Gtk::Label>("", "Arkadaş ekle"));
  action->clicked();
  ASSERT_TRUE(ui->await<Gtk::Label>("", "İstek gönderildi")) << "the next friend list holds the request";
  EXPECT_FALSE(action->get_sensitive());
  ASSERT_TRUE(pumpUntil([&] {
    const FriendInfo* request = entryOf(deniz, "zeynep");
    return request != nullptr && request->incoming;
  })) << "waiting for deniz to see zeynep's request";
  ui->screenshot("profile-link-dev-server");
  ASSERT_TRUE(ui->click("profile-link-close"));
  test::pumpFor(std::chrono::milliseconds(100));
  // The panel is a local and ends with this test, while the window lives on until TearDown, so its
  // widget leaves the overlay first.
  ui->host->Gtk::Container::remove(panel->widget());
}

TEST_F(ProfileAgainstDevServer, BlockFromTheFriendProfileAndUnblockFromTheList) {
  Device& deniz = signIn("deniz");
  ASSERT_TRUE(pumpUntil([&] { return entryOf(deniz, "ekin") != nullptr; }));
  // A copy, since blocking changes the list that the pointer leads into; the user id is still
  // needed for the checks and the unblock button's name.
  const FriendInfo ekin = *entryOf(deniz, "ekin");
  auto closed = openFriendProfileDialog(*ui->host, *deniz.client, ekin);
  ASSERT_TRUE(ui->click("orbit-Engelle"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
  // The closed dialog says nothing about the block itself, which has to reach the client's state
  // before the list is opened.
  ASSERT_TRUE(pumpUntil([&] { return deniz.client->social().isUserBlocked(ekin.userId); })) << "waiting for the block";

  auto listed = showBlockedUsersDialog(*ui->host, *deniz.client);
  auto* blocked = ui->await<profile::BlockedUsersView>("blocked-users-dialog");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->rowCount(), 1u);
  ui->screenshot("blocked-users-dev-server");
  ASSERT_TRUE(ui->click("blocked-user-unblock-" + ekin.userId));
  ASSERT_TRUE(ui->click("unblock-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return blocked->rowCount() == 0; })) << "the row goes with the server's next list";
  EXPECT_FALSE(deniz.client->social().isUserBlocked(ekin.userId));
  ASSERT_TRUE(ui->await<Gtk::Label>("blocked-users-empty", "Engellenen kullanıcı yok."));
  ASSERT_TRUE(ui->click("blocked-users-close"));
  ASSERT_TRUE(pumpUntil([&] { return listed.isReady(); }));
}

}  // namespace
}  // namespace quatrima
