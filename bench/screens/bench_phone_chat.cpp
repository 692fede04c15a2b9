// What a long chat costs on the phone-size flow's chat page: the flow alone in a 599 x 800
// window, a conversation of 5,000 messages, measured side by side in one run as the loop
// thread's CPU time from the change until GTK has painted the frame it caused (or, when nothing
// needs painting, 40 ms later; the wait itself costs no CPU):
//  (a) opening its chat page;
//  (a50) opening the chat page of a conversation of 50 messages the same way;
//  (b) one new message arriving at the bottom while the newest is in view;
//  (c) a client notification that changes nothing on the page.
// Prints the medians, the ratios (a)/(a50), (b)/(a) and (c)/(a), and how many message tiles
// each page built. Needs an X display (run it through scripts/test-session.sh); use a release
// build for meaningful figures.
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/friends/views/message_tile.h"
#include "app/screens/phone/mobile_home_flow.h"
#include "app/screens/phone/views/phone_views.h"
#include "app/services/quatrima_client.h"
#include "bench/screens/chat_fixture.h"
#include "bench/screens/frame_meter.h"
#include "tests/support/client_test_access.h"

namespace {

using namespace quatrima;
using bench::drain;
using bench::median;

constexpr int kLong = 5000;
constexpr int kShort = 50;
constexpr int kOpens = 15;
constexpr int kNotifications = 100;

std::size_t tilesIn(Gtk::Widget& widget) {
  std::size_t count = dynamic_cast<friends_ui::MessageTile*>(&widget) != nullptr ? 1 : 0;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) count += tilesIn(*child);
  }
  return count;
}

}  // namespace

int main() {
  if (!bench::startDisplay("bench_phone_chat")) return 1;
  const auto [client, friendList] = bench::clientWithTwoChats(kLong, kShort);

  Gtk::Window window;
  window.resize(599, 800);
  window.move(0, 0);
  Gtk::Overlay host;
  std::unique_ptr<MobileHomeFlow> flow = makeMobileHomeFlow(host, *client, {});
  host.add(flow->widget());
  window.add(host);
  window.show_all();
  drain();

  bench::FrameMeter meter(window);
  const auto open = [&](const FriendInfo& entry, std::size_t& tiles) {
    flow->back();
    const double spent = meter.measure([&] { flow->openChat(entry); }).cpu;
    tiles = tilesIn(*flow->chat());
    return spent;
  };

  std::vector<double> opensLong;
  std::vector<double> opensShort;
  std::size_t builtLong = 0;
  std::size_t builtShort = 0;
  for (int round = 0; round < kOpens; ++round) {
    opensShort.push_back(open(friendList[1], builtShort));
    opensLong.push_back(open(friendList[0], builtLong));
  }

  std::vector<double> arrivals;
  std::vector<double> nothing;
  for (int i = 0; i < kNotifications; ++i) {
    const FriendMessageList* current = client->state().friendMessages().find("uzun");
    QuatrimaStateChanges changes;
    changes.friendMessages =
        client->state().friendMessages().with("uzun", current->withAppended(bench::generatedMessage(kLong + i, "uzun")));
    QuatrimaClientTestAccess::update(*client, changes);
    arrivals.push_back(meter.measure([&] { client->notifyListeners(); }).cpu);

    QuatrimaClientTestAccess::update(*client, {.status = "Durum " + std::to_string(i)});
    nothing.push_back(meter.measure([&] { client->notifyListeners(); }).cpu);
  }
  const auto adjustment = flow->chat()->messageArea().get_vadjustment();
  const bool newestInView = adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 1;

  const double openLong = median(opensLong);
  const double openShort = median(opensShort);
  const double arrival = median(arrivals);
  const double unchanged = median(nothing);
  std::printf("message tiles built: %zu for %d messages, %zu for %d\n", builtLong, kLong, builtShort, kShort);
  std::printf("(a) opening %d messages: %.0f us (median of %d)\n", kLong, openLong, kOpens);
  std::printf("(a50) opening %d messages: %.0f us; (a)/(a50) = %.2f\n", kShort, openShort, openLong / openShort);
  std::printf("(b) one new message at the bottom: %.1f us (%.2f%% of (a)); newest in view after %d: %s\n", arrival,
              100.0 * arrival / openLong, kNotifications, newestInView ? "yes" : "no");
  std::printf("(c) a notification that changes nothing on the page: %.1f us (%.2f%% of (a))\n", unchanged,
              100.0 * unchanged / openLong);
  flow.reset();
  return 0;
}
