/*
 * Turns the notice's text into a flat list of blocks in a single pass. Line ends are normalised
 * first, then a Reader takes one line at a time and tests it for a heading, a list item, a blank
 * line, an item's continuation and plain text, in that order. Paragraph lines and items gather
 * until a different kind of line closes them. Bold runs are cut at that point, on the joined text,
 * so a run may cross a line break. The reader must be finished last, since that flushes whatever
 * is still open.
 */
#include "app/services/privacy_notice/privacy_notice_text.h"

#include <optional>

namespace quatrima {
namespace {

// The white space of the format's patterns (the ASCII class "\s").
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimEnd(std::string_view text) {
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trimEnd(text);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

// The text after a marker that must be followed by at least one white space, or nothing.
std::optional<std::string_view> afterMarker(std::string_view line, std::size_t markerLength) {
  // Line ends are trimmed before this is asked, so "# " arrives as "#" and is refused like "#x";
  // both become ordinary text.
  if (line.size() <= markerLength || !isSpace(line[markerLength])) return std::nullopt;
  std::string_view rest = line.substr(markerLength);
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  return rest;
}

struct HeadingLine {
  int level;
  std::string_view text;
};

std::optional<HeadingLine> headingOf(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // Four or more hashes are no heading: "#### a" falls through to ordinary text.
  if (hashes == 0 || hashes > 3) return std::nullopt;
  const auto text = afterMarker(line, hashes);
  if (!text) return std::nullopt;
  return HeadingLine{static_cast<int>(hashes), *text};
}

std::optional<std::string_view> listItemOf(std::string_view line) {
  if (line.empty() || line.front() != '-') return std::nullopt;
  return afterMarker(line, 1);
}

class Reader {
 public:
  void line(std::string_view raw) {
    const std::string_view line = trimEnd(raw);
    if (const auto heading = headingOf(line)) {
      closeParagraph();
      closeList();
      NoticeBlock block;
      block.kind = NoticeBlock::Kind::Heading;
      block.level = heading->level;
      block.heading = std::string(heading->text);
      blocks_.push_back(std::move(block));
      return;
    }
    // The list stays open here, so items on consecutive lines end up in one block.
    if (const auto item = listItemOf(line)) {
      closeParagraph();
      list_.emplace_back(*item);
      return;
    }
    const std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
      closeParagraph();
      closeList();
      return;
    }
    // The blank test above guarantees a first character. Only a space counts as indentation, and
    // an indented "  - b" is a continuation too: its text "- b" is added to the last item.
    if (!list_.empty() && line.front() == ' ') {
      list_.back() += " ";
      list_.back() += trimmed;
      return;
    }
    closeList();
    paragraph_.emplace_back(trimmed);
  }

  std::vector<NoticeBlock> finish() {
    closeParagraph();
    closeList();
    return std::move(blocks_);
  }

 private:
  // At most one of paragraph_ and list_ holds anything, because an item closes the paragraph and
  // plain text closes the list. That keeps the blocks in source order.
  void closeParagraph() {
    if (paragraph_.empty()) return;
    std::string joined;
    for (const auto& text : paragraph_) {
      if (!joined.empty()) joined += " ";
      joined += text;
    }
    paragraph_.clear();
    NoticeBlock block;
    block.kind = NoticeBlock::Kind::Paragraph;
    block.spans = noticeSpans(joined);
    blocks_.push_back(std::move(block));
  }

  void closeList() {
    if (list_.empty()) return;
    NoticeBlock block;
    block.kind = NoticeBlock::Kind::List;
    for (const auto& item : list_) block.items.push_back(noticeSpans(item));
    list_.clear();
    blocks_.push_back(std::move(block));
  }

  std::vector<NoticeBlock> blocks_;
  std::vector<std::string> paragraph_;
  std::vector<std::string> list_;
};

}  // namespace

std::vector<NoticeSpan> noticeSpans(std::string_view text) {
  std::vector<NoticeSpan> spans;
  std::string plain;
  std::size_t at = 0;
  while (at < text.size()) {
    // "**", then one or more characters other than "*", then "**".
    if (text.compare(at, 2, "**") == 0) {
      const std::size_t inner = at + 2;
      std::size_t end = inner;
      while (end < text.size() && text[end] != '*') ++end;
      // An empty run fails this test and its asterisk is kept as text. In "***a**" the first
      // position finds no inner text, so "*" goes to plain; the next position matches and gives a
      // bold "a".
      if (end > inner && text.compare(end, 2, "**") == 0) {
        if (!plain.empty()) spans.push_back({std::move(plain), false});
        // A moved-from string has no promised content, so it is emptied before it gathers the next
        // run.
        plain.clear();
        spans.push_back({std::string(text.substr(inner, end - inner)), true});
        at = end + 2;
        continue;
      }
    }
    plain += text[at];
    ++at;
  }
  if (!plain.empty()) spans.push_back({std::move(plain), false});
  return spans;
}

std::vector<NoticeBlock> parsePrivacyNoticeText(std::string_view text) {
  Reader reader;
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A carriage return without a line feed after it is kept, and counts as white space rather
    // than as a line end.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normalised += text[i];
  }
  std::string_view rest = normalised;
  while (true) {
    const std::size_t end = rest.find('\n');
    // Without a further line feed, end is npos and substr takes all that is left. Text ending in a
    // line feed yields one last empty line, which just closes the open block.
    reader.line(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return reader.finish();
}

}  // namespace quatrima
