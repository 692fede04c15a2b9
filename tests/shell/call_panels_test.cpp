// The call and invitation panels in a real window under Xvfb, wired to a signed-in client
// against the fake server: the ringing call in a narrow and a wide window, the placed call, and
// the invitation; their clicks reach the server as the client's commands. Screenshots land in
// the build folder's test-artifacts/.
#include <filesystem>

#include <gtkmm.h>

#include "app/components/theme.h"
#include "app/screens/shell/call_layers.h"
#include "app/screens/shell/views/call_panel.h"
#include "app/screens/shell/views/invite_panel.h"
#include "tests/client/client_fixture.h"
#include "tests/support/themed_display.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the call and invitation panels in a real GTK window and checks both what they show and what
// their clicks send to the fake server. Tests write client state through the test access; a client
// listener then turns that state into a route for the call layers, which show or hide the panels.
// Clicks travel the other way, through the client to the server, where the recorded frames are
// read back. State written before the window is shown needs no notification, because showing it
// does the first routing itself.
class CallPanelsTest : public ClientTest {
 protected:
  static void SetUpTestSuite() { display = test::themedDisplayReady(); }

  void SetUp() override {
    if (!display) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(startSignedIn());
    window = std::make_unique<Gtk::Window>();
    ui::applyThemeScope(*window, ui::ThemeKind::electric);
    window->override_background_color(Gdk::RGBA("#070913"));
    base.set_text("Ana Sayfa");
    host.add(base);
    window->add(host);
    layers = std::make_unique<CallLayers>(host, *client);
    listener = client->addListener([this] { layers->show(route(inputs())); });
  }

  // Also runs after a skipped or failed SetUp, hence the check on the client. The listener goes
  // first because it captures this fixture and uses the layers, and the layers go before the
  // window and the client they were built on.
  void TearDown() override {
    if (client) client->removeListener(listener);
    layers.reset();
    window.reset();
    client.reset();
  }

  // Derives the route from the client's current state on each call; fields not set here keep their
  // defaults.
  RouteInputs inputs() const {
    RouteInputs in;
    in.signedIn = client->state().user().has_value();
    in.hasPendingInvite = client->state().pendingInviteRoomId().has_value();
    return in;
  }

  void showAt(int width, int height) {
    window->resize(width, height);
    window->move(0, 0);
    window->show_all();
    layers->show(route(inputs()));
    test::pumpFor(300ms);
    // Panel positions depend on the window's width, so this waits until the new size has really
    // reached the overlay. A failed assertion here leaves only this helper, not the calling test.
    ASSERT_TRUE(pumpUntil([&] { return host.get_allocated_width() == width; }));
  }

  void change(const QuatrimaStateChanges& changes) {
    QuatrimaClientTestAccess::update(*client, changes);
    client->notifyListeners();
    test::pumpFor(100ms);
  }

  void screenshot(const std::string& name) { test::saveScreenshot(*window, name, 250ms); }

  // The panel's box inside the window.
  Gdk::Rectangle panelBox() {
    CallPanel& panel = layers->callPanel();
    int x = 0;
    int y = 0;
    panel.translate_coordinates(host, 0, 0, x, y);
    return Gdk::Rectangle(x, y, panel.get_allocated_width(), panel.get_allocated_height());
  }

  // Waits for at least one frame of the type and returns the newest, or a JSON null after a
  // recorded failure. An earlier frame of the same type satisfies the wait at once, so a test
  // expecting a second one has to clear the frames first. Dropping the capabilities lets callers
  // compare whole frames.
  nlohmann::json lastOfType(const std::string& type) {
    EXPECT_TRUE(pumpUntil([&] { return server->countOfType(type) > 0; }));
    auto frames = server->framesOfType(type);
    if (frames.empty()) return nullptr;
    nlohmann::json frame = frames.back();
    frame.erase("capabilities");
    return frame;
  }

  static RoomUser party(const std::string& userId, const std::string& name) {
    RoomUser user;
    user.id = "c-" + userId;
    user.userId = userId;
    user.name = name;
    return user;
  }

  static bool display;
  std::unique_ptr<Gtk::Window> window;
  // The overlay and label are plain members, so they outlive the window that TearDown destroys.
  Gtk::Overlay host;
  Gtk::Label base;
  std::unique_ptr<CallLayers> layers;
  qtk::ListenerId listener = 0;
};
bool CallPanelsTest::display = false;

TEST_F(CallPanelsTest, TheRingingCallSitsInABandOrACornerAndItsButtonsAnswerIt) {
  QuatrimaStateChanges ringing;
  ringing.incomingCallId = "call-1";
  ringing.incomingCallFrom = party("u7", "Ayşe Yılmaz");
  ringing.outgoingCallId = "call-2";
  ringing.outgoingCallTarget = party("u9", "Deniz");
  ringing.callStatus = "Gelen arama";
  QuatrimaClientTestAccess::update(*client, ringing);

  showAt(500, 420);
  CallPanel& panel = layers->callPanel();
  ASSERT_TRUE(panel.get_visible());
  EXPECT_EQ(panel.title(), "Gelen arama");
  EXPECT_EQ(panel.partyName(), "Ayşe Yılmaz");
  Gdk::Rectangle box = panelBox();
  EXPECT_EQ(box.get_x(), 12);
  EXPECT_EQ(box.get_y(), 12);
  // 500 minus a 12 px margin on both sides leaves 476.
  EXPECT_EQ(box.get_width(), 476);
  screenshot("call-panel-ringing-500");

  showAt(800, 520);
  box = panelBox();
  // The card is 340 px wide and keeps 28 px from the right edge, so it starts at 432.
  EXPECT_EQ(box.get_x(), 800 - 28 - 340);
  EXPECT_EQ(box.get_y(), 28);
  EXPECT_EQ(box.get_width(), 340);
  screenshot("call-panel-ringing-800");

  // A ringing call wins over the placed one: accept and reject only.
  auto buttons = panel.buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->get_tooltip_text(), "Kabul et");
  EXPECT_EQ(buttons[1]->get_tooltip_text(), "Reddet");
  buttons[0]->clicked();
  EXPECT_EQ(lastOfType("friendCallAccept"), (nlohmann::json{{"type", "friendCallAccept"}, {"callId", "call-1"}}));
  EXPECT_EQ(client->state().callStatus(), "Arama kabul ediliyor…");

  // Accepting has not taken the ringing call off the panel, so it can still be rejected; the
  // buttons are fetched again since the state changed in between.
  panel.buttons()[1]->clicked();
  EXPECT_EQ(lastOfType("friendCallReject"), (nlohmann::json{{"type", "friendCallReject"}, {"callId", "call-1"}}));
  test::pumpFor(100ms);

  // With the ringing gone the placed call shows, with its one button.
  EXPECT_EQ(panel.title(), "Aranıyor…");
  EXPECT_EQ(panel.partyName(), "Deniz");
  buttons = panel.buttons();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->get_tooltip_text(), "Aramayı iptal et");
  screenshot("call-panel-placed-800");
  buttons[0]->clicked();
  EXPECT_EQ(lastOfType("friendCallEnd"), (nlohmann::json{{"type", "friendCallEnd"}, {"callId", "call-2"}}));
  test::pumpFor(100ms);
  // Neither a ringing nor a placed call is left, so the panel hides.
  EXPECT_FALSE(panel.get_visible());
}

TEST_F(CallPanelsTest, TheInvitationJoinsWithTheTypedPasswordAndCancelClearsIt) {
  QuatrimaStateChanges invited;
  // Launch links already upper-case the code; the join upper-cases whatever it is given again.
  invited.pendingInviteRoomId = "abc1234";
  QuatrimaClientTestAccess::update(*client, invited);
  showAt(900, 640);
  InvitePanel* panel = layers->invitePanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->is_visible());
  EXPECT_EQ(panel->passwordField().get_text(), "");
  screenshot("invite-panel-900");

  panel->joinButton().clicked();
  const nlohmann::json joined = lastOfType("joinRoom");
  EXPECT_EQ(joined["roomId"], "ABC1234");
  EXPECT_EQ(joined["password"], "");

  // A refused join keeps the panel and what was typed.
  server->clearFrames();
  panel->passwordField().set_text("gizli");
  panel->passwordField().activate();
  // Without the clearing above, the first join's frame with its empty password would be returned
  // here.
  EXPECT_EQ(lastOfType("joinRoom")["password"], "gizli");
  // The same pointer shows that the panel was kept rather than rebuilt, which would have lost the
  // typed text.
  EXPECT_EQ(layers->invitePanel(), panel);

  panel->cancelButton().clicked();
  test::pumpFor(100ms);
  EXPECT_FALSE(client->state().pendingInviteRoomId());
  EXPECT_EQ(layers->invitePanel(), nullptr);
}

// Between routings the shell lets the panels follow the state alone: notifications that wrote
// nothing leave them be, and every way of writing the state reaches them.
TEST_F(CallPanelsTest, PanelsFollowingTheStateSeeEveryWriteAfterNotificationsThatWroteNothing) {
  client->removeListener(listener);
  // Reusing the fixture's id lets TearDown remove this listener instead of the one it replaces.
  listener = client->addListener([this] { layers->followState(); });
  showAt(800, 520);
  CallPanel& panel = layers->callPanel();
  EXPECT_FALSE(panel.get_visible());

  struct Case {
    const char* name;
    std::function<void()> write;
    bool ringing;
  };
  QuatrimaStateChanges ringing;
  ringing.incomingCallId = "call-1";
  ringing.incomingCallFrom = party("u7", "Ayşe Yılmaz");
  QuatrimaStateChanges ended;
  ended.clearIncomingCall = true;
  // The order matters, as each case starts from the state the previous one left: hidden, then
  // shown, hidden and shown again. Every write therefore has to flip the panel, and a missed one
  // fails.
  const std::vector<Case> cases = {
      {"update", [&] { QuatrimaClientTestAccess::update(*client, ringing); }, true},
      {"ended", [&] { QuatrimaClientTestAccess::update(*client, ended); }, false},
      {"whole snapshot", [&] { QuatrimaClientTestAccess::setState(*client, client->state().copyWith(ringing)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These notifications carry no new state; the write after them must still be noticed on the
    // next one.
    for (int i = 0; i < 3; ++i) client->notifyListeners();
    c.write();
    client->notifyListeners();
    test::pumpFor(50ms);
    EXPECT_EQ(panel.get_visible(), c.ringing);
    if (c.ringing) {
      EXPECT_EQ(panel.partyName(), "Ayşe Yılmaz");
    }
  }
}

}  // namespace
}  // namespace quatrima
