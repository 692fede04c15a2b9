// A message of a room channel.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/immutable_list.h"
#include "app/models/immutable_map.h"
#include "app/models/json_read.h"

namespace quatrima {

class ProfileCache;

// For each reaction emoji, the ids of the users who reacted with it, in the server's order.
using ReactionMap = ImmutableMap<std::string, ImmutableList<std::string>>;

struct ChatMessage {
  std::string id;
  std::string channelId;
  std::string userId;       // the author
  std::string name;         // the author's display name
  std::string accountName;  // the author's user name
  std::string content;      // the text, or an end-to-end envelope until it is decrypted
  DateTime createdAt;
  std::string avatarColor{kDefaultColor};
  std::string avatarImage;
  std::string nameColor{kDefaultColor};
  std::optional<std::string> replyTo;  // id of the message replied to
  bool pinned = false;
  ReactionMap reactions;
  std::optional<DateTime> editedAt;
  std::optional<DateTime> deletedAt;
  std::optional<DateTime> expiresAt;  // end of life of a timed message
  bool decrypted = false;             // set only on the copy made by withContent
  // Arrived as plain text where the conversation or channel uses encryption, so a screen can
  // say it was not protected.
  bool notEncrypted = false;

  // `now` is the creation time of a message that carries no readable one.
  static ChatMessage read(json_read::View map, DateTime now);
  // The same through the profile cache, as read(profiles.withCachedProfile(map, fill), now) reads
  // it: the cache is refreshed with the message's profile keys and lends those it lacks.
  static ChatMessage read(json_read::View map, DateTime now, ProfileCache& profiles);
  static ChatMessage fromJson(const nlohmann::json& map, DateTime now);

  // This message updated by a freshly read version of it (same id): empty texts and missing
  // dates of the update keep what is held, except that a deletion empties the content.
  ChatMessage merge(const ChatMessage& incoming) const;

  // A copy with the content replaced by its decrypted text.
  ChatMessage withContent(std::string newContent) const;

  bool operator==(const ChatMessage&) const = default;
};

// The reaction map of a message: an object, or a text holding the JSON of one, whose every
// key maps to a list of user ids (a value that is not a list gives an empty one). Anything
// else, a text that is not JSON included, gives an empty map.
ReactionMap readReactions(const nlohmann::json& value);
ReactionMap readReactions(json_read::View value);

}  // namespace quatrima
