/*
 * Pure functions of their arguments, called with the frame's size or the embedded flag.
 */
#include "app/screens/home/logic/home_layout.h"

namespace quatrima::home {

HomeLayout chooseHomeLayout(int width, int height) {
  HomeLayout layout;
  // The bounds are exclusive and the flags independent: 1000 by 500 gives phone and compactRooms,
  // but not narrow.
  layout.phone = width < 600 || height < 520;
  layout.narrow = width < 960;
  layout.compactRooms = width < 1200;
  return layout;
}

HomeStartup homeStartup(bool embedded) {
  HomeStartup startup;
  if (!embedded) startup.messages.push_back("listRooms");
  startup.messages.push_back("listFriends");
  startup.replayPendingOffers = !embedded;
  return startup;
}

int initialHomeTab(int requestedTab) { return requestedTab == 1 ? 1 : 0; }

}  // namespace quatrima::home
