// Web addresses in chat texts: where they are, and what a tap on one opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quatrima::ui {

struct TextPiece {
  std::string text;
  bool link = false;

  bool operator==(const TextPiece&) const = default;
};

// The text cut into plain pieces and links. An address starts with "http://", "https://" or
// "www." (any letter case) and runs over ASCII letters, digits and the URL punctuation
// -._~:/?#[]@!$&'()*+,;=%; a trailing run of . , ! ? ; : is not part of the link and follows
// it as plain text. Non-ASCII letters (Turkish ones too) end an address. An empty text gives
// no pieces.
std::vector<TextPiece> linkify(std::string_view text);

// What a tap on `link` opens: "https://" put in front unless it starts with http:// or
// https:// (any case); nothing when the result does not parse as a URI or its scheme is not
// http or https.
std::optional<std::string> linkTarget(std::string_view link);

}  // namespace quatrima::ui
