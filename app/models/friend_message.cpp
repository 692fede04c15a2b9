#include "app/models/friend_message.h"

namespace quatrima {

using namespace json_read;

FriendMessage FriendMessage::fromJson(const nlohmann::json& map, DateTime now) {
  FriendMessage message;
  message.id = readText(map, {"id"});
  message.userId = readText(map, {"userId", "user_id"});
  message.receiverId = readText(map, {"receiverId", "receiver_id"});
  message.name = readText(map, {"name", "displayName", "display_name", "username"});
  message.accountName = readText(map, {"accountName", "account_name"});
  message.content = readText(map, {"content"});
  message.createdAt = readDate(map, {"createdAt", "created_at"}).value_or(now);
  message.avatarColor = readText(map, {"avatarColor", "avatar_color"}, kDefaultColor);
  message.avatarImage = readText(map, {"avatarImage", "avatar_image"});
  message.nameColor = readText(map, {"nameColor", "name_color"}, kDefaultColor);
  return message;
}

FriendMessage FriendMessage::withContent(std::string newContent) const {
  FriendMessage copy = *this;
  copy.content = std::move(newContent);
  copy.decrypted = true;
  return copy;
}

}  // namespace quatrima
