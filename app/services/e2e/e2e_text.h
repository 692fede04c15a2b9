// Text helpers of the end-to-end layer: lengths and order in UTF-16 code units (the unit every
// client counts in), strict UTF-8 checking, ASCII lower-casing of ids and reading JSON values
// as text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quatrima::e2e {

// Number of UTF-16 code units of a UTF-8 text: characters outside the Basic Multilingual Plane
// count twice. A malformed byte counts as one unit, like the replacement character it becomes.
size_t utf16Length(std::string_view utf8);

// Lexicographic comparison of the UTF-16 code units of two UTF-8 texts (<0, 0, >0). This order
// differs from the code point (and UTF-8 byte) order for characters above U+FFFF.
int compareUtf16(std::string_view a, std::string_view b);

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no truncation.
bool isValidUtf8(std::string_view bytes);

// Splits "a.b.c" into exactly as many parts as `parts` holds; false for any other count.
bool splitDotted(std::string_view text, std::span<std::string_view> parts);

// Ids (channel UUIDs) are lower-cased without the locale, so the Turkish dotless i never enters.
std::string asciiLower(std::string_view text);

// The text form of a JSON value: a string as it is, nothing (null or missing) as "", numbers and
// flags as they are written in JSON, and other values as their compact JSON.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const nlohmann::json& object, const char* key);

}  // namespace quatrima::e2e
