// What room and direct messages have in common: the author, text, time and look read from
// server JSON under the same keys, and the decrypted copy the end-to-end layer makes. Each
// record keeps its own fields; these fill the ones both name alike, so the two stay in step.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/json_read.h"

namespace quatrima {

// Reads id, userId, name, accountName, content, createdAt (`now` when it has no readable one),
// avatarColor, avatarImage and nameColor into `message`.
// `Map` is a nlohmann value or a json_read::View.
template <class Message, class Map>
void readCommonMessageFields(Message& message, const Map& map, DateTime now) {
  using namespace json_read;
  message.id = readText(map, {"id"});
  message.userId = readText(map, {"userId", "user_id"});
  message.name = readText(map, {"name", "displayName", "display_name", "username"});
  message.accountName = readText(map, {"accountName", "account_name"});
  message.content = readText(map, {"content"});
  message.createdAt = readDate(map, {"createdAt", "created_at"}).value_or(now);
  message.avatarColor = readText(map, {"avatarColor", "avatar_color"}, kDefaultColor);
  message.avatarImage = readText(map, {"avatarImage", "avatar_image"});
  message.nameColor = readText(map, {"nameColor", "name_color"}, kDefaultColor);
}

// A copy of `message` with the content replaced by its decrypted text and marked decrypted.
template <class Message>
Message decryptedCopy(const Message& message, std::string content) {
  Message copy = message;
  copy.content = std::move(content);
  copy.decrypted = true;
  return copy;
}

}  // namespace quatrima
