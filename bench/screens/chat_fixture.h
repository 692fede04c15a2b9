// What the chat benchmarks start from: GTK on the display, and a client signed in as "a" (Ayşe)
// with two accepted friends online, "uzun" and "kisa", whose conversations hold generated messages.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/services/quatrima_client.h"
#include "bench/screens/frame_meter.h"
#include "tests/support/client_test_access.h"

namespace quatrima::bench {

// False, with a message naming `program`, when there is no display.
inline bool startDisplay(const char* program) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s needs an X display (run it through scripts/test-session.sh)\n", program);
    return false;
  }
  Gtk::Main::init_gtkmm_internals();
  return true;
}

struct TwoChats {
  std::shared_ptr<QuatrimaClient> client;
  std::vector<FriendInfo> friends;  // "uzun", then "kisa"
};

inline TwoChats clientWithTwoChats(int longCount, int shortCount) {
  TwoChats made{std::make_shared<QuatrimaClient>(), {}};
  QuatrimaUser user;
  user.userId = "a";
  user.username = "ayse";
  user.displayName = "Ayşe";
  QuatrimaClientTestAccess::update(*made.client, {.connected = true, .user = user, .desktopNotifications = false});
  for (const char* id : {"uzun", "kisa"}) {
    FriendInfo entry;
    entry.userId = id;
    entry.name = id;
    entry.username = id;
    entry.status = "accepted";
    entry.online = true;
    made.friends.push_back(entry);
  }
  QuatrimaStateChanges lists;
  lists.friends = made.friends;
  lists.friendMessages = FriendMessageMap()
                             .with("uzun", generatedConversation(longCount, "uzun"))
                             .with("kisa", generatedConversation(shortCount, "kisa"));
  QuatrimaClientTestAccess::update(*made.client, lists);
  return made;
}

}  // namespace quatrima::bench
