// What a long direct chat costs: a conversation of 5,000 messages in the home screen's friends
// tab (1280 x 820 window), measured side by side in one run as the loop thread's CPU time from
// the client's notification until GTK has painted the frame it caused (or, when nothing needs
// painting, 40 ms later; the loop's wake-ups in that wait cost some CPU, timed as (idle)):
//  (a) opening it (selecting the friend);
//  (a50) opening a conversation of 50 messages the same way;
//  (b) one new message arriving in the open conversation (out of sight below);
//  (c) a client notification that changes nothing in the chat;
//  (idle) the same wait with no change at all, beside (b) and (c).
// Prints the medians and the ratios (b)/(a), (c)/(a) and (a)/(a50); (b) and (c) also less the
// idle wait, since a change that paints nothing counts the loop's own wake-ups in the wait.
// Needs an X display (run it through scripts/test-session.sh with a screen larger than the
// window); use a release build for meaningful figures.
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/services/quatrima_client.h"
#include "bench/screens/chat_fixture.h"
#include "bench/screens/frame_meter.h"
#include "tests/support/client_test_access.h"

namespace {

using namespace quatrima;
using bench::drain;
using bench::Case;
using bench::FrameMeter;
using bench::median;

constexpr int kLong = 5000;
constexpr int kShort = 50;
constexpr int kOpens = 15;
constexpr int kNotifications = 100;

}  // namespace

int main() {
  if (!bench::startDisplay("bench_direct_chat")) return 1;
  const auto [client, friendList] = bench::clientWithTwoChats(kLong, kShort);

  Gtk::Window window;
  window.resize(1280, 820);
  window.move(0, 0);
  std::unique_ptr<RoutedScreen> home = makeHomeScreenWith(*client, {});
  dynamic_cast<home::HomeFrameView&>(home->widget()).setTab(1);
  window.add(home->widget());
  window.show_all();
  drain();
  auto& frame = dynamic_cast<home::HomeFrameView&>(home->widget());
  auto& panel = dynamic_cast<friends_ui::FriendsPanelView&>(*frame.friendsSlot().get_children().at(0));

  FrameMeter meter(window);
  const auto select = [&](std::optional<std::string> id) {
    QuatrimaStateChanges changes;
    if (id) {
      changes.selectedFriendId = *id;
    } else {
      changes.clearSelectedFriend = true;
    }
    QuatrimaClientTestAccess::update(*client, changes);
    return meter.measure([&] { client->notifyListeners(); }).cpu;
  };

  std::vector<double> opensLong;
  std::vector<double> opensShort;
  std::size_t builtLong = 0;
  std::size_t builtShort = 0;
  const char* arrivalsOnly = std::getenv("BENCH_ARRIVALS_ONLY");
  for (int round = 0; round < (arrivalsOnly != nullptr ? 1 : kOpens); ++round) {
    select(std::nullopt);
    opensShort.push_back(select(std::string("kisa")));
    builtShort = panel.chat().messages().rows().builtRows();
    select(std::nullopt);
    opensLong.push_back(select(std::string("uzun")));
    builtLong = panel.chat().messages().rows().builtRows();
  }

  int appended = 0;
  const auto arrive = [&] {
    const FriendMessageList* current = client->state().friendMessages().find("uzun");
    QuatrimaStateChanges changes;
    changes.friendMessages =
        client->state().friendMessages().with("uzun", current->withAppended(bench::generatedMessage(kLong + appended++, "uzun")));
    QuatrimaClientTestAccess::update(*client, changes);
    return meter.measure([&] { client->notifyListeners(); });
  };
  // BENCH_ARRIVALS_ONLY=<n>: n arrivals alone, nothing else timed, to profile (b) by itself.
  if (arrivalsOnly != nullptr) {
    Case alone;
    for (int i = 0, n = std::max(1, std::atoi(arrivalsOnly)); i < n; ++i) alone.samples.push_back(arrive());
    std::printf("(b) alone: %.1f us over %zu arrivals, painted %d\n", alone.raw(), alone.samples.size(), alone.paints());
    home.reset();
    return 0;
  }

  Case arrivals;
  Case nothing;
  Case idle;
  ui::MeasuredRows& rows = panel.chat().messages().rows();
  const std::size_t bindingsBefore = rows.bindings();
  for (int i = 0; i < kNotifications; ++i) {
    arrivals.samples.push_back(arrive());

    QuatrimaClientTestAccess::update(*client, {.status = "Durum " + std::to_string(i)});
    nothing.samples.push_back(meter.measure([&] { client->notifyListeners(); }));

    idle.samples.push_back(meter.measure([] {}));
  }
  const std::size_t bindingsAfter = rows.bindings();

  const double openLong = median(opensLong);
  const double openShort = median(opensShort);
  // A change that paints nothing is timed over the whole 40 ms wait, so the loop's own wake-ups
  // in it (the X connection, the frame clock, the timeout itself) count as its CPU. The same wait
  // with no change at all measures them; the cases are shown raw and less that.
  const double wait = idle.waitedOut();
  const auto percent = [&](double value) { return 100.0 * value / openLong; };
  std::printf("tiles built: %zu for %d messages, %zu for %d\n", builtLong, kLong, builtShort, kShort);
  std::printf("(a) opening %d messages: %.0f us (median of %d)\n", kLong, openLong, kOpens);
  std::printf("(a50) opening %d messages: %.0f us; (a)/(a50) = %.2f\n", kShort, openShort, openLong / openShort);
  std::printf("(idle) the 40 ms wait with no change: %.1f us (%.2f%% of (a)); painted %d of %d\n",
              wait, percent(wait), idle.paints(), kNotifications);
  std::printf("(b) one new message: %.1f us (%.2f%% of (a)); less the idle wait %.1f us (%.2f%%); painted %d of %d; "
              "tiles bound in %d arrivals: %zu\n",
              arrivals.raw(), percent(arrivals.raw()), arrivals.less(wait), percent(arrivals.less(wait)), arrivals.paints(),
              kNotifications, kNotifications, bindingsAfter - bindingsBefore);
  std::printf("(c) a notification that changes nothing in it: %.1f us (%.2f%% of (a)); less the idle wait %.1f us "
              "(%.2f%%); painted %d of %d\n",
              nothing.raw(), percent(nothing.raw()), nothing.less(wait), percent(nothing.less(wait)), nothing.paints(),
              kNotifications);
  home.reset();
  return 0;
}
