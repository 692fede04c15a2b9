// A JSON value read in place, whichever parser took the text.
//
// Busy server messages (a roster of hundreds of members, a stream of chat messages) are read
// straight from the parser's document: building a nlohmann tree first (a map per object, a text
// per key and value) costs more than parsing. A `View` stands for one value either inside such a
// document or inside a nlohmann value, so the readers of json_read.h serve both alike; a view
// never owns what it points at. The value of a key is the last one the object gives it, as the
// tree reading keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace simdjson::dom {
class parser;
}

namespace quatrima::json_read {

// The deepest nesting of arrays and objects accepted from outside. Real frames and files nest a
// handful of levels; every walk over a parsed value (dump, copy, compare, the readers) recurses
// once per level, and this keeps it a few kilobytes of stack while leaving ample headroom.
inline constexpr std::size_t kMaxJsonDepth = 128;

class View;

// Values an object lends for keys it lacks; the profile cache fills a user's missing profile
// keys this way instead of copying the user's object.
class FillIn {
 public:
  // The value for `key`, or a missing view when there is none.
  virtual View valueOf(std::string_view key) const = 0;

 protected:
  ~FillIn() = default;
};

class View {
 public:
  // Whole numbers that fit 64 signed bits are `integer` whatever their sign, larger ones
  // `bigUnsigned`; `missing` stands for an absent key (and reads like null).
  enum class Type : std::uint8_t { missing, null, boolean, integer, bigUnsigned, real, text, object, list };

  View() = default;
  explicit View(const nlohmann::json& value) noexcept : backing_(Backing::tree) {
    const nlohmann::json* pointer = &value;
    std::memcpy(storage_, &pointer, sizeof pointer);
  }

  Type type() const noexcept {
    if (const nlohmann::json* tree = treeOf()) return typeOfTree(*tree);
    return type_;
  }
  explicit operator bool() const noexcept { return backing_ != Backing::missing; }
  bool isNull() const noexcept { return type() <= Type::null; }
  bool isObject() const noexcept { return type() == Type::object; }
  bool isList() const noexcept { return type() == Type::list; }
  bool isText() const noexcept { return type() == Type::text; }
  bool isBoolean() const noexcept { return type() == Type::boolean; }

  // The scalar of a value of that type; the zero of the kind for any other.
  bool boolean() const noexcept;
  std::int64_t integer() const noexcept;
  std::uint64_t bigUnsigned() const noexcept;
  double real() const noexcept;
  std::string_view text() const noexcept {
    if (const nlohmann::json* tree = treeOf()) {
      return tree->is_string() ? std::string_view(tree->get_ref<const std::string&>()) : std::string_view();
    }
    return documentText();
  }

  // The last value of `key` in an object, then the fill-in's; missing for anything else.
  View operator[](std::string_view key) const noexcept {
    if (const nlohmann::json* tree = treeOf()) {
      if (tree->is_object()) {
        const auto at = tree->find(key);
        if (at != tree->end()) return View(*at);
      }
      return fill_ != nullptr ? fillFor(key) : View();
    }
    return documentField(key);
  }
  // Whether an object has `key` (a null value included), itself or through its fill-in.
  bool has(std::string_view key) const noexcept;
  // The fields of an object or the elements of a list (repeated keys counted each time).
  std::size_t size() const noexcept;

  // Calls `visit(View)` with each element of a list, in order; nothing for anything else.
  template <class Visit>
  void forEachElement(Visit&& visit) const {
    walkElements(&visit, [](void* context, View element) { (*static_cast<Visit*>(context))(element); });
  }
  // Calls `visit(std::string_view key, View value)` with each field of an object as the value
  // holds them (a document in the text's order, repeats included; a nlohmann value sorted);
  // fill-ins are not fields.
  template <class Visit>
  void forEachField(Visit&& visit) const {
    walkFields(&visit, [](void* context, std::string_view key, View value) {
      (*static_cast<Visit*>(context))(key, value);
    });
  }

  // The value as a nlohmann value, with the types the tree reading gives (an integer zero reads
  // as unsigned; a missing value as null). Fill-ins are not copied.
  nlohmann::json tree() const;
  // The nlohmann value the view stands for, when it stands for one; nullptr otherwise.
  const nlohmann::json* treeValue() const noexcept { return treeOf(); }

  // This object with `fill` lending values for the keys it lacks (`fill` must outlive it).
  View withFillIn(const FillIn* fill) const noexcept;
  bool hasFillIn() const noexcept { return fill_ != nullptr; }
  // What the fill-in lends for `key` (a missing view without one); the object's own fields aside.
  View fillInFor(std::string_view key) const noexcept { return fill_ != nullptr ? fillFor(key) : View(); }

 private:
  enum class Backing : std::uint8_t { missing, tree, document };
  friend struct ViewAccess;

  // The nlohmann value of a view that stands for one; the readers' common case, kept inline.
  const nlohmann::json* treeOf() const noexcept {
    if (backing_ != Backing::tree) return nullptr;
    const nlohmann::json* pointer = nullptr;
    std::memcpy(&pointer, storage_, sizeof pointer);
    return pointer;
  }
  static Type typeOfTree(const nlohmann::json& value) noexcept {
    switch (value.type()) {
      case nlohmann::json::value_t::string:
        return Type::text;
      case nlohmann::json::value_t::boolean:
        return Type::boolean;
      case nlohmann::json::value_t::number_integer:
        return Type::integer;
      case nlohmann::json::value_t::number_unsigned:
        return value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX) ? Type::bigUnsigned : Type::integer;
      case nlohmann::json::value_t::number_float:
        return Type::real;
      case nlohmann::json::value_t::object:
        return Type::object;
      case nlohmann::json::value_t::array:
        return Type::list;
      default:
        return Type::null;
    }
  }
  std::string_view documentText() const noexcept;
  View documentField(std::string_view key) const noexcept;
  View fillFor(std::string_view key) const noexcept;

  void walkElements(void* context, void (*visit)(void*, View)) const;
  void walkFields(void* context, void (*visit)(void*, std::string_view, View)) const;

  // A nlohmann pointer, or the parser's element (two words).
  alignas(8) unsigned char storage_[16] = {};
  const FillIn* fill_ = nullptr;
  Backing backing_ = Backing::missing;
  Type type_ = Type::missing;  // a document element's, noted when the view is made; read often
};

// One JSON text read once. Text up to 1 MiB is read into a parser's document, which views point
// into; anything the fast parser does not take (larger text, the rare text only the reference
// parser accepts) is read by the reference parser into a nlohmann value, which the view then
// stands for, so what a reader sees never depends on which parser took the text. Refusals and
// their reasons are those of parseDepthLimited.
class ParsedJson {
 public:
  ParsedJson();
  ~ParsedJson();
  ParsedJson(const ParsedJson&) = delete;
  ParsedJson& operator=(const ParsedJson&) = delete;

  // Reads `text`, which must outlive this; false (with `failure` as parseDepthLimited gives it)
  // when the text is refused.
  bool read(std::string_view text, std::string* failure = nullptr, std::size_t maxDepth = kMaxJsonDepth);

  // The value read (missing before a successful read); valid while this lives.
  View root() const noexcept { return root_; }
  // The nlohmann value of the text with the reference parser's types, built from the document
  // on the first call; nullptr before a successful read.
  const nlohmann::json* tree();

 private:
  void releaseParser();

  std::unique_ptr<simdjson::dom::parser> parser_;
  std::optional<nlohmann::json> tree_;
  std::string_view text_;
  std::size_t maxDepth_ = kMaxJsonDepth;
  View root_;
};

// A value kept in a compact form to tell later whether another value is the same, down to the
// kind of every number and the order and repeats of keys (nlohmann's == takes 1 and 1.0 alike,
// yet their text forms, which the readers use, differ). Values of the two backings compare
// alike only where they also list an object's fields alike.
//
// A value of a parser's document is kept as the parser laid it out (its run of the document's
// tape, positions made relative, and the bytes of its texts), so that comparing it with another
// document's value, what a roster does for each of hundreds of members per presence change, is
// one pass over machine words and one comparison of bytes instead of a walk field by field.
class ValueRecord {
 public:
  ValueRecord() = default;
  explicit ValueRecord(View value);
  bool sameAs(View value) const;

 private:
  // The walking form of any value (see json_view.cpp), made from the laid-out form if need be.
  std::string walkingForm() const;

  static constexpr std::uint32_t kNoText = UINT32_MAX;

  std::string bytes_;
  // In the laid-out form `bytes_` holds the tape words, then a byte per word telling what its
  // position-free form is less than the word, then the texts' bytes; `firstText_` is the place
  // of the first text's word, `lastText_` of the last's.
  std::uint32_t tapeWords_ = 0;
  std::uint32_t firstText_ = kNoText;
  std::uint32_t lastText_ = kNoText;
  bool laidOut_ = false;
};

// Whether two values are the same in the sense of ValueRecord.
bool sameValue(View a, View b);

}  // namespace quatrima::json_read
