/*
 * Converts queued messages between their in-memory form and the stored JSON, and makes the two
 * kinds of name they need: the preference key of an account's queue and the id of a message. The
 * payload stays a JSON object, and the accessors read its fields on demand, so there is no second
 * copy to keep in step. readStoredOutbox() treats stored data as unreliable and drops entries the
 * sender could not use, while toStored() writes the fields it reads back.
 */
#include "app/services/client/outbox/outbox_item.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <glib.h>
#include <openssl/rand.h>

#include "app/models/json_read.h"
#include "app/models/text_units.h"

namespace quatrima {

std::string OutboxItem::clientMessageId() const { return json_read::readText(payload, {"clientMessageId"}); }
std::string OutboxItem::type() const { return json_read::readText(payload, {"type"}); }
bool OutboxItem::isRoomMessage() const { return type() == "sendMessage"; }
std::string OutboxItem::roomId() const { return json_read::readText(payload, {"roomId"}); }
std::string OutboxItem::content() const { return json_read::readText(payload, {"content"}); }

std::int64_t OutboxItem::queuedAtMs() const {
  const nlohmann::json* value = json_read::firstPresent(payload, {"queuedAt"});
  // The 0 makes an item without a usable time look far older than kOutboxMaxAge, so a pass gives
  // it up instead of sending it.
  if (value == nullptr) return 0;
  return json_read::truncatedWhole(*value).value_or(0);
}

nlohmann::json OutboxItem::toStored() const {
  // nextAttemptAt is left out as well: a steady clock's value means nothing after a restart, so
  // loaded items are due at once.
  return {{"payload", payload}, {"failed", failed}, {"error", error}, {"attempts", attempts}};
}

// The result must stay the same for the same server and user, or a queue stored earlier is no
// longer found. For example "a" and "b" give "a|b", whose encoded part is "YXxi".
std::string outboxScopeKey(std::string_view serverUrl, std::string_view userId) {
  const std::string scope = std::string(serverUrl) + "|" + std::string(userId);
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(scope.data()), scope.size());
  std::string text(encoded);
  // GLib allocated the buffer, so it is released with g_free once the text is copied.
  g_free(encoded);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return "quatrima_outbox_v1_" + text;
}

std::vector<OutboxItem> readStoredOutbox(const nlohmann::json& stored) {
  std::vector<OutboxItem> items;
  if (!stored.is_array()) return items;
  // Skipped elements use up places too: with three unusable ones among the first 100, at most 97
  // items load, and element 101 is not looked at.
  const std::size_t considered = std::min(stored.size(), kOutboxCapacity);
  for (std::size_t index = 0; index < considered; ++index) {
    const nlohmann::json& element = stored[index];
    if (!element.is_object()) continue;
    const auto payload = element.find("payload");
    if (payload == element.end() || !payload->is_object()) continue;
    const auto id = payload->find("clientMessageId");
    const auto content = payload->find("content");
    const auto type = payload->find("type");
    if (id == payload->end() || !id->is_string()) continue;
    if (content == payload->end() || !content->is_string()) continue;
    // A character outside the basic plane, such as most emoji, counts as two units: 1000 of them
    // just fit, 1001 make 2002 and the entry is dropped.
    if (utf16Length(content->get_ref<const std::string&>()) > kMaxChatMessageUnits) continue;
    if (type == payload->end() || !type->is_string()) continue;
    if (*type != "sendMessage" && *type != "sendFriendMessage") continue;
    OutboxItem item;
    item.payload = *payload;
    item.failed = json_read::readTrueOnly(element, {"failed"});
    const auto error = element.find("error");
    if (error != element.end() && error->is_string()) item.error = error->get<std::string>();
    const auto attempts = element.find("attempts");
    // A count that is missing, a text or a fraction such as 2.5 leaves attempts at 0; the range in
    // the next call fits an int, so the cast loses nothing.
    if (attempts != element.end() && attempts->is_number_integer()) {
      item.attempts = static_cast<int>(json_read::readWholeWithin(element, {"attempts"}, 0, 1'000'000));
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::string newClientMessageId() {
  std::array<unsigned char, 16> bytes{};
  // RAND_bytes reports success with 1 only; on anything else the bytes must not be used, as ids
  // could then repeat.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("Güvenli rastgele sayı üretilemedi.");
  }
  // The mask keeps the low four random bits and sets the high four: 0xFF becomes 0x4F. In byte 8
  // six random bits stay, so 0xFF becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text;
  text.reserve(36);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // dashes, the 36 reserved above.
    if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
    text.push_back(kHex[bytes[index] >> 4]);
    text.push_back(kHex[bytes[index] & 0x0F]);
  }
  return text;
}

}  // namespace quatrima
