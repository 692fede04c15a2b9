// Keeps secrets out of the diagnostics log: values under sensitive keys are replaced before an
// event is stored, written or packaged.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quatrima::diagnostics {

inline constexpr const char* kRedacted = "[REDACTED]";

// True when the key, lower-cased (ASCII only, whatever the locale), contains one of "password",
// "parola", "token", "secret", "session", "authorization", "messagecontent", "messagebody".
bool isSensitiveKey(std::string_view key);

// A copy of `details` in which every value under a sensitive key, at any depth of nested
// objects and arrays, is "[REDACTED]". Array elements are judged by the key that holds the
// array. A null input gives an empty object; a value that is not an object is kept under
// "value".
nlohmann::json redactDetails(const nlohmann::json& details);

}  // namespace quatrima::diagnostics
