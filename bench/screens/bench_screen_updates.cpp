// What a client notification costs the screens: the app shell (routed to the room) and three
// screens alive beside it (the room's placeholder in the shell's route stack, the sign-in
// placeholder showing the status line, and a chat list showing the open channel's messages).
// Three kinds of notification alternate, round by round:
//  - a heartbeat: nothing changed;
//  - a chat message for a channel no view shows (read by the client's own dispatcher);
//  - a change of what each of them shows: a new status line, another room and a message in the
//    open channel.
// Only the listeners' work is timed: a listener added before the shell and one added after the
// screens stamp the clock, so reading the frame is not counted. Prints the median per
// notification of each kind, their ratio, and how often the shell routed. Needs an X display
// (run it through scripts/test-session.sh); use a release build for meaningful figures.
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/screens/auth/auth_screen.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/shell/app_shell.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/app_update_service.h"
#include "app/shell/update_flows.h"
#include "tests/support/client_test_access.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr int kPerRound = 400;
constexpr const char* kShownChannel = "kanal-a";
constexpr const char* kOtherChannel = "kanal-b";

std::string messageFrame(int index, const char* channel) {
  return nlohmann::json{{"type", "message"},
                        {"message",
                         {{"id", "m-" + std::to_string(index)},
                          {"channelId", channel},
                          {"userId", "user-" + std::to_string(index % 20)},
                          {"name", "Üye " + std::to_string(index % 20)},
                          {"accountName", "uye" + std::to_string(index % 20)},
                          {"content", "Merhaba, bu " + std::to_string(index) + ". mesaj."},
                          {"createdAt", "2026-12-17T10:15:30.123Z"},
                          {"avatarColor", "#55e7ff"},
                          {"nameColor", "#ffcc00"},
                          {"replyTo", nullptr},
                          {"pinned", false}}}}
      .dump();
}

// The open channel's messages as a chat screen would bind them: its labels change only when the
// snapshot holds another list (one pointer comparison; the list shown is not copied for it).
class ChatListScreen {
 public:
  explicit ChatListScreen(QuatrimaClient& client) : client_(client), box_(Gtk::ORIENTATION_VERTICAL) {
    box_.pack_start(count_, false, false);
    box_.pack_start(last_, false, false);
    show();
    listener_ = client_.listen([this] { show(); });
  }
  Gtk::Widget& widget() { return box_; }
  int updates() const { return updates_; }

 private:
  void show() {
    const ChatMessageList& messages = client_.state().messages();
    if (!shown_.changed(messages)) return;
    ++updates_;
    count_.set_text(std::to_string(messages.size()) + " mesaj");
    last_.set_text(messages.empty() ? "" : messages[messages.size() - 1].content);
  }

  QuatrimaClient& client_;
  Gtk::Box box_;
  Gtk::Label count_;
  Gtk::Label last_;
  ShownValue<ChatMessageList> shown_;
  int updates_ = 0;
  qtk::Subscription listener_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_screen_updates needs an X display (run it through scripts/test-session.sh)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();

  auto client = std::make_shared<QuatrimaClient>();
  QuatrimaUser user;
  user.userId = "a";
  user.username = "a";
  user.displayName = "A";
  QuatrimaClientTestAccess::update(*client, {.connected = true,
                                             .user = user,
                                             .desktopNotifications = false,
                                             .currentRoomId = std::string("ABC1234"),
                                             .selectedChannelId = std::string(kShownChannel),
                                             .homeVisible = false});

  Clock::time_point started;
  std::vector<double> sample;
  qtk::Subscription first = client->listen([&] { started = Clock::now(); });

  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  window.add(column);
  AppShellCallbacks callbacks;
  auto* shell = Gtk::manage(new AppShell(client, false, std::move(callbacks)));
  column.pack_start(*shell, true, true);
  qtk::ValueNotifier<std::string> pendingLink;
  RequiredUpdateFlow requiredUpdate(
      std::make_shared<update::RequiredUpdateSearch>(std::make_shared<update::AppUpdateService>()),
      [](const update::AppUpdateInfo&) { return qtk::Future<void>::ready(); });
  auto auth = makeAuthScreen(ScreenContext{*client, pendingLink, requiredUpdate});
  column.pack_start(auth->widget(), false, false);
  ChatListScreen chat(*client);
  column.pack_start(chat.widget(), false, false);
  window.show_all();
  while (gtk_events_pending()) gtk_main_iteration();

  qtk::Subscription last = client->listen([&] {
    sample.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
  });

  std::vector<double> heartbeat, elsewhere, shown;
  int frame = 0;
  const std::uint64_t routedBefore = shell->routings();
  std::uint64_t routedOnHeartbeats = 0;
  for (int round = 0; round < kRounds; ++round) {
    sample.clear();
    const std::uint64_t before = shell->routings();
    for (int i = 0; i < kPerRound; ++i) client->notifyListeners();
    routedOnHeartbeats += shell->routings() - before;
    heartbeat.push_back(median(sample));

    sample.clear();
    for (int i = 0; i < kPerRound; ++i) QuatrimaClientTestAccess::receiveText(*client, messageFrame(++frame, kOtherChannel));
    elsewhere.push_back(median(sample));

    sample.clear();
    for (int i = 0; i < kPerRound; ++i) {
      ++frame;
      QuatrimaClientTestAccess::update(*client, {.status = "Durum " + std::to_string(frame),
                                                 .currentRoomId = "ODA" + std::to_string(frame)});
      QuatrimaClientTestAccess::receiveText(*client, messageFrame(frame, kShownChannel));
    }
    shown.push_back(median(sample));
    while (gtk_events_pending()) gtk_main_iteration();
  }

  const double beat = median(heartbeat);
  const double other = median(elsewhere);
  const double all = median(shown);
  std::printf("listeners' work per notification (median of %d rounds of %d):\n", kRounds, kPerRound);
  std::printf("  heartbeat (nothing changed):              %.3f us (%.1f%% of a change of everything shown)\n", beat,
              100.0 * beat / all);
  std::printf("  chat message for a channel nobody shows:  %.3f us (%.1f%%)\n", other, 100.0 * other / all);
  std::printf("  change of what every view shows:          %.3f us\n", all);
  std::printf("  chat list updates: %d; shell routings during heartbeats: %llu (all rounds: %llu)\n", chat.updates(),
              static_cast<unsigned long long>(routedOnHeartbeats),
              static_cast<unsigned long long>(shell->routings() - routedBefore));
  last.cancel();
  first.cancel();
  auth.reset();
  client->dispose();
  return 0;
}
