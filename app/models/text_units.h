// Text measured the way the server and the other clients measure it.
//
// Lengths the service limits (names, message texts, notification bodies) are counted in UTF-16
// code units, so a character outside the Basic Multilingual Plane (most emoji) counts two. Our
// texts are UTF-8; these helpers count and cut them in those units without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace quatrima {

// Number of UTF-16 code units of a UTF-8 text. A byte that is not part of a well-formed UTF-8
// sequence counts as one unit (it stands for one replacement character).
std::size_t utf16Length(std::string_view utf8);

// The longest prefix of `utf8` that has at most `maxUnits` UTF-16 code units and ends on a
// character boundary; a character of two units that would straddle the limit is left out.
std::string_view utf16Prefix(std::string_view utf8, std::size_t maxUnits);

// `text` without leading and trailing white space, Unicode white space included (no-break
// space, the ideographic space, the byte-order mark...), as user input and server texts carry.
std::string_view trimWhitespace(std::string_view text);

// Whether `text` is empty or white space only.
bool isBlank(std::string_view text);

}  // namespace quatrima
