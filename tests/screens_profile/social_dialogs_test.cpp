// The friend relation's dialogs in a real window against the fake server: the friend profile's
// orbit for each relation and the frames its actions send, the report confirmed only by the
// server's answer, the add friend dialog, the blocked users list with the unblock question, the
// profile link panel, the donation dialog and the orbit's own edges.
#include <gtest/gtest.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include "app/components/profile_action_orbit.h"
#include "app/screens/profile/profile_dialogs.h"
#include "app/screens/profile/views/donation_dialog.h"
#include "app/screens/profile/views/profile_link_panel_view.h"
#include "app/screens/profile/views/social_views.h"
#include "app/screens/shell/views/snack_bar.h"
#include "app/services/client/social/social_module.h"
#include "tests/support/dialog_host_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;

// The id also serves as the username, and the display name is "Kişi " plus the id, so "f1" appears
// in a dialog as "Kişi f1". A pending entry says nothing about its direction by itself: the caller
// sets incoming or outgoing.
json friendJson(const std::string& id, const std::string& status, bool online, bool incoming = false, bool outgoing = false) {
  return {{"userId", id}, {"username", id}, {"name", "Kişi " + id}, {"status", status},
          {"online", online}, {"incoming", incoming}, {"outgoing", outgoing}, {"statusText", ""}};
}

// One json entry can feed both the friendList frame and the dialog's argument, which keeps the two
// in agreement.
FriendInfo friendOf(const json& entry) { return FriendInfo::fromJson(entry); }

// Joins the text of each label under the bar in tree order with no separator, and gives an empty
// string when no bar is visible. Comparing the result with a whole message therefore also shows
// that no other label in the bar holds text.
std::string snackText(Gtk::Overlay& host) {
  Gtk::Widget* bar = visibleSnackBar(host);
  if (bar == nullptr) return {};
  std::string text;
  // The lambda calls itself through this variable, so it needs a std::function with a name; auto
  // could not refer to itself here.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) text += label->get_text();
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (Gtk::Widget* child : container->get_children()) walk(*child);
    }
  };
  walk(*bar);
  return text;
}

class SocialDialogs : public test::DialogHostTest {
 protected:
  void TearDown() override {
    // Whatever is still open closes before the client goes.
    for (const char* name : {"friend-profile-close", "add-friend-close", "blocked-users-close", "donation-close"}) {
      // A test may end with its dialog open or already closed, so each button is looked up before
      // it is clicked. The report and unblock questions are not in the list: a test that opens one
      // has to answer it.
      if (ui->find<Gtk::Button>(name)) ui->click(name);
    }
    // Closing goes on after the click, so the loop runs for a while before the base class takes
    // the client away.
    test::pumpFor(std::chrono::milliseconds(300), time.get());
    test::DialogHostTest::TearDown();
  }

  // Sends the whole list, not a change to it: a person left out of the next call is gone from the
  // views. Tests read a view straight after this call without pumping.
  void friends(json list) { receive({{"type", "friendList"}, {"friends", std::move(list)}}); }

  // Clicks the orbit action whose label is `label`.
  bool orbitClick(const std::string& label) { return ui->click("orbit-" + label); }

  // The widget name belongs to the inner circle, while the enabled and hovered states belong to
  // the OrbitButton around it, so the search climbs from the circle through its parents. The
  // result is null if the circle never appears or has no such ancestor.
  ui::OrbitButton* orbitButton(const std::string& label) {
    auto* circle = ui->await<Gtk::Button>("orbit-" + label);
    for (Gtk::Widget* at = circle; at != nullptr; at = at->get_parent()) {
      if (auto* button = dynamic_cast<ui::OrbitButton*>(at)) return button;
    }
    return nullptr;
  }

  // The pointer crossing into or out of `widget`'s area, as GDK reports it.
  static void cross(Gtk::Widget& widget, bool entering, GdkNotifyType detail) {
    // The widget must be realized, because the event needs its GdkWindow. The detail argument
    // decides the meaning of a leave: GDK_NOTIFY_INFERIOR says the pointer went into a child
    // window, GDK_NOTIFY_NONLINEAR that it really went elsewhere.
    GdkEvent* event = gdk_event_new(entering ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
    // gdk_event_free drops a reference on the event's window, so the event is given one of its
    // own; without it the widget's window would lose a reference it still needs.
    event->crossing.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->crossing.detail = detail;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    gboolean handled = FALSE;
    // Emitting the signal directly runs the handlers before the call returns, so a test can check
    // hovered() on the next line without moving a real pointer.
    g_signal_emit_by_name(widget.gobj(), entering ? "enter-notify-event" : "leave-notify-event", event, &handled);
    gdk_event_free(event);
  }
};

// Goes through three relations in one window: an accepted friend who is offline gets six actions,
// an outgoing request two and an incoming one four. Only f1 is ever in the client's friend list;
// f2 and f3 reach the dialog through its argument alone.
TEST_F(SocialDialogs, TheFriendProfileOffersWhatTheRelationAllows) {
  const json offline = friendJson("f1", "accepted", false);
  friends({offline});
  // The future becomes ready when the dialog is finished. The variable is reused for each later
  // dialog, so it stands for the latest one.
  auto closed = openFriendProfileDialog(*ui->host, *client, friendOf(offline));
  auto* view = ui->await<profile::FriendProfileView>("friend-profile-dialog");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->orbit().buttons().size(), 6u);
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Durum mesajı yok."));
  EXPECT_TRUE(ui->find<Gtk::Label>("friend-profile-presence", "Çevrimdışı"));
  EXPECT_TRUE(ui->find<Gtk::Button>("friend-profile-remove"));
  // With online false these three actions stay in the orbit but are disabled, which is why the
  // count above is still six.
  for (const char* label : {"Ara", "Kontrol et", "Kontrol iste"}) {
    ui::OrbitButton* button = orbitButton(label);
    ASSERT_NE(button, nullptr) << label;
    EXPECT_FALSE(button->enabled()) << label;
  }
  // A disabled action does nothing when clicked, yet hovering still enlarges it.
  ASSERT_TRUE(orbitClick("Ara"));
  // The click succeeds in finding the button, so the proof that it did nothing comes from letting
  // the pending frames through and then finding the dialog open and no friendCall sent.
  drainFrames();
  EXPECT_FALSE(closed.isReady());
  EXPECT_EQ(server->countOfType("friendCall"), 0u);
  // The whole button follows the pointer, its label too; going onto the circle inside it is no
  // leaving.
  ui::OrbitButton* call = orbitButton("Ara");
  cross(*call, true, GDK_NOTIFY_NONLINEAR);
  EXPECT_TRUE(call->hovered());
  // The same signal as a real leave, told apart only by its detail. A handler that ignored the
  // detail would drop the hover as soon as the pointer reached the circle.
  cross(*call, false, GDK_NOTIFY_INFERIOR);
  EXPECT_TRUE(call->hovered()) << "the pointer went onto the circle";
  cross(*call, false, GDK_NOTIFY_NONLINEAR);
  EXPECT_FALSE(call->hovered());
  // Hovers once more so that the screenshot shows the enlarged state on a disabled action.
  cross(*call, true, GDK_NOTIFY_NONLINEAR);
  ui->screenshot("friend-profile-offline");
  ASSERT_TRUE(orbitClick("Mesaj"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
  // The message request goes out after the dialog has closed, so it is awaited separately. The
  // test asks for at least one request, not for an exact number.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getFriendMessages") >= 1; })) << "the chat opens";

  // An outgoing request: the chip, two actions, no "Arkadaşlıktan çıkar".
  const json outgoing = friendJson("f2", "pending", true, false, true);
  // The future can be ready while the old view is still in the window. Opening the next dialog too
  // early would let await return the old view, since both carry the same name.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<profile::FriendProfileView>("friend-profile-dialog") == nullptr; }));
  closed = openFriendProfileDialog(*ui->host, *client, friendOf(outgoing));
  view = ui->await<profile::FriendProfileView>("friend-profile-dialog");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->orbit().buttons().size(), 2u);
  EXPECT_TRUE(ui->find<Gtk::Label>("friend-profile-pending", "İstek bekliyor"));
  EXPECT_FALSE(ui->find<Gtk::Button>("friend-profile-remove"));
  ui->screenshot("friend-profile-outgoing");
  // "Engelle" blocks at once.
  ASSERT_TRUE(orbitClick("Engelle"));
  // No question comes between the click and the frame, unlike unblocking, which asks first.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("blockUser") == 1; }));
  EXPECT_EQ(server->framesOfType("blockUser")[0]["userId"], "f2");

  // An incoming request accepts from the orbit.
  const json incoming = friendJson("f3", "pending", true, true);
  ASSERT_TRUE(pumpUntil([&] { return ui->find<profile::FriendProfileView>("friend-profile-dialog") == nullptr; }));
  closed = openFriendProfileDialog(*ui->host, *client, friendOf(incoming));
  view = ui->await<profile::FriendProfileView>("friend-profile-dialog");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->orbit().buttons().size(), 4u);
  ASSERT_TRUE(orbitClick("Kabul et"));
  // The dialog may still be open when the test ends here; TearDown closes it.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("acceptFriend") == 1; }));
}

// Four reports in a row share one frame count: two are sent, then an offline one and a cancelled
// one must leave the count at 2.
TEST_F(SocialDialogs, AReportIsConfirmedOnlyOnceTheServerTookIt) {
  const json entry = friendJson("f1", "accepted", true);
  friends({entry});
  auto reported = reportFriend(*ui->host, *client, friendOf(entry));
  ASSERT_TRUE(ui->await<Gtk::Box>("report-dialog"));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Kişi f1 kullanıcısını raporla"));
  auto* category = ui->find<Gtk::ComboBoxText>("report-category");
  ASSERT_NE(category, nullptr);
  // The category is preselected, so a report can be sent without choosing one.
  EXPECT_EQ(category->get_active_id(), "other");
  category->set_active_id("spam");
  auto* reason = ui->find<Gtk::TextView>("report-reason");
  ASSERT_NE(reason, nullptr);
  // The text is 200 characters over the limit. The buffer itself cuts it, so the excess is already
  // gone before anything is sent; size() on the ustring counts characters, not bytes.
  reason->get_buffer()->set_text(std::string(1200, 'x'));
  EXPECT_EQ(reason->get_buffer()->get_text().size(), 1000u) << "at most 1000 characters";
  ui->screenshot("report-dialog");
  ASSERT_TRUE(ui->click("report-send"));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("reportUser") == 1; }));
  const json sent = server->framesOfType("reportUser")[0];
  EXPECT_EQ(sent["category"], "spam");
  EXPECT_EQ(sent["userId"], "f1");
  // The frame has arrived but no answer has been given. Draining gives an early confirmation the
  // chance to appear, so the null check below means something.
  drainFrames();
  EXPECT_EQ(visibleSnackBar(*ui->host), nullptr) << "nothing is confirmed before the server answers";
  receive({{"type", "reportSubmitted"}, {"message", "Rapor alındı."}});
  ASSERT_TRUE(pumpUntil([&] { return reported.isReady(); }));
  // The snack bar shows the dialog's own sentence, not the message text that came in the server's
  // frame.
  EXPECT_EQ(snackText(*ui->host), "Rapor admin paneline iletildi.");

  // An empty reason is sent as it is.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("report-dialog") == nullptr; }));
  auto second = reportFriend(*ui->host, *client, friendOf(entry));
  ASSERT_TRUE(ui->await<Gtk::Box>("report-dialog"));
  ASSERT_TRUE(ui->click("report-send"));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("reportUser") == 2; }));
  // Frames pile up over the whole test, so the second report is at index 1.
  EXPECT_EQ(server->framesOfType("reportUser")[1]["reason"], "");
  receive({{"type", "reportSubmitted"}});
  ASSERT_TRUE(pumpUntil([&] { return second.isReady(); }));

  // Offline, nothing can be sent: the user is told so instead of being thanked.
  server->dropAll();
  // The client notices the drop only while the loop runs. Sending before that would test a
  // connection it still believes in, not the offline path.
  ASSERT_TRUE(pumpUntil([&] { return !client->state().connected(); })) << "waiting for the connection to drop";
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("report-dialog") == nullptr; }));
  auto offline = reportFriend(*ui->host, *client, friendOf(entry));
  ASSERT_TRUE(ui->await<Gtk::Box>("report-dialog"));
  ASSERT_TRUE(ui->click("report-send"));
  // Offline, the future completes without any server answer, so a caller is not left waiting.
  ASSERT_TRUE(pumpUntil([&] { return offline.isReady(); }));
  EXPECT_EQ(snackText(*ui->host), "Rapor gönderilemedi. Bağlantını kontrol edip tekrar dene.");
  EXPECT_EQ(server->countOfType("reportUser"), 2u);

  // Cancelling sends nothing.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("report-dialog") == nullptr; }));
  auto third = reportFriend(*ui->host, *client, friendOf(entry));
  ASSERT_TRUE(ui->await<Gtk::Box>("report-dialog"));
  // This button is found by its label, with the name left empty.
  ASSERT_TRUE(ui->click("", "İptal"));
  ASSERT_TRUE(pumpUntil([&] { return third.isReady(); }));
  drainFrames();
  EXPECT_EQ(server->countOfType("reportUser"), 2u);
}

TEST_F(SocialDialogs, AddFriendChecksSendsOnceAndShowsTheOutcome) {
  auto closed = showAddFriendDialog(*ui->host, *client);
  auto* view = ui->await<profile::AddFriendView>("add-friend-dialog");
  ASSERT_NE(view, nullptr);
  // Three characters satisfy the length rule, so it is the hyphen that makes this name invalid.
  view->username().set_text("e-k");
  ASSERT_TRUE(ui->click("add-friend-send"));
  EXPECT_EQ(view->message().get_text(), "Kullanıcı adı 3-24 karakter olmalı; harf, rakam, _ ve . kullanılabilir.");
  ui->screenshot("add-friend-error");
  // No button is pressed here: changing the text is enough to hide the old error, whether or not
  // the new text is valid.
  view->username().set_text(" @A-NAME ");
  EXPECT_FALSE(view->message().get_visible()) << "an edit removes the line";
  // The field accepts the at sign and the trailing space; the frame below carries just "ekin".
  view->username().set_text("@ekin ");
  ASSERT_TRUE(ui->click("add-friend-send"));
  EXPECT_TRUE(view->sending());
  EXPECT_FALSE(view->sendButton().get_sensitive());
  // clicked() emits the signal even on an insensitive button, so this press gets past the
  // greyed-out look and reaches the view's own check for a running request.
  view->sendButton().clicked();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("addFriend") == 1; }));
  drainFrames();
  // The count also covers the first press: the invalid name sent no frame either.
  EXPECT_EQ(server->countOfType("addFriend"), 1u) << "a second press while sending is ignored";
  EXPECT_EQ(server->framesOfType("addFriend")[0]["username"], "ekin");
  // Success is read from the next friend list, which now holds an outgoing request for that name.
  // The list writes "Ekin" where "ekin" was sent, so the match ignores case, and the message keeps
  // the spelling that was sent.
  json entry = friendJson("u9", "pending", false, false, true);
  entry["username"] = "Ekin";
  friends({entry});
  ASSERT_TRUE(pumpUntil([&] { return !view->sending(); }));
  EXPECT_EQ(view->message().get_text(), "@ekin için arkadaşlık isteği gönderildi.");
  EXPECT_EQ(view->closeButton().get_label(), "Kapat");
  // The field is emptied after success, ready for another name.
  EXPECT_EQ(view->username().get_text(), "");
  ui->screenshot("add-friend-sent");
  ASSERT_TRUE(ui->click("add-friend-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
}

TEST_F(SocialDialogs, BlockedUsersListFollowsTheServerAndUnblockAsksFirst) {
  auto closed = showBlockedUsersDialog(*ui->host, *client);
  auto* view = ui->await<profile::BlockedUsersView>("blocked-users-dialog");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Engellenen kullanıcı yok."));
  friends({friendJson("f1", "accepted", true), friendJson("b1", "blocked", false), friendJson("b2", "blocked", false)});
  // Of the three entries only b1 and b2 are blocked; the accepted friend f1 gets no row.
  EXPECT_EQ(view->rowCount(), 2u);
  ui->screenshot("blocked-users");
  ASSERT_TRUE(ui->click("blocked-user-unblock-b1"));
  ASSERT_TRUE(ui->await<Gtk::Box>("unblock-confirm-dialog"));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Kişi b1 yeniden sana mesaj gönderebilir ve arayabilir."));
  ui->screenshot("unblock-confirm");
  ASSERT_TRUE(ui->click("", "Vazgeç"));
  drainFrames();
  EXPECT_EQ(server->countOfType("unblockUser"), 0u);
  // Waits for the first question to leave, so that the second click cannot be answered by the old
  // one.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("unblock-confirm-dialog") == nullptr; }));
  ASSERT_TRUE(ui->click("blocked-user-unblock-b1"));
  ASSERT_TRUE(ui->click("unblock-confirm"));
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("unblockUser") == 1; }));
  // Sending the request does not touch the list. The view keeps showing what the server last said,
  // so a refused unblock would leave the row in place.
  EXPECT_EQ(view->rowCount(), 2u) << "the row goes only with the server's next list";
  friends({friendJson("f1", "accepted", true), friendJson("b2", "blocked", false)});
  EXPECT_EQ(view->rowCount(), 1u);
  ASSERT_TRUE(ui->click("blocked-users-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));

  // Answering no returns false and sends nothing.
  ASSERT_TRUE(pumpUntil([&] { return ui->find<Gtk::Box>("unblock-confirm-dialog") == nullptr; }));
  // Called directly this time, without the list dialog, to read the answer it returns. The unblock
  // count must stay at 1, the one sent for b1 earlier.
  auto asked = confirmUnblock(*ui->host, *client, "b2", "B");
  ASSERT_TRUE(ui->await<Gtk::Box>("unblock-confirm-dialog"));
  ASSERT_TRUE(ui->click("", "Vazgeç"));
  ASSERT_TRUE(pumpUntil([&] { return asked.isReady(); }));
  EXPECT_FALSE(asked.get());
  EXPECT_EQ(server->countOfType("unblockUser"), 1u);
}

TEST_F(SocialDialogs, TheProfileLinkPanelShowsTheLookupAndItsAction) {
  auto panel = makeProfileLinkPanel(*client);
  // The overlay only shows the widget; the panel object stays in this test's local variable.
  ui->host->add_overlay(panel->widget());
  drainFrames();
  EXPECT_FALSE(panel->widget().get_visible()) << "no pending profile, no panel";
  client->social().setPendingProfile("mert");
  drainFrames();
  // Setting the pending profile is enough to start the lookup and show the panel; no click is
  // involved.
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("searchUsers") == 1; }));
  EXPECT_TRUE(ui->find<Gtk::Label>("", "@mert aranıyor…"));
  EXPECT_FALSE(ui->find<Gtk::Button>("profile-link-action")) << "only Kapat while searching";
  // The reply names the profile link as its source and gives "mavi" as the name colour, a word
  // that GTK cannot parse as a colour.
  receive({{"type", "userSuggestions"},
           {"source", "profileLink"},
           {"users",
            {{{"userId", "m1"}, {"username", "mert"}, {"name", "Mert"}, {"statusText", "Merhaba"}, {"nameColor", "mavi"}}}}});
  auto* action = ui->await<Gtk::Button>("profile-link-action");
  ASSERT_NE(action, nullptr);
  // A colour text that is no colour draws the name in the default cyan, not transparent.
  auto* name = ui->find<Gtk::Label>("profile-link-name");
  ASSERT_NE(name, nullptr);
  const Gdk::RGBA drawn = name->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  // Full opacity rules out a transparent fallback. The default's red is 0x55, so 85 / 255 gives
  // about 0.333, and its blue is full.
  EXPECT_DOUBLE_EQ(drawn.get_alpha(), 1);
  EXPECT_NEAR(drawn.get_red(), 0x55 / 255.0, 1e-3);
  EXPECT_NEAR(drawn.get_blue(), 1, 1e-3);
  EXPECT_TRUE(action->get_sensitive());
  EXPECT_TRUE(ui->find<Gtk::Label>("", "Arkadaş ekle"));
  ui->screenshot("profile-link-panel");
  action->clicked();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("addFriend") == 1; }));
  drainFrames();
  // The button stays insensitive until an answer comes. The error frame below ends the wait, shows
  // its message and makes the button usable again.
  EXPECT_FALSE(action->get_sensitive()) << "busy while the request runs";
  receive({{"type", "error"}, {"code", "user_blocked"}, {"message", "Bu kullanıcıyı engellediniz."}});
  ASSERT_TRUE(ui->await<Gtk::Label>("profile-link-error", "Bu kullanıcıyı engellediniz."));
  EXPECT_TRUE(action->get_sensitive());
  // A new friend list is enough to turn the same button from adding to accepting; the profile is
  // not looked up again.
  friends({friendJson("m1", "pending", true, true)});
  EXPECT_TRUE(ui->await<Gtk::Label>("", "Kabul et"));
  action->clicked();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("acceptFriend") == 1; }));
  ASSERT_TRUE(ui->click("profile-link-close"));
  drainFrames();
  EXPECT_FALSE(panel->widget().get_visible());
  // The panel is local and the host belongs to the fixture, so the widget is taken out of the
  // overlay before the panel is destroyed.
  ui->host->Gtk::Container::remove(panel->widget());
}

TEST_F(SocialDialogs, TheDonationPageOpensOnceAtATimeAndSaysWhenItCannot) {
  // The test holds the answer back, which keeps the dialog in its opening state for as long as the
  // checks need.
  qtk::Completer<bool> answer;
  int opened = 0;
  // The opener is passed in, so no browser starts. It refers to local variables, so the dialog has
  // to finish before the test returns.
  auto closed = profile::showDonationDialog(
      *ui->host,
      [&](std::string address) {
        ++opened;
        EXPECT_EQ(address, profile::kDonationPageAddress);
        return answer.future();
      },
      std::filesystem::path(QUATRIMA_SOURCE_DIR) / "assets/brands/buy_me_a_coffee.png");
  auto* view = ui->await<profile::DonationView>("donation-dialog");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->showsLogo()) << "the logo the build ships among its assets";
  ui->screenshot("donation-dialog");
  ASSERT_TRUE(ui->click("donation-open"));
  EXPECT_EQ(view->openButton().get_label(), "Açılıyor…");
  EXPECT_FALSE(view->openButton().get_sensitive());
  // Emits the signal despite the insensitive button; the view must refuse by itself while an
  // opening is running, so the counter stays at 1.
  view->openButton().clicked();
  EXPECT_EQ(opened, 1);
  // False means the page could not be opened. The dialog stays, shows the error and lets the user
  // try again.
  answer.complete(false);
  ASSERT_TRUE(pumpUntil([&] { return !view->opening(); }));
  EXPECT_EQ(view->error().get_text(), "Bağış sayfası açılamadı. Lütfen yeniden dene.");
  EXPECT_TRUE(view->openButton().get_sensitive());
  ui->screenshot("donation-dialog-failed");
  ASSERT_TRUE(ui->click("donation-close"));
  ASSERT_TRUE(pumpUntil([&] { return closed.isReady(); }));
}

TEST_F(SocialDialogs, TheOrbitUsesEightActionsAndDrawsInAnyBox) {
  std::vector<ui::ProfileOrbitAction> actions;
  // Nine actions, one more than the orbit takes; the extra one is left out without an error.
  for (int i = 0; i < 9; ++i) actions.push_back({"emblem-default-symbolic", "Eylem " + std::to_string(i), [] {}, 0xFF55E7FF});
  ui::ProfileActionOrbit orbit({"Ekin", "#55e7ff", "", 96}, actions);
  EXPECT_EQ(orbit.buttons().size(), 8u);
  // GTK leaves hidden widgets out of allocation and drawing, so the orbit and its children are
  // shown before they are measured.
  orbit.show_all();
  int minimum = 0, natural = 0;
  orbit.get_preferred_height(minimum, natural);
  EXPECT_EQ(natural, 320);
  // A 1 × 1 allocation draws without a reversed range anywhere.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {0, 0}, {200, 100}}) {
    orbit.size_allocate(Gtk::Allocation(0, 0, width, height));
    // A 0 × 0 box keeps its empty allocation, but the surface is at least one pixel each way so
    // that there is something to draw on.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, width), std::max(1, height));
    auto cr = Cairo::Context::create(surface);
    // Draws straight into the image surface, so the orbit needs no window. The loop has no
    // expectations of its own: the test passes if each draw returns.
    gtk_widget_draw(GTK_WIDGET(orbit.gobj()), cr->cobj());
  }
  SUCCEED();
}

}  // namespace
}  // namespace quatrima
