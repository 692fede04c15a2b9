#include "app/models/chat_message.h"

#include "app/models/message_fields.h"

namespace quatrima {

using namespace json_read;

namespace {

template <class Json>
ReactionMap reactionsOfObject(const Json& object) {
  std::vector<ReactionMap::Entry> entries;
  entries.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::vector<std::string> userIds;
    if (it.value().is_array()) {
      userIds.reserve(it.value().size());
      for (const auto& userId : it.value()) userIds.push_back(textForm(userId));
    }
    entries.emplace_back(it.key(), ImmutableList<std::string>(std::move(userIds)));
  }
  return ReactionMap(std::move(entries));
}

}  // namespace

ReactionMap readReactions(const nlohmann::json& value) {
  if (value.is_object()) return reactionsOfObject(value);
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
    // Parsed with insertion order kept, so the reactions show in the order the server wrote.
    const auto parsed = parseDepthLimitedOrdered(value.get_ref<const std::string&>());
    if (parsed && parsed->is_object()) return reactionsOfObject(*parsed);
  }
  return {};
}

ReactionMap readReactions(View value) {
  // Rare and small: read from the nlohmann value, so the reactions keep the tree reading's order.
  if (const nlohmann::json* tree = value.treeValue()) return readReactions(*tree);
  if (!value.isObject() && !value.isText()) return {};
  return readReactions(value.tree());
}

namespace {

ReactionMap reactionsOf(const nlohmann::json* value) { return readReactions(*value); }
ReactionMap reactionsOf(View value) { return readReactions(value); }

// The message in `map`, a nlohmann value or a view.
template <class Map>
ChatMessage readMessageFrom(const Map& map, DateTime now) {
  ChatMessage message;
  readCommonMessageFields(message, map, now);
  message.channelId = readText(map, {"channelId", "channel_id"});
  message.replyTo = readOptionalText(map, {"replyTo"});
  message.pinned = readTrueOnly(map, {"pinned"});
  if (const auto reactions = firstPresent(map, {"reactions"})) message.reactions = reactionsOf(reactions);
  message.editedAt = readDate(map, {"editedAt", "edited_at"});
  message.deletedAt = readDate(map, {"deletedAt", "deleted_at"});
  message.expiresAt = readDate(map, {"expiresAt", "expires_at"});
  return message;
}

}  // namespace

ChatMessage ChatMessage::read(View map, DateTime now) {
  // About thirty keys are looked up, seven of them usually absent.
  const FieldTable fields(map);
  return readMessageFrom(fields.view(), now);
}

ChatMessage ChatMessage::fromJson(const nlohmann::json& map, DateTime now) { return readMessageFrom(map, now); }

ChatMessage ChatMessage::merge(const ChatMessage& incoming) const {
  auto nonEmptyOr = [](const std::string& fresh, const std::string& held) -> const std::string& {
    return fresh.empty() ? held : fresh;
  };
  ChatMessage merged;
  merged.id = id;
  merged.channelId = nonEmptyOr(incoming.channelId, channelId);
  merged.userId = nonEmptyOr(incoming.userId, userId);
  merged.name = nonEmptyOr(incoming.name, name);
  merged.accountName = nonEmptyOr(incoming.accountName, accountName);
  // Updates such as a reaction carry no content; only a deletion may empty it.
  const bool keepContent = incoming.content.empty() && !incoming.deletedAt;
  merged.content = keepContent ? content : incoming.content;
  merged.createdAt = incoming.createdAt;
  merged.avatarColor = incoming.avatarColor;
  merged.avatarImage = incoming.avatarImage;
  merged.nameColor = incoming.nameColor;
  merged.pinned = incoming.pinned;
  merged.replyTo = incoming.replyTo ? incoming.replyTo : replyTo;
  merged.editedAt = incoming.editedAt ? incoming.editedAt : editedAt;
  merged.deletedAt = incoming.deletedAt ? incoming.deletedAt : deletedAt;
  merged.expiresAt = incoming.expiresAt ? incoming.expiresAt : expiresAt;
  merged.reactions = incoming.reactions.empty() ? reactions : incoming.reactions;
  if (incoming.deletedAt) {
    merged.decrypted = false;
  } else {
    merged.decrypted = incoming.content.empty() ? decrypted : incoming.decrypted;
  }
  return merged;
}

ChatMessage ChatMessage::withContent(std::string newContent) const {
  return decryptedCopy(*this, std::move(newContent));
}

}  // namespace quatrima
