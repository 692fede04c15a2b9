#include "app/services/diagnostics/redaction.h"

#include <array>
#include <string>

#include "app/models/ascii_case.h"

namespace quatrima::diagnostics {
namespace {

constexpr std::array<std::string_view, 8> kSensitiveParts = {
    "password", "parola", "token", "secret", "session", "authorization", "messagecontent", "messagebody"};

nlohmann::json redactValue(const nlohmann::json& value, std::string_view key) {
  if (isSensitiveKey(key)) return kRedacted;
  if (value.is_object()) {
    nlohmann::json copy = nlohmann::json::object();
    for (const auto& [childKey, childValue] : value.items()) copy[childKey] = redactValue(childValue, childKey);
    return copy;
  }
  if (value.is_array()) {
    nlohmann::json copy = nlohmann::json::array();
    for (const auto& element : value) copy.push_back(redactValue(element, key));
    return copy;
  }
  return value;
}

}  // namespace

bool isSensitiveKey(std::string_view key) {
  const std::string lower = asciiLower(key);
  for (std::string_view part : kSensitiveParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

nlohmann::json redactDetails(const nlohmann::json& details) {
  if (details.is_null()) return nlohmann::json::object();
  if (!details.is_object()) return redactDetails(nlohmann::json{{"value", details}});
  return redactValue(details, "");
}

}  // namespace quatrima::diagnostics
