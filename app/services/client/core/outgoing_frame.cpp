#include "app/services/client/core/outgoing_frame.h"

namespace quatrima {
namespace {

nlohmann::ordered_json orderedCopy(const nlohmann::json& value) { return nlohmann::ordered_json::parse(value.dump()); }
nlohmann::ordered_json orderedCopy(const nlohmann::ordered_json& value) { return value; }

template <class Json>
std::optional<std::string> buildFrameText(const Json& message, const EnvelopeRules& rules) {
  try {
    if (!message.is_object()) return std::nullopt;
    const auto type = message.find("type");
    const bool keepCapabilities = type != message.end() && type->is_string() &&
                                  rules.keepsCapabilitiesOf(type->template get<std::string>());
    nlohmann::ordered_json frame;
    if (type != message.end()) frame["type"] = orderedCopy(*type);
    for (const auto& [key, value] : message.items()) {
      if (key == "type" || (key == "capabilities" && !keepCapabilities)) continue;
      frame[key] = orderedCopy(value);
    }
    if (!keepCapabilities) {
      const auto given = message.find("capabilities");
      nlohmann::ordered_json capabilities =
          given != message.end() && given->is_object() ? orderedCopy(*given) : nlohmann::ordered_json::object();
      capabilities["screenSubscriptionReceiver"] = true;
      frame["capabilities"] = std::move(capabilities);
    }
    return frame.dump();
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

}  // namespace quatrima
