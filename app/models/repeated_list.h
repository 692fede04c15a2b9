// A frame the server sends whole again for each change in one list of it: a busy room's roster
// of hundreds comes once per presence change, with one member differing.
//
// The frame before is kept (its text and where each element of the list lies in it). A new frame
// that differs from it only inside whole elements of the list is read as a small frame, the
// frame with those elements alone in its list; the elements before and after them are then
// known to be, byte for byte, those of the frame before. Parsing the whole text and comparing
// each element again would cost most of an update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/models/json_view.h"

namespace quatrima::json_read {

// How a frame read as a repeat stands to the frame before.
struct ListRepeat {
  std::size_t keptBefore = 0;    // the list starts with this many elements of the frame before
  std::size_t keptAfter = 0;     // and ends with this many, the last ones of the frame before
  std::size_t listedBefore = 0;  // elements in the frame before's list
  std::uint64_t of = 0;          // the serial of the frame before

  // Where the frame before listed the element at `position` of the new list, for a kept one.
  std::size_t positionBefore(std::size_t position, std::size_t listed) const {
    return position < keptBefore ? position : position + listedBefore - listed;
  }
};

class RepeatedList {
 public:
  // The list is the value of `listKey` in the frame's object.
  explicit RepeatedList(std::string listKey);
  ~RepeatedList();
  RepeatedList(const RepeatedList&) = delete;
  RepeatedList& operator=(const RepeatedList&) = delete;

  // Reads `text` as a repeat of the kept frame: on success `into` holds the frame with only the
  // elements that differ in its list, and `text` is kept in place of the frame before. Nothing,
  // with nothing kept changed, when the text differs elsewhere or is no such frame (the caller
  // then reads it whole). `into` reads a text kept here, valid until the next call.
  std::optional<ListRepeat> readRepeat(std::string_view text, ParsedJson& into,
                                       std::size_t maxDepth = kMaxJsonDepth);
  // Keeps `text`, a frame read whole and found valid, for the next. A text whose list is missing,
  // repeated, empty or holds anything but objects is not kept, nor is one too large to read
  // quickly: the next frame is then read whole too.
  void keep(std::string_view text);

  // Counts the frames kept; 0 while none is.
  std::uint64_t serial() const { return kept_ ? serial_ : 0; }
  // The kept frame's text, and the text of the element at `position` of its list.
  std::string_view text() const { return kept_ ? std::string_view(text_) : std::string_view(); }
  std::string_view element(std::size_t position) const;
  std::size_t listed() const { return kept_ ? spans_.size() : 0; }

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Scanner;
  // The span of each element of the list in the padded `text` (of a frame whose root is an
  // object, or with `bare` a text that is the list itself), offsets counted from `base`.
  bool findSpans(const std::string& text, bool bare, std::size_t base, std::vector<Span>& spans);
  // The first and last kept elements a change of the kept text's bytes [changeBegin, changeEnd)
  // lies within (the change lies inside the list).
  std::pair<std::size_t, std::size_t> elementsAround(std::size_t changeBegin, std::size_t changeEnd) const;
  // Reads `elements`, the new text in place of kept ones starting at `at`, into `newSpans_`.
  bool readElements(std::string_view elements, std::size_t at, std::size_t maxDepth);

  std::string listKey_;
  std::unique_ptr<Scanner> scanner_;
  std::string text_;  // kept with the padding the scanner reads past the end
  std::vector<Span> spans_;
  std::string middle_;   // the elements that differ, as a list of their own
  std::vector<Span> newSpans_;  // where they lie in the new text
  std::string reduced_;  // the frame with only those elements in its list
  std::uint64_t serial_ = 0;
  bool kept_ = false;
};

// The frame a handler of such a list gets: read whole, or as a repeat of the one before.
class ListFrame {
 public:
  ListFrame(View root, std::optional<ListRepeat> repeat, const RepeatedList& list);
  ~ListFrame();
  ListFrame(const ListFrame&) = delete;
  ListFrame& operator=(const ListFrame&) = delete;

  // The frame as read: in a repeat its list holds only the elements that differ.
  View root() const { return root_; }
  const std::optional<ListRepeat>& repeat() const { return repeat_; }
  // This frame's serial (see RepeatedList::serial), 0 when it was not kept.
  std::uint64_t serial() const { return list_.serial(); }
  // The elements of the whole list.
  std::size_t listed() const { return list_.listed(); }
  // The whole frame, read on the first call in a repeat.
  View whole();
  // The element at `position` of the whole list, read on its own; valid until the next call.
  View element(std::size_t position);

 private:
  View root_;
  std::optional<ListRepeat> repeat_;
  const RepeatedList& list_;
  std::unique_ptr<ParsedJson> whole_;
  std::unique_ptr<ParsedJson> element_;
};

}  // namespace quatrima::json_read
