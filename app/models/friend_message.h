// A direct message between the user and a friend.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/json_read.h"

namespace quatrima {

struct FriendMessage {
  std::string id;
  std::string userId;  // the sender
  std::string receiverId;
  std::string name;  // the sender's display name
  std::string accountName;
  std::string content;  // plain text, or an end-to-end envelope until it is decrypted
  DateTime createdAt;
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string nameColor{kDefaultColor};
  bool decrypted = false;  // set only on the copy made by withContent
  // Arrived as plain text where the conversation or channel uses encryption, so a screen can
  // say it was not protected.
  bool notEncrypted = false;

  // `now` is the creation time of a message that carries no readable one.
  static FriendMessage fromJson(const nlohmann::json& map, DateTime now);

  // A copy with the content replaced by its decrypted text.
  FriendMessage withContent(std::string newContent) const;

  bool operator==(const FriendMessage&) const = default;
};

}  // namespace quatrima
