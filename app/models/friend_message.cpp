#include "app/models/friend_message.h"

#include "app/models/message_fields.h"

namespace quatrima {

FriendMessage FriendMessage::fromJson(const nlohmann::json& map, DateTime now) {
  FriendMessage message;
  readCommonMessageFields(message, map, now);
  message.receiverId = json_read::readText(map, {"receiverId", "receiver_id"});
  return message;
}

FriendMessage FriendMessage::withContent(std::string newContent) const {
  return decryptedCopy(*this, std::move(newContent));
}

}  // namespace quatrima
