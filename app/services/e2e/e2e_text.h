// Text helpers of the end-to-end layer: order in UTF-16 code units (the unit every client counts
// in), strict UTF-8 checking and splitting dotted envelope texts. Lengths in UTF-16 units, ASCII
// lower-casing of ids and the text form of JSON values are the shared model helpers, so that
// keys and texts read here match what the rest of the client reads.
#pragma once

#include <span>
#include <string_view>

namespace quatrima::e2e {

// Lexicographic comparison of the UTF-16 code units of two UTF-8 texts (<0, 0, >0). This order
// differs from the code point (and UTF-8 byte) order for characters above U+FFFF.
int compareUtf16(std::string_view a, std::string_view b);

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no truncation.
bool isValidUtf8(std::string_view bytes);

// Splits "a.b.c" into exactly as many parts as `parts` holds; false for any other count.
bool splitDotted(std::string_view text, std::span<std::string_view> parts);

}  // namespace quatrima::e2e
