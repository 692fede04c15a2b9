#include "app/models/repeated_list.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

#include <simdjson.h>

namespace quatrima::json_read {
namespace {

// Frames above this size are read by the reference parser (see json_read.cpp), and kept by no one.
constexpr std::size_t kLargestKept = 1024 * 1024;

constexpr std::size_t kBlock = 64;

// The largest text whose scanning buffers are kept for the next.
constexpr std::size_t kScannerKeeps = 16 * 1024;

std::size_t commonPrefix(const char* a, const char* b, std::size_t limit) {
  std::size_t at = 0;
  while (at + kBlock <= limit && std::memcmp(a + at, b + at, kBlock) == 0) at += kBlock;
  while (at < limit && a[at] == b[at]) ++at;
  return at;
}

// The bytes `aEnd` and `bEnd` are both preceded by, up to `limit`.
std::size_t commonSuffix(const char* aEnd, const char* bEnd, std::size_t limit) {
  std::size_t at = 0;
  while (at + kBlock <= limit && std::memcmp(aEnd - at - kBlock, bEnd - at - kBlock, kBlock) == 0) at += kBlock;
  while (at < limit && aEnd[-1 - static_cast<std::ptrdiff_t>(at)] == bEnd[-1 - static_cast<std::ptrdiff_t>(at)]) ++at;
  return at;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void assignPadded(std::string& into, std::string_view text) {
  into.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  into.assign(text);
}

}  // namespace

struct RepeatedList::Scanner {
  simdjson::ondemand::parser parser;
};

RepeatedList::RepeatedList(std::string listKey)
    : listKey_(std::move(listKey)), scanner_(std::make_unique<Scanner>()) {}

RepeatedList::~RepeatedList() = default;

std::string_view RepeatedList::element(std::size_t position) const {
  if (!kept_ || position >= spans_.size()) return {};
  return std::string_view(text_).substr(spans_[position].begin, spans_[position].end - spans_[position].begin);
}

bool RepeatedList::findSpans(const std::string& text, bool bare, std::size_t base, std::vector<Span>& spans) {
  spans.clear();
  simdjson::ondemand::document document;
  if (scanner_->parser.iterate(text.data(), text.size(), text.capacity()).get(document) != simdjson::SUCCESS) {
    return false;
  }
  const auto spanOf = [&](simdjson::ondemand::array list) {
    for (auto item : list) {
      simdjson::ondemand::object object;
      std::string_view raw;
      if (item.get_object().get(object) != simdjson::SUCCESS || object.raw_json().get(raw) != simdjson::SUCCESS) {
        return false;
      }
      // The scanner's text runs on to the next token; the element ends with its brace.
      while (!raw.empty() && isJsonSpace(raw.back())) raw.remove_suffix(1);
      const auto begin = static_cast<std::size_t>(raw.data() - text.data());
      spans.push_back({begin - base, begin + raw.size() - base});
    }
    return true;
  };
  if (bare) {
    simdjson::ondemand::array list;
    return document.get_array().get(list) == simdjson::SUCCESS && spanOf(list);
  }
  simdjson::ondemand::object root;
  if (document.get_object().get(root) != simdjson::SUCCESS) return false;
  int found = 0;
  for (auto field : root) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    if (key != listKey_) continue;
    // A repeated key would leave unclear which list the readers see.
    simdjson::ondemand::array list;
    if (++found > 1 || field.value().get_array().get(list) != simdjson::SUCCESS || !spanOf(list)) return false;
  }
  return found == 1;
}

void RepeatedList::keep(std::string_view text) {
  kept_ = false;
  if (text.size() > kLargestKept) return;
  assignPadded(text_, text);
  const bool found = findSpans(text_, false, 0, spans_);
  // The scanner's buffers grow with the text: a whole frame is scanned only now and then, while
  // the changed elements of every repeat are a few hundred bytes.
  if (text.size() > kScannerKeeps) scanner_ = std::make_unique<Scanner>();
  if (!found || spans_.empty()) return;
  ++serial_;
  kept_ = true;
}

std::pair<std::size_t, std::size_t> RepeatedList::elementsAround(std::size_t changeBegin, std::size_t changeEnd) const {
  // The last element starting at or before the change, and the first ending at or after it.
  const auto first = std::upper_bound(spans_.begin(), spans_.end(), changeBegin,
                                      [](std::size_t at, const Span& span) { return at < span.begin; }) - 1;
  const auto last = std::lower_bound(spans_.begin(), spans_.end(), changeEnd,
                                     [](const Span& span, std::size_t at) { return span.end < at; });
  return {static_cast<std::size_t>(first - spans_.begin()),
          static_cast<std::size_t>(std::max(first, last) - spans_.begin())};
}

bool RepeatedList::readElements(std::string_view elements, std::size_t at, std::size_t maxDepth) {
  // They must be one or more whole values of a list, for the frame to stay that list with them
  // in place of the kept ones (they could close it and open another).
  middle_.reserve(elements.size() + 2 + simdjson::SIMDJSON_PADDING);
  middle_.assign("[");
  middle_.append(elements);
  middle_ += ']';
  {
    ParsedJson check;
    if (!check.read(middle_, nullptr, maxDepth) || !check.root().isList() || check.root().size() == 0) return false;
  }
  if (!findSpans(middle_, true, 1, newSpans_)) return false;
  for (Span& span : newSpans_) {
    span.begin += at;
    span.end += at;
  }
  return true;
}

std::optional<ListRepeat> RepeatedList::readRepeat(std::string_view text, ParsedJson& into, std::size_t maxDepth) {
  if (!kept_ || text.size() > kLargestKept) return std::nullopt;
  const std::size_t oldSize = text_.size();
  const std::size_t newSize = text.size();
  const std::size_t listBegin = spans_.front().begin;
  const std::size_t listEnd = spans_.back().end;
  const std::size_t prefix = commonPrefix(text_.data(), text.data(), std::min(oldSize, newSize));
  // Another message altogether parts from the kept frame within a few bytes.
  if (prefix < listBegin) return std::nullopt;

  ListRepeat repeat{spans_.size(), 0, spans_.size(), serial_};
  const std::size_t delta = newSize - oldSize;  // modulo: adding it moves an old place past the change
  std::size_t first = 0, last = 0;  // the kept frame's elements the change lies within
  std::string_view changed;  // the new text in their place
  // The same frame again keeps every element and reads none.
  if (prefix != oldSize || oldSize != newSize) {
    const std::size_t suffix = commonSuffix(text_.data() + oldSize, text.data() + newSize,
                                            std::min(oldSize, newSize) - prefix);
    // The kept frame differs in [prefix, changedEnd); the bytes before and after are the new one's.
    const std::size_t changedEnd = oldSize - suffix;
    if (changedEnd > listEnd) return std::nullopt;
    std::tie(first, last) = elementsAround(prefix, changedEnd);
    const std::size_t begin = spans_[first].begin;
    changed = text.substr(begin, spans_[last].end + delta - begin);
    if (!readElements(changed, begin, maxDepth)) return std::nullopt;
    repeat.keptBefore = first;
    repeat.keptAfter = spans_.size() - 1 - last;
  }
  // The frame with the list holding only the new elements: its other fields are the new frame's.
  reduced_.assign(text.substr(0, listBegin));
  reduced_.append(changed);
  reduced_.append(text.substr(listEnd + delta));
  if (!into.read(reduced_, nullptr, maxDepth) || !into.root().isObject()) return std::nullopt;

  if (repeat.keptBefore < spans_.size()) {
    std::vector<Span> spans(spans_.begin(), spans_.begin() + static_cast<std::ptrdiff_t>(first));
    spans.insert(spans.end(), newSpans_.begin(), newSpans_.end());
    for (std::size_t at = last + 1; at < spans_.size(); ++at) spans.push_back({spans_[at].begin + delta, spans_[at].end + delta});
    spans_.swap(spans);
  }
  assignPadded(text_, text);
  ++serial_;
  return repeat;
}

ListFrame::ListFrame(View root, std::optional<ListRepeat> repeat, const RepeatedList& list)
    : root_(root), repeat_(repeat), list_(list) {}

ListFrame::~ListFrame() = default;

View ListFrame::whole() {
  if (!repeat_) return root_;
  if (!whole_) {
    whole_ = std::make_unique<ParsedJson>();
    whole_->read(list_.text());
  }
  return whole_->root();
}

View ListFrame::element(std::size_t position) {
  if (!element_) element_ = std::make_unique<ParsedJson>();
  element_->read(list_.element(position));
  return element_->root();
}

}  // namespace quatrima::json_read
