// The routed screens built from the route table, each alone in a real window with a signed-in
// client: the placeholders follow what they show and the launch link, and the shell's call
// layers keep what the user typed through notifications that change nothing they show.
// Screenshots land in the build folder's test-artifacts/.
#include <gtkmm.h>

#include <set>

#include "app/screens/routes/route_table.h"
#include "app/screens/shell/call_layers.h"
#include "app/screens/shell/views/invite_panel.h"
#include "tests/support/screen_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class RoutedScreens : public test::ScreenTest {};

const ScreenFactory& screenOf(RouteKey key) {
  for (const RouteEntry& entry : routeTable()) {
    if (entry.key == key) return entry.make;
  }
  static const ScreenFactory none;
  return none;
}

bool showsText(Gtk::Widget& widget, const std::string& text) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible()) {
    if (label->get_text() == text) return true;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) {
      if (showsText(*child, text)) return true;
    }
  }
  return false;
}

TEST_F(RoutedScreens, EveryRouteHasExactlyOneScreenInTheTable) {
  std::set<RouteKey> keys;
  for (const RouteEntry& entry : routeTable()) {
    EXPECT_TRUE(keys.insert(entry.key).second) << routeKeyName(entry.key) << " is in the table twice";
    EXPECT_TRUE(entry.make) << routeKeyName(entry.key) << " has no factory";
  }
  EXPECT_EQ(keys, (std::set<RouteKey>{RouteKey::RequiredUpdate, RouteKey::Auth, RouteKey::Home, RouteKey::Room}));
}

TEST_F(RoutedScreens, PlaceholdersFollowWhatTheyShowAndTheLaunchLink) {
  struct Case {
    RouteKey key;
    const char* title;
    std::function<void(QuatrimaClient&)> change;
    const char* detail;  // what the change makes the screen show, or nothing
  };
  const std::vector<Case> cases = {
      {RouteKey::Room, "Oda", [this](QuatrimaClient&) { enterRoom("room-7", "text-1", "voice-1"); }, "room-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(routeKeyName(c.key));
    pendingLink.setValue("");
    RoutedScreen& shown = showScreen(screenOf(c.key));
    EXPECT_TRUE(showsText(shown.widget(), c.title));
    if (c.change) {
      c.change(*client);
      client->notifyListeners();
      EXPECT_TRUE(showsText(shown.widget(), c.detail));
    }
    pendingLink.setValue("quatrima://davet/ABC1234");
    EXPECT_TRUE(showsText(shown.widget(), "Açılacak bağlantı: quatrima://davet/ABC1234"));
    screenshot(std::string("routed-") + routeKeyName(c.key));
  }
}

TEST_F(RoutedScreens, TypedTextAndCaretSurviveNotificationsThatChangeNothingShown) {
  window = std::make_unique<Gtk::Window>();
  Gtk::Overlay host;
  Gtk::Label base("Ana Sayfa");
  host.add(base);
  window->add(host);
  window->resize(900, 640);
  window->move(0, 0);
  CallLayers layers(host, *client);
  RouteInputs inputs;
  inputs.signedIn = true;
  inputs.hasPendingInvite = true;
  QuatrimaStateChanges invited;
  invited.pendingInviteRoomId = "ABC1234";
  QuatrimaClientTestAccess::update(*client, invited);
  window->show_all();
  layers.show(route(inputs));
  InvitePanel* panel = layers.invitePanel();
  ASSERT_NE(panel, nullptr);
  panel->passwordField().grab_focus();
  panel->passwordField().set_text("gizli-parola");
  panel->passwordField().set_position(3);

  // A status line and a chat message elsewhere: nothing the layers show.
  QuatrimaStateChanges elsewhere;
  elsewhere.status = "Bağlandı";
  QuatrimaClientTestAccess::update(*client, elsewhere);
  for (int i = 0; i < 3; ++i) {
    client->notifyListeners();
    layers.show(route(inputs));
  }
  test::pumpFor(50ms);
  ASSERT_EQ(layers.invitePanel(), panel) << "the invitation was rebuilt";
  EXPECT_EQ(panel->passwordField().get_text(), "gizli-parola");
  EXPECT_EQ(panel->passwordField().get_position(), 3);
  EXPECT_TRUE(panel->passwordField().has_focus());
  screenshot("invite-kept-through-notifications");
}

}  // namespace
}  // namespace quatrima
