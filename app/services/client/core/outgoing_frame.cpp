/*
 * Builds the text of an outgoing message in two ways that share one ordered copy of it. The plain
 * way dumps that copy. The other puts a null under the list's key to reserve its place, writes
 * each member separately and splices the finished items in where the null stood. Exceptions on
 * either way are caught and become an empty result.
 */
#include "app/services/client/core/outgoing_frame.h"

namespace quatrima {
namespace {

// Goes through text to change the object type; nlohmann::json holds its keys sorted, so the copy
// has them sorted too. dump() throws on invalid UTF-8, which the callers catch.
nlohmann::ordered_json orderedCopy(const nlohmann::json& value) { return nlohmann::ordered_json::parse(value.dump()); }
nlohmann::ordered_json orderedCopy(const nlohmann::ordered_json& value) { return value; }

// The frame as an ordered object: "type", the message's keys (and `placeholderKey`, holding
// null, after them), then "capabilities". Throws what copying the message throws.
template <class Json>
std::optional<nlohmann::ordered_json> orderedFrame(const Json& message, const EnvelopeRules& rules,
                                                   const std::string* placeholderKey = nullptr) {
  if (!message.is_object()) return std::nullopt;
  const auto type = message.find("type");
  // A missing type, or one that is not a string, counts as having no capabilities of its own.
  const bool keepCapabilities = type != message.end() && type->is_string() &&
                                rules.keepsCapabilitiesOf(type->template get<std::string>());
  nlohmann::ordered_json frame;
  // An ordered object writes keys in the order they were first assigned. So {"a":1,"type":"x"}
  // becomes "type", "a", then "capabilities".
  if (type != message.end()) frame["type"] = orderedCopy(*type);
  for (const auto& [key, value] : message.items()) {
    if (key == "type" || (key == "capabilities" && !keepCapabilities)) continue;
    frame[key] = orderedCopy(value);
  }
  if (placeholderKey != nullptr) frame[*placeholderKey] = nullptr;
  if (!keepCapabilities) {
    const auto given = message.find("capabilities");
    // Fields of a given object survive; any other value, such as a string or null, is replaced by
    // an empty object first.
    nlohmann::ordered_json capabilities =
        given != message.end() && given->is_object() ? orderedCopy(*given) : nlohmann::ordered_json::object();
    capabilities["screenSubscriptionReceiver"] = true;
    frame["capabilities"] = std::move(capabilities);
  }
  return frame;
}

template <class Json>
std::optional<std::string> buildFrameText(const Json& message, const EnvelopeRules& rules) {
  try {
    const std::optional<nlohmann::ordered_json> frame = orderedFrame(message, rules);
    if (!frame) return std::nullopt;
    return frame->dump();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> frameText(const nlohmann::json& message, const EnvelopeRules& rules) {
  return buildFrameText(message, rules);
}

std::optional<std::string> frameText(const nlohmann::ordered_json& message, const EnvelopeRules& rules) {
  return buildFrameText(message, rules);
}

std::optional<std::string> frameText(const nlohmann::ordered_json& message, const WrittenJsonList& written,
                                     const EnvelopeRules& rules) {
  try {
    // Without this check the placeholder would overwrite the message's own value under that key.
    if (message.is_object() && message.contains(written.key)) return std::nullopt;
    const std::optional<nlohmann::ordered_json> frame = orderedFrame(message, rules, &written.key);
    if (!frame) return std::nullopt;
    // Each member as dump writes it in an object ("key":value), the list's without its value.
    std::vector<std::string> members;
    std::size_t listAt = 0;
    for (const auto& [key, value] : frame->items()) {
      if (key == written.key) listAt = members.size();
      // Dumping the key as a JSON string gives it quotes and escapes. The list's member ends at
      // its colon, ready for the array.
      members.push_back(nlohmann::ordered_json(key).dump() + ':' + (key == written.key ? std::string() : value.dump()));
    }
    // One buffer of the final size, so the text is never moved while it grows.
    std::size_t size = 2 + members.size() + 2 + written.items.size();
    // The sum counts two braces, two brackets and one comma per member and per item, slightly more
    // than needed: 3 members and 2 items reserve 9 bytes of punctuation and use 7.
    for (const std::string& member : members) size += member.size();
    for (const std::string& item : written.items) size += item.size();
    std::string text;
    text.reserve(size);
    text += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) text += ',';
      text += members[i];
      // Only the list's member goes on to the array. Items "1" and "2" give [1,2], and no items
      // give [].
      if (i != listAt) continue;
      text += '[';
      for (std::size_t item = 0; item < written.items.size(); ++item) {
        if (item > 0) text += ',';
        text += written.items[item];
      }
      text += ']';
    }
    text += '}';
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quatrima
