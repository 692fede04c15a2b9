// A file kept on the server for a chat message for 24 hours. The chat carries it as
// "quatrima-file:" followed by the file's JSON object; the server writes that content after an
// upload, the client never composes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"

namespace quatrima {

inline constexpr std::string_view kStoredChatFilePrefix = "quatrima-file:";
// The largest file the store takes and the client fetches: 2 GiB.
inline constexpr std::int64_t kMaxStoredFileBytes = 2'147'483'648;

struct StoredChatFile {
  std::string id;  // 36 characters of 0-9, a-f and "-"
  std::string name;
  std::string mime;
  std::string state = "ready";  // "ready", "evicted", or anything else (no longer available)
  std::int64_t size = 0;
  DateTime expiresAt;

  // Throws JsonTypeError for a missing or mistyped field or an unreadable date.
  static StoredChatFile fromJson(const nlohmann::json& map);
  // The stored file a chat text stands for; nothing for any other text, never an error.
  static std::optional<StoredChatFile> parse(std::string_view text);

  // An image, a video or a sound, which the card can preview.
  bool media() const;
  bool expired(DateTime now) const;
  // "3 saat kaldı", "12 dakika kaldı", or why it is gone.
  std::string remaining(DateTime now) const;
  // Whole minutes until the end of storage (negative once past).
  std::int64_t minutesLeft(DateTime now) const;

  bool operator==(const StoredChatFile&) const = default;
};

// Whether `id` is a stored file's id: exactly 36 characters of 0-9, a-f and "-".
bool isStoredFileId(std::string_view id);
// The stored file's name for a chat text that holds one, else the text itself (reply previews,
// message notices).
std::string chatContentPreview(std::string_view text);
// The content type an upload declares, by the name's ending; "application/octet-stream" for
// anything unknown.
std::string mimeForFileName(std::string_view name);

}  // namespace quatrima
