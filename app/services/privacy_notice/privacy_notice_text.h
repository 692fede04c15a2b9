// The line-based format the privacy notice is written in, read into the blocks the page draws:
// headings ("#" to "###" and white space), paragraphs (consecutive lines joined by a space),
// lists ("-" and white space; an indented line continues the last item), and bold runs
// ("**text**" without an asterisk inside) in paragraphs and items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quatrima {

struct NoticeSpan {
  std::string text;
  bool bold = false;

  bool operator==(const NoticeSpan&) const = default;
};

struct NoticeBlock {
  enum class Kind { Heading, Paragraph, List };
  Kind kind = Kind::Paragraph;
  // Headings: 1 for "#", 2 or 3 for "##" and "###"; the text is shown as written.
  int level = 0;
  std::string heading;
  // Paragraphs.
  std::vector<NoticeSpan> spans;
  // Lists: one run of spans per item.
  std::vector<std::vector<NoticeSpan>> items;
};

std::vector<NoticeBlock> parsePrivacyNoticeText(std::string_view text);

// `text` cut into plain and bold runs; unmatched asterisks stay plain text.
std::vector<NoticeSpan> noticeSpans(std::string_view text);

}  // namespace quatrima
