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

// Free text with the secrets people and libraries write into messages replaced by "[REDACTED]":
// the value after a secret's name ("password=…", "token: …", "Authorization: Bearer …",
// "\"apiKey\":\"…\"", a TURN "credential"), the "user:pass" before "@" in a URI, and the whole
// query of a URL that carries a ticket. Everything else is kept as written.
std::string redactFreeText(std::string_view text);

// A log file's text made safe to hand out: a whole JSON document (a crash file) keeps its shape;
// otherwise each line becomes one JSON object (an unreadable line is kept, redacted, under
// "unreadableLine"). Values under sensitive keys are redacted and every text goes through
// redactFreeText. `partialFirstLine`: the text is a file's tail, so its first line is cut and
// dropped.
std::string redactLogText(std::string_view text, bool partialFirstLine);

}  // namespace quatrima::diagnostics
