// What room and direct messages have in common: the author, text, time and look read from
// server JSON under the same keys, and the decrypted copy the end-to-end layer makes. Each
// record keeps its own fields; these fill the ones both name alike, so the two stay in step.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/models/date_time.h"
#include "app/models/grouped_fields.h"
#include "app/models/json_read.h"

namespace quatrima {

// The fields both kinds read; a kind numbers its own fields from kCommonFieldCount on.
enum CommonMessageField : std::uint8_t {
  kMessageId,
  kMessageUserId,
  kMessageName,
  kMessageAccountName,
  kMessageContent,
  kMessageCreatedAt,
  kMessageAvatarColor,
  kMessageAvatarImage,
  kMessageNameColor,
  kCommonFieldCount
};

inline constexpr std::array<json_read::SpelledKey, 18> kCommonMessageKeys = {{
    {"id", kMessageId},
    {"userId", kMessageUserId},
    {"user_id", kMessageUserId},
    {"name", kMessageName},
    {"displayName", kMessageName},
    {"display_name", kMessageName},
    {"username", kMessageName},
    {"accountName", kMessageAccountName},
    {"account_name", kMessageAccountName},
    {"content", kMessageContent},
    {"createdAt", kMessageCreatedAt},
    {"created_at", kMessageCreatedAt},
    {"avatarColor", kMessageAvatarColor},
    {"avatar_color", kMessageAvatarColor},
    {"avatarImage", kMessageAvatarImage},
    {"avatar_image", kMessageAvatarImage},
    {"nameColor", kMessageNameColor},
    {"name_color", kMessageNameColor},
}};

// The common spellings followed by a kind's own.
template <std::size_t Own>
consteval std::array<json_read::SpelledKey, kCommonMessageKeys.size() + Own> withCommonMessageKeys(
    const std::array<json_read::SpelledKey, Own>& own) {
  std::array<json_read::SpelledKey, kCommonMessageKeys.size() + Own> all{};
  std::copy(kCommonMessageKeys.begin(), kCommonMessageKeys.end(), all.begin());
  std::copy(own.begin(), own.end(), all.begin() + kCommonMessageKeys.size());
  return all;
}

// Reads id, userId, name, accountName, content, createdAt (`now` when it has no readable one),
// avatarColor, avatarImage and nameColor into `message`.
template <class Message, std::size_t N>
void readCommonMessageFields(Message& message, const json_read::GroupedFields<N>& fields, DateTime now) {
  message.id = fields.text(kMessageId);
  message.userId = fields.text(kMessageUserId);
  message.name = fields.text(kMessageName);
  message.accountName = fields.text(kMessageAccountName);
  message.content = fields.text(kMessageContent);
  message.createdAt = fields.date(kMessageCreatedAt).value_or(now);
  message.avatarColor = fields.text(kMessageAvatarColor, kDefaultColor);
  message.avatarImage = fields.text(kMessageAvatarImage);
  message.nameColor = fields.text(kMessageNameColor, kDefaultColor);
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
