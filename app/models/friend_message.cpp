/*
 * Reads a direct message by walking its JSON once through a spelling table;
 * readCommonMessageFields takes the fields it shares with other messages, and the receiver is
 * added here.
 */
#include "app/models/friend_message.h"

#include "app/models/message_fields.h"

namespace quatrima {
namespace {

// Takes the first number after the common fields, so it cannot share a slot with one of them.
constexpr std::uint8_t kReceiverId = kCommonFieldCount;
constexpr json_read::SpellingTable kFriendMessageKeys(withCommonMessageKeys<2>({{
    {"receiverId", kReceiverId},
    {"receiver_id", kReceiverId},
}}));

}  // namespace

FriendMessage FriendMessage::fromJson(const nlohmann::json& map, DateTime now) {
  const json_read::GroupedFields fields(kFriendMessageKeys, json_read::View(map));
  FriendMessage message;
  readCommonMessageFields(message, fields, now);
  message.receiverId = fields.text(kReceiverId);
  return message;
}

FriendMessage FriendMessage::withContent(std::string newContent) const {
  return decryptedCopy(*this, std::move(newContent));
}

}  // namespace quatrima
