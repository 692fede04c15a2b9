// The part of a user's profile every user record reads alike: the avatar's and the name's
// colours, the picture and the status line, each under both of its spellings.
#pragma once

#include "app/models/json_read.h"

namespace quatrima {

template <class Record, class Map>
void readProfileLook(Record& record, const Map& map) {
  record.avatarColor = json_read::readText(map, {"avatarColor", "avatar_color"}, kDefaultColor);
  record.avatarImage = json_read::readText(map, {"avatarImage", "avatar_image"});
  record.nameColor = json_read::readText(map, {"nameColor", "name_color"}, kDefaultColor);
  record.statusText = json_read::readText(map, {"statusText", "status_text"});
}

}  // namespace quatrima
