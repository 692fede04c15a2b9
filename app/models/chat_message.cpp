/*
 * Reads chat messages from JSON and merges later updates into a held message. The readers collect
 * a message's fields in one walk, group the spellings of each key, and pass the result to
 * readMessageFrom; the overload with a profile cache lends it cached fields in between. Reactions
 * have their own reader, since they may come as an object or as JSON text. merge and withContent
 * return new messages and leave the held one unchanged.
 */
#include "app/models/chat_message.h"

#include <unordered_map>

#include "app/models/message_fields.h"
#include "app/models/profile_cache.h"

namespace quatrima {

using namespace json_read;

namespace {

// A template serves both JSON types: the entries follow the iteration order of the given object,
// which is sorted for the plain type and as written for the ordered one.
template <class Json>
ReactionMap reactionsOfObject(const Json& object) {
  std::vector<ReactionMap::Entry> entries;
  entries.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    std::vector<std::string> userIds;
    // An emoji whose value is not a list keeps its entry, with no users.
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
  // Empty or unreadable text and values of other kinds give no reactions instead of an error.
  return {};
}

ReactionMap readReactions(View value) {
  // A view backed by a tree uses the tree reader, and text needs parsing first; just the remaining
  // case, an object, is walked directly.
  if (const nlohmann::json* tree = value.treeValue()) return readReactions(*tree);
  if (value.isText()) return readReactions(value.tree());
  if (!value.isObject()) return {};
  // Walked in place, in the order the server wrote the emojis (a tree would sort them); an
  // emoji written twice keeps its first place and its last list, as an ordered reading does.
  std::vector<ReactionMap::Entry> entries;
  // Holds positions rather than pointers, because entries may move its elements as it grows.
  std::unordered_map<std::string_view, std::size_t> placeOf;
  value.forEachField([&](std::string_view emoji, View users) {
    std::vector<std::string> userIds;
    users.forEachElement([&userIds](View userId) { userIds.push_back(textForm(userId)); });
    ImmutableList<std::string> list(std::move(userIds));
    // try_emplace leaves a known emoji's position alone. For A:[1], B:[2], A:[3] the result is
    // A:[3], B:[2].
    const auto [place, added] = placeOf.try_emplace(emoji, entries.size());
    if (added) {
      entries.emplace_back(std::string(emoji), std::move(list));
    } else {
      entries[place->second].second = std::move(list);
    }
  });
  return ReactionMap(std::move(entries));
}

namespace {

enum ChatMessageField : std::uint8_t {
  // Numbering continues after the shared message fields, so both groups can use one table without
  // their ids colliding.
  kChannelId = kCommonFieldCount,
  kReplyTo,
  kPinned,
  kReactions,
  kEditedAt,
  kDeletedAt,
  kExpiresAt,
};

// The template argument is the number of rows below and must change with them. Spellings of one
// field share its id, which lets the reader ask by field and not by key.
constexpr json_read::SpellingTable kChatMessageKeys(withCommonMessageKeys<11>({{
    {"channelId", kChannelId},
    {"channel_id", kChannelId},
    {"replyTo", kReplyTo},
    {"pinned", kPinned},
    {"reactions", kReactions},
    {"editedAt", kEditedAt},
    {"edited_at", kEditedAt},
    {"deletedAt", kDeletedAt},
    {"deleted_at", kDeletedAt},
    {"expiresAt", kExpiresAt},
    {"expires_at", kExpiresAt},
}}));

using ChatMessageFields = GroupedFields<kChatMessageKeys.size()>;

// The message in `fields`: its thirty-odd spellings found in one walk.
ChatMessage readMessageFrom(const ChatMessageFields& fields, DateTime now) {
  ChatMessage message;
  readCommonMessageFields(message, fields, now);
  message.channelId = fields.text(kChannelId);
  message.replyTo = fields.optionalText(kReplyTo);
  message.pinned = fields.trueOnly(kPinned);
  if (const View reactions = fields.first(kReactions)) message.reactions = readReactions(reactions);
  message.editedAt = fields.date(kEditedAt);
  message.deletedAt = fields.date(kDeletedAt);
  message.expiresAt = fields.date(kExpiresAt);
  return message;
}

}  // namespace

ChatMessage ChatMessage::read(View map, DateTime now) { return readMessageFrom(ChatMessageFields(kChatMessageKeys, map), now); }

ChatMessage ChatMessage::read(View map, DateTime now, ProfileCache& profiles) {
  // One walk over the message's fields serves both the cache and the reading.
  ProfileCache::OwnFields own;
  // The callback fills own while the fields are being grouped, so this line must come before
  // withCachedProfile, which uses own.
  ChatMessageFields fields(kChatMessageKeys, map, [&own](std::string_view key, View value) { own.take(key, value); });
  // Declared in this scope so that it lives until the message has been read, along with anything
  // lent from it.
  ProfileCache::Fill fill;
  fields.lendFrom(profiles.withCachedProfile(map, own, fill));
  return readMessageFrom(fields, now);
}

ChatMessage ChatMessage::fromJson(const nlohmann::json& map, DateTime now) {
  return readMessageFrom(ChatMessageFields(kChatMessageKeys, View(map)), now);
}

ChatMessage ChatMessage::merge(const ChatMessage& incoming) const {
  auto nonEmptyOr = [](const std::string& fresh, const std::string& held) -> const std::string& {
    return fresh.empty() ? held : fresh;
  };
  ChatMessage merged;
  // The ids are not compared here, so the caller must pass an update for this same message.
  merged.id = id;
  merged.channelId = nonEmptyOr(incoming.channelId, channelId);
  merged.userId = nonEmptyOr(incoming.userId, userId);
  merged.name = nonEmptyOr(incoming.name, name);
  merged.accountName = nonEmptyOr(incoming.accountName, accountName);
  // Updates such as a reaction carry no content; only a deletion may empty it.
  const bool keepContent = incoming.content.empty() && !incoming.deletedAt;
  // A reaction update with empty content keeps the held text; with deletedAt set, the same empty
  // content clears it.
  merged.content = keepContent ? content : incoming.content;
  // These five fields come from the update even when empty or false, so an update with pinned
  // false unpins the message.
  merged.createdAt = incoming.createdAt;
  merged.avatarColor = incoming.avatarColor;
  merged.avatarImage = incoming.avatarImage;
  merged.nameColor = incoming.nameColor;
  merged.pinned = incoming.pinned;
  // An optional value missing from the update keeps the held one, so merging can set or replace
  // these but not clear them.
  merged.replyTo = incoming.replyTo ? incoming.replyTo : replyTo;
  merged.editedAt = incoming.editedAt ? incoming.editedAt : editedAt;
  merged.deletedAt = incoming.deletedAt ? incoming.deletedAt : deletedAt;
  merged.expiresAt = incoming.expiresAt ? incoming.expiresAt : expiresAt;
  merged.reactions = incoming.reactions.empty() ? reactions : incoming.reactions;
  // The flag must follow the content chosen above: a deletion resets it, kept text keeps its own
  // flag, and new text brings the update's flag.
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
