// The home screen's layout choice from the space it is given, and what it asks the server for
// when it starts.
#pragma once

#include <string>
#include <vector>

namespace quatrima::home {

struct HomeLayout {
  // Under 600 px wide or 520 px high: the phone-size flow's place.
  bool phone = false;
  // Under 960 px wide: the content card alone, with its own profile button and tab switch.
  bool narrow = false;
  // Under 1200 px wide: the room forms stand under the room list in one scrolling column.
  bool compactRooms = false;

  bool operator==(const HomeLayout&) const = default;
};

HomeLayout chooseHomeLayout(int width, int height);

// What a home screen does once when it starts: the messages it sends, in order, and whether it
// asks about file offers that arrived before it existed. The one embedded in the room screen
// sends no "listRooms" and leaves offers to the room screen.
struct HomeStartup {
  std::vector<std::string> messages;
  bool replayPendingOffers = false;

  bool operator==(const HomeStartup&) const = default;
};

HomeStartup homeStartup(bool embedded);

// The tab a new home screen opens on: 1 (friends) only when the client asked for 1.
int initialHomeTab(int requestedTab);

}  // namespace quatrima::home
