// What the home screen costs with long lists: 300 rooms, 300 friends and 100 pending messages
// shown (the home screen on its rooms tab, a second one on its friends tab, and the pending
// messages panel of one conversation, in one 1280 x 820 window), measured side by side:
//  - building all of it until GTK has laid it out and has nothing left to do;
//  - a client notification that changes nothing they show, and the work GTK does after it;
//  - one that changes one room, one friend and one pending message.
// Prints the median of each and the two ratios to the build. Needs an X display (run it through
// scripts/test-session.sh); use a release build for meaningful figures.
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/pending_messages_panel.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/services/client/outbox/outbox_item.h"
#include "app/services/quatrima_client.h"
#include "tests/support/client_test_access.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

constexpr int kRooms = 300;
constexpr int kFriends = 300;
constexpr int kPending = 100;
// An odd count, so the median is a build that really happened: the fourth of seven sorted times.
constexpr int kBuilds = 7;
constexpr int kNotifications = 200;

// The pending messages of one friend, told of changes through the client's notifications like
// the client's own outbox.
class ListOutbox final : public PendingOutbox {
 public:
  // Keeps a reference to the client, so the client must outlive this outbox. All items carry the
  // same userId, "u-0", which the panel's conversation is opened with.
  explicit ListOutbox(QuatrimaClient& client) : client_(client) {
    for (int i = 0; i < kPending; ++i) {
      OutboxItem item;
      item.payload = {{"type", "sendFriendMessage"},
                      {"clientMessageId", "m-" + std::to_string(i)},
                      {"userId", "u-0"},
                      {"content", "Bekleyen mesaj " + std::to_string(i)}};
      items.push_back(item);
    }
  }
  const std::vector<OutboxItem>& pendingMessages() const override { return items; }
  // Listeners are registered on the client itself, so one notifyListeners() call reaches the
  // pending panel along with the home screens. Editing items alone tells nobody.
  qtk::Subscription listen(std::function<void()> listener) override { return client_.listen(std::move(listener)); }
  void retry(const std::string&) override {}
  void discard(const std::string&) override {}
  // Public because main edits an item in place between notifications; pendingMessages() hands out
  // this same vector by reference, so the edit shows on the next read.
  std::vector<OutboxItem> items;

 private:
  QuatrimaClient& client_;
};

// Builds the full list anew on each call, and only the name of the room at index 1 depends on the
// argument. rooms(0) names it "Oda 1 · 0" and rooms(1) "Oda 1 · 1", so two calls with different
// numbers differ in exactly one room.
std::vector<RoomSummary> rooms(int renamed) {
  std::vector<RoomSummary> list;
  for (int i = 0; i < kRooms; ++i) {
    RoomSummary room;
    room.id = "R" + std::to_string(100000 + i);
    room.name = "Oda " + std::to_string(i) + (i == 1 ? " · " + std::to_string(renamed) : "");
    room.role = i % 7 == 0 ? "owner" : "member";
    room.channelCount = i % 9;
    list.push_back(room);
  }
  return list;
}

// Only the first friend's presence follows the argument; the others are online when their index
// divides by three, the same in each call.
std::vector<FriendInfo> friends(bool firstOnline) {
  std::vector<FriendInfo> list;
  for (int i = 0; i < kFriends; ++i) {
    FriendInfo entry;
    entry.userId = "u-" + std::to_string(i);
    entry.name = "Arkadaş " + std::to_string(i);
    entry.username = "arkadas" + std::to_string(i);
    entry.status = "accepted";
    entry.online = i == 0 ? firstOnline : i % 3 == 0;
    list.push_back(entry);
  }
  return list;
}

// Runs the main loop until nothing is ready at that moment. It does not wait for timeouts that are
// not yet due.
void drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it returns the
// upper of the two middle values: for 200 samples, the one at index 100. The list must not be
// empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_home_screen needs an X display (run it through scripts/test-session.sh)\n");
    return 1;
  }
  // GTK was started through its C function, so gtkmm's own type and wrapper tables have to be set
  // up here before any gtkmm widget is made.
  Gtk::Main::init_gtkmm_internals();

  auto client = std::make_shared<QuatrimaClient>();
  QuatrimaUser user;
  user.userId = "a";
  user.username = "ayse";
  user.displayName = "Ayşe";
  QuatrimaClientTestAccess::update(*client, {.connected = true, .user = user, .desktopNotifications = false});
  QuatrimaStateChanges lists;
  lists.rooms = rooms(0);
  lists.friends = friends(false);
  QuatrimaClientTestAccess::update(*client, lists);
  // Declared before the screens, so it is destroyed after them; the pending panels are built on
  // it.
  ListOutbox outbox(*client);

  Gtk::Window window;
  window.resize(1280, 820);
  window.move(0, 0);
  window.show();
  drain();

  // Members are destroyed in reverse order, so the panel and the two home screens go before the
  // boxes their widgets were packed into.
  struct Screens {
    Gtk::Box row{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box side{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<RoutedScreen> roomsTab;
    std::unique_ptr<RoutedScreen> friendsTab;
    std::unique_ptr<PendingMessagesPanel> pending;
  };
  std::unique_ptr<Screens> screens;
  std::vector<double> builds;
  for (int round = 0; round < kBuilds; ++round) {
    // The old row leaves the window before its widgets are destroyed, and the drain below finishes
    // the work this leaves behind, so the teardown is not charged to the next build.
    if (screens) window.remove();
    screens.reset();
    drain();
    const auto started = Clock::now();
    screens = std::make_unique<Screens>();
    screens->roomsTab = makeHomeScreenWith(*client, {});
    screens->friendsTab = makeHomeScreenWith(*client, {});
    dynamic_cast<home::HomeFrameView&>(screens->friendsTab->widget()).setTab(1);
    screens->pending = std::make_unique<PendingMessagesPanel>(outbox, home::PendingConversation{"u-0", std::nullopt});
    screens->side.pack_start(screens->friendsTab->widget(), true, true);
    screens->side.pack_start(screens->pending->widget(), false, false);
    screens->row.pack_start(screens->roomsTab->widget(), true, true);
    screens->row.pack_start(screens->side, true, true);
    window.add(screens->row);
    window.show_all();
    // Draining inside the timed span makes the layout and drawing that GTK has queued count as
    // part of the build.
    drain();
    builds.push_back(microseconds(Clock::now() - started));
  }

  // These references point into the screens of the last round, the only ones still alive, and must
  // not be used after screens is reset below.
  auto& roomsView = dynamic_cast<home::HomeFrameView&>(screens->roomsTab->widget());
  auto& friendsFrame = dynamic_cast<home::HomeFrameView&>(screens->friendsTab->widget());
  auto& friendsView = dynamic_cast<friends_ui::FriendsPanelView&>(*friendsFrame.friendsSlot().get_children().at(0));
  const std::size_t cardsBuilt = roomsView.roomList().cards().builtRows();
  const std::size_t friendRowsBuilt = friendsView.friendList().rows().builtRows();
  const std::size_t pendingRowsBuilt = screens->pending->view().rowList().builtRows();

  std::vector<double> nothing;
  std::vector<double> oneRow;
  // Binding counts are read as a difference around the whole loop, which leaves out the rows bound
  // while building.
  const std::size_t bindingsBefore = roomsView.roomList().cards().bindings() +
                                     friendsView.friendList().rows().bindings() +
                                     screens->pending->view().rowList().bindings();
  for (int i = 0; i < kNotifications; ++i) {
    // Only the status text differs from the state before. The state is changed before the clock
    // starts, so the figure covers the notification and the GTK work that follows it.
    QuatrimaClientTestAccess::update(*client, {.status = "Durum " + std::to_string(i)});
    auto started = Clock::now();
    client->notifyListeners();
    drain();
    nothing.push_back(microseconds(Clock::now() - started));

    QuatrimaStateChanges changes;
    changes.rooms = rooms(i + 1);
    // The first friend starts offline and goes online at i = 0, offline at i = 1 and so on, so
    // each round really flips one presence.
    changes.friends = friends(i % 2 == 0);
    QuatrimaClientTestAccess::update(*client, changes);
    // Toggling the flag makes the message differ from the round before each time; the error text
    // goes with the failed state and is emptied with it.
    outbox.items[0].failed = !outbox.items[0].failed;
    outbox.items[0].error = outbox.items[0].failed ? "Sunucu onayı alınamadı. Metin cihazda korunuyor." : "";
    // The clock restarts here, so generating 600 rows of test data above is not measured.
    started = Clock::now();
    client->notifyListeners();
    drain();
    oneRow.push_back(microseconds(Clock::now() - started));
  }
  const std::size_t bindingsAfter = roomsView.roomList().cards().bindings() +
                                    friendsView.friendList().rows().bindings() +
                                    screens->pending->view().rowList().bindings();

  const double build = median(builds);
  std::printf("rows built: %zu room cards, %zu friend rows, %zu pending rows (of %d, %d, %d)\n", cardsBuilt,
              friendRowsBuilt, pendingRowsBuilt, kRooms, kFriends, kPending);
  std::printf("building the whole screen: %.0f us (median of %d)\n", build, kBuilds);
  std::printf("notification changing nothing shown: %.1f us (%.2f%% of the build)\n", median(nothing),
              100 * median(nothing) / build);
  std::printf("notification changing one room, one friend, one pending message: %.1f us (%.2f%% of the build)\n",
              median(oneRow), 100 * median(oneRow) / build);
  std::printf("rows bound by the %d changing notifications: %zu\n", kNotifications, bindingsAfter - bindingsBefore);

  window.remove();
  screens.reset();
  drain();

  // Scrolling the room list of one home screen filling the window, one step every 16.7 ms for
  // 3 s (up and down), while the window's frame clock paints: a frame later than 1.5 budgets
  // after the one before is late.
  auto home = makeHomeScreenWith(*client, {});
  window.add(home->widget());
  window.show_all();
  drain();
  auto& list = dynamic_cast<home::HomeFrameView&>(home->widget()).roomList();
  auto adjustment = list.listScroll().get_vadjustment();
  // A widget has a frame clock only once it is realized, which showing the window has done by now.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  struct Frames {
    std::vector<gint64> times;
  } frames;
  // The leading plus turns the captureless lambda into the plain function pointer G_CALLBACK
  // needs, so the frame list travels as user data. It must live until the handler is disconnected.
  const gulong painted = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* frameClock, gpointer data) {
    static_cast<Frames*>(data)->times.push_back(gdk_frame_clock_get_frame_time(frameClock));
  }), &frames);
  // Frame clock times are in microseconds: one frame is about 16,667, and a gap above 25,000
  // counts as late.
  constexpr double kBudgetUs = 1e6 / 60;
  double direction = 1;
  double longestStepUs = 0;
  int steps = 0;
  Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  sigc::connection stepper = Glib::signal_timeout().connect(
      [&] {
        const double top = adjustment->get_upper() - adjustment->get_page_size();
        double next = adjustment->get_value() + direction * 43;
        // The turn is decided on the unclamped target. With top at 1000 and the list at 989, the
        // target 1032 reverses the direction, the list stops at 1000, and the next step goes to
        // 957.
        if (next >= top || next <= 0) direction = -direction;
        next = std::clamp(next, 0.0, top);
        const auto started = Clock::now();
        adjustment->set_value(next);
        // Times only what runs inside set_value, such as handlers of the value change; painting
        // comes later from the frame clock and is judged by the gaps between frames.
        longestStepUs = std::max(longestStepUs, microseconds(Clock::now() - started));
        // 180 steps at 17 ms make about 3 seconds. Returning false also removes the timeout, so no
        // further step is taken.
        if (++steps >= 180) {
          loop->quit();
          return false;
        }
        return true;
      },
      17);
  // Blocks until the last step quits the loop; steps and painting both run from inside it.
  loop->run();
  stepper.disconnect();
  g_signal_handler_disconnect(clock, painted);
  int late = 0;
  // Starts at the second frame because each check needs the one before; with fewer than two frames
  // nothing is counted as late.
  for (std::size_t i = 1; i < frames.times.size(); ++i) {
    if (static_cast<double>(frames.times[i] - frames.times[i - 1]) > 1.5 * kBudgetUs) ++late;
  }
  std::printf("scrolling %d steps at 60 per second: %zu frames painted, %d late (over %.0f us after the one before), "
              "longest step %.0f us, %zu room cards built\n",
              steps, frames.times.size(), late, 1.5 * kBudgetUs, longestStepUs, list.cards().builtRows());

  // The widget is taken out of the window before its screen is destroyed, and the client is
  // disposed only once no screen is left using it.
  window.remove();
  home.reset();
  client->dispose();
  return 0;
}
