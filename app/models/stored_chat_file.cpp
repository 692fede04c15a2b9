/*
 * Recognises chat texts that stand for a stored file and answers questions about that file: its
 * kind, its expiry and the wording shown for it. parse checks the prefix, parses the JSON after it
 * and passes the object to fromJson, whose exceptions it turns into an empty result.
 * chatContentPreview relies on that to fall back to the plain text. Apart from this path,
 * mimeForFileName picks a content type from a file name.
 */
#include "app/models/stored_chat_file.h"

#include <array>
#include <utility>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"

namespace quatrima {
namespace {

// Returns a reference into the map, so the map must outlive its use.
const std::string& requiredText(const nlohmann::json& map, const char* key) {
  const auto found = map.find(key);
  if (found == map.end() || !found->is_string()) throw JsonTypeError(std::string("stored file without a text ") + key);
  return found->get_ref<const std::string&>();
}

}  // namespace

StoredChatFile StoredChatFile::fromJson(const nlohmann::json& map) {
  if (!map.is_object()) throw JsonTypeError("stored file is not an object");
  StoredChatFile file;
  file.id = requiredText(map, "id");
  file.name = requiredText(map, "name");
  file.mime = requiredText(map, "mime");
  const auto size = map.find("size");
  if (size == map.end() || !size->is_number()) throw JsonTypeError("stored file without a numeric size");
  // A number that cannot be converted becomes 0, which parse then rejects as too small.
  file.size = json_read::truncatedWhole(*size).value_or(0);
  const std::optional<DateTime> expires = parseIso8601(requiredText(map, "expiresAt"));
  if (!expires) throw JsonTypeError("stored file with an unreadable expiry");
  file.expiresAt = *expires;
  const auto state = map.find("state");
  // The state is optional: missing or null keeps the default "ready", but any other non-text value
  // is an error.
  if (state != map.end() && !state->is_null()) {
    if (!state->is_string()) throw JsonTypeError("stored file state is not a text");
    file.state = state->get<std::string>();
  }
  return file;
}

std::optional<StoredChatFile> StoredChatFile::parse(std::string_view text) {
  // Ordinary messages leave here, before any JSON is parsed.
  if (!text.starts_with(kStoredChatFilePrefix)) return std::nullopt;
  const std::optional<nlohmann::json> value = json_read::parseDepthLimited(text.substr(kStoredChatFilePrefix.size()));
  if (!value || !value->is_object()) return std::nullopt;
  try {
    StoredChatFile file = fromJson(*value);
    // fromJson checks types only. The id's form and the size range are enforced here, so a value
    // taken straight from fromJson may break both.
    if (!isStoredFileId(file.id) || file.size < 1 || file.size > kMaxStoredFileBytes) return std::nullopt;
    return file;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool StoredChatFile::media() const {
  return mime.starts_with("image/") || mime.starts_with("video/") || mime.starts_with("audio/");
}

// Any state but "ready" counts as expired whatever the date, and so does the exact instant of
// expiresAt.
bool StoredChatFile::expired(DateTime now) const { return state != "ready" || !(expiresAt > now); }

std::int64_t StoredChatFile::minutesLeft(DateTime now) const {
  // duration_cast drops the fraction toward zero: 90 seconds give 1, 30 seconds give 0.
  return std::chrono::duration_cast<std::chrono::minutes>(expiresAt - now).count();
}

std::string StoredChatFile::remaining(DateTime now) const {
  // Must precede the next test, which would also catch "evicted" and give the wrong reason.
  if (state == "evicted") return "Sunucu alanı gerektiği için kaldırıldı";
  if (state != "ready" || expiresAt < now) return "Dosyanın saklama süresi doldu";
  const std::int64_t minutes = minutesLeft(now);
  // Hours round up: 60 minutes show 1, 61 show 2. Below an hour one is added, so the last minute
  // reads 1 and not 0.
  if (minutes >= 60) return std::to_string((minutes + 59) / 60) + " saat kaldı";
  return std::to_string(minutes + 1) + " dakika kaldı";
}

bool isStoredFileId(std::string_view id) {
  if (id.size() != 36) return false;
  // Capital letters fail, and the positions of the dashes are not checked.
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

std::string chatContentPreview(std::string_view text) {
  if (std::optional<StoredChatFile> file = StoredChatFile::parse(text)) return file->name;
  return std::string(text);
}

std::string mimeForFileName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"png", "image/png"},   {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
      {"webp", "image/webp"}, {"pdf", "application/pdf"},  {"zip", "application/zip"}, {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},   {"ogg", "audio/ogg"},        {"opus", "audio/ogg"},      {"m4a", "audio/mp4"},
      {"flac", "audio/flac"}, {"mp4", "video/mp4"},        {"m4v", "video/mp4"},       {"webm", "video/webm"},
      {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"}, {"txt", "text/plain"},
  }};
  const std::string lower = asciiLower(name);
  const std::size_t dot = lower.rfind('.');
  // The view points into lower, which must live until the loop ends. Without a dot the whole name
  // is the ending, so "png" alone matches.
  const std::string_view ending = dot == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(dot + 1);
  for (const auto& [key, type] : kTypes) {
    if (key == ending) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace quatrima
