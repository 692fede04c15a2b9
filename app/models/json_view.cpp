#include <bit>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "app/models/json_dom.h"

namespace quatrima::json_read {
namespace {

using Element = simdjson::dom::element;
using ElementType = simdjson::dom::element_type;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

template <class Scalar>
Scalar scalarOf(Element element) noexcept {
  Scalar value{};
  if (element.get(value) != simdjson::SUCCESS) return Scalar{};
  return value;
}

}  // namespace

bool View::boolean() const noexcept {
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) return tree->is_boolean() && tree->get<bool>();
  return ViewAccess::inDocument(*this) && scalarOf<bool>(ViewAccess::element(*this));
}

std::int64_t View::integer() const noexcept {
  if (type() != Type::integer) return 0;
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) {
    return tree->is_number_unsigned() ? static_cast<std::int64_t>(tree->get<std::uint64_t>()) : tree->get<std::int64_t>();
  }
  const Element element = ViewAccess::element(*this);
  if (element.type() == ElementType::UINT64) return static_cast<std::int64_t>(scalarOf<std::uint64_t>(element));
  return scalarOf<std::int64_t>(element);
}

std::uint64_t View::bigUnsigned() const noexcept {
  if (type() != Type::bigUnsigned) return 0;
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) return tree->get<std::uint64_t>();
  return scalarOf<std::uint64_t>(ViewAccess::element(*this));
}

double View::real() const noexcept {
  if (type() != Type::real) return 0;
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) return tree->get<double>();
  return scalarOf<double>(ViewAccess::element(*this));
}

std::string_view View::documentText() const noexcept {
  if (!ViewAccess::inDocument(*this)) return {};
  return scalarOf<std::string_view>(ViewAccess::element(*this));
}

View View::documentField(std::string_view key) const noexcept {
  View found;
  simdjson::dom::object object;
  if (ViewAccess::inDocument(*this) && ViewAccess::element(*this).get(object) == simdjson::SUCCESS) {
    // Every field is looked at: a repeated key gives its last value.
    for (auto field = object.begin(); field != object.end(); ++field) {
      if (field.key_equals(key)) found = ViewAccess::of(field.value());
    }
  }
  if (!found && fill_ != nullptr) return fillFor(key);
  return found;
}

View View::fillFor(std::string_view key) const noexcept { return fill_->valueOf(key); }

bool View::has(std::string_view key) const noexcept { return static_cast<bool>((*this)[key]); }

std::size_t View::size() const noexcept {
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) {
    return tree->is_object() || tree->is_array() ? tree->size() : 0;
  }
  if (!ViewAccess::inDocument(*this)) return 0;
  std::size_t count = 0;
  walkElements(&count, [](void* context, View) { ++*static_cast<std::size_t*>(context); });
  walkFields(&count, [](void* context, std::string_view, View) { ++*static_cast<std::size_t*>(context); });
  return count;
}

void View::walkElements(void* context, void (*visit)(void*, View)) const {
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) {
    if (!tree->is_array()) return;
    for (const nlohmann::json& element : *tree) visit(context, ViewAccess::of(element));
    return;
  }
  if (!ViewAccess::inDocument(*this)) return;
  simdjson::dom::array array;
  if (ViewAccess::element(*this).get(array) != simdjson::SUCCESS) return;
  for (const Element element : array) visit(context, ViewAccess::of(element));
}

void View::walkFields(void* context, void (*visit)(void*, std::string_view, View)) const {
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) {
    if (!tree->is_object()) return;
    for (const auto& [key, value] : tree->items()) visit(context, key, ViewAccess::of(value));
    return;
  }
  if (!ViewAccess::inDocument(*this)) return;
  simdjson::dom::object object;
  if (ViewAccess::element(*this).get(object) != simdjson::SUCCESS) return;
  for (auto field = object.begin(); field != object.end(); ++field) {
    visit(context, field.key(), ViewAccess::of(field.value()));
  }
}

nlohmann::json View::tree() const {
  if (const nlohmann::json* tree = ViewAccess::tree(*this)) return *tree;
  nlohmann::json value;
  if (!ViewAccess::inDocument(*this)) return value;
  // The document was depth-checked when read; with no text to look at, a zero stays unsigned.
  FastBuilder<nlohmann::json> builder({}, std::numeric_limits<std::size_t>::max());
  builder.build(ViewAccess::element(*this), value, 0);
  return value;
}

View View::withFillIn(const FillIn* fill) const noexcept {
  View filled = *this;
  filled.fill_ = fill;
  return filled;
}

namespace {

// The record's layout: a type byte, then for a scalar its value (eight bytes for a number or a
// flag, the length and bytes for a text); for a list its elements and an end byte; for an object
// each field as a field byte, its key (length and bytes) and value, then an end byte. Type bytes,
// the field byte and the end byte all differ, so no two values share a record.
constexpr char kEnd = static_cast<char>(0xFF);
constexpr char kField = static_cast<char>(0xFE);

void appendWord(std::string& bytes, std::uint64_t word) {
  char raw[sizeof word];
  std::memcpy(raw, &word, sizeof word);
  bytes.append(raw, sizeof raw);
}

void appendText(std::string& bytes, std::string_view text) {
  appendWord(bytes, text.size());
  bytes.append(text);
}

std::uint64_t scalarWord(View value, View::Type type) {
  switch (type) {
    case View::Type::boolean:
      return value.boolean() ? 1 : 0;
    case View::Type::integer:
      return static_cast<std::uint64_t>(value.integer());
    case View::Type::bigUnsigned:
      return value.bigUnsigned();
    case View::Type::real:
      return std::bit_cast<std::uint64_t>(value.real());
    default:
      return 0;
  }
}

void record(std::string& bytes, View value) {
  const View::Type type = value.type();
  bytes += static_cast<char>(type);
  switch (type) {
    case View::Type::text:
      appendText(bytes, value.text());
      return;
    case View::Type::list:
      value.forEachElement([&bytes](View element) { record(bytes, element); });
      bytes += kEnd;
      return;
    case View::Type::object:
      value.forEachField([&bytes](std::string_view key, View field) {
        bytes += kField;
        appendText(bytes, key);
        record(bytes, field);
      });
      bytes += kEnd;
      return;
    case View::Type::missing:
    case View::Type::null:
      return;
    default:
      appendWord(bytes, scalarWord(value, type));
  }
}

// Walks a value alongside a record, turning `same` false at the first difference.
struct RecordMatch {
  std::string_view bytes;
  bool same = true;

  bool take(std::string_view expected) {
    if (!same || bytes.substr(0, expected.size()) != expected) return same = false;
    bytes.remove_prefix(expected.size());
    return true;
  }
  bool takeWord(std::uint64_t word) {
    char raw[sizeof word];
    std::memcpy(raw, &word, sizeof word);
    return take(std::string_view(raw, sizeof raw));
  }
  bool takeText(std::string_view text) { return takeWord(text.size()) && take(text); }
  bool takeByte(char byte) { return take(std::string_view(&byte, 1)); }

  void match(View value) {
    const View::Type type = value.type();
    if (!takeByte(static_cast<char>(type))) return;
    switch (type) {
      case View::Type::text:
        takeText(value.text());
        return;
      case View::Type::list:
        value.forEachElement([this](View element) {
          if (same) match(element);
        });
        takeByte(kEnd);
        return;
      case View::Type::object:
        value.forEachField([this](std::string_view key, View field) {
          if (same && takeByte(kField) && takeText(key)) match(field);
        });
        takeByte(kEnd);
        return;
      case View::Type::missing:
      case View::Type::null:
        return;
      default:
        takeWord(scalarWord(value, type));
    }
  }
};

// RecordMatch for a document's element, walking it directly: a roster compares hundreds of
// members with their records for every presence change.
class ElementMatch {
 public:
  explicit ElementMatch(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool atEnd() const { return at_ == end_; }

  bool match(Element element) {
    switch (element.type()) {
      case ElementType::STRING:
        return byte(View::Type::text) && text(scalarOf<std::string_view>(element));
      case ElementType::BOOL:
        return byte(View::Type::boolean) && word(scalarOf<bool>(element) ? 1 : 0);
      case ElementType::INT64:
        return byte(View::Type::integer) && word(static_cast<std::uint64_t>(scalarOf<std::int64_t>(element)));
      case ElementType::UINT64: {
        const std::uint64_t value = scalarOf<std::uint64_t>(element);
        return byte(value > kInt64Max ? View::Type::bigUnsigned : View::Type::integer) && word(value);
      }
      case ElementType::DOUBLE:
        return byte(View::Type::real) && word(std::bit_cast<std::uint64_t>(scalarOf<double>(element)));
      case ElementType::NULL_VALUE:
        return byte(View::Type::null);
      case ElementType::ARRAY: {
        simdjson::dom::array array;
        if (!byte(View::Type::list) || element.get(array) != simdjson::SUCCESS) return false;
        for (const Element item : array) {
          if (!match(item)) return false;
        }
        return byte(kEnd);
      }
      case ElementType::OBJECT: {
        simdjson::dom::object object;
        if (!byte(View::Type::object) || element.get(object) != simdjson::SUCCESS) return false;
        for (auto field = object.begin(); field != object.end(); ++field) {
          if (!byte(kField) || !text(field.key()) || !match(field.value())) return false;
        }
        return byte(kEnd);
      }
    }
    return false;
  }

 private:
  bool byte(View::Type type) { return byte(static_cast<char>(type)); }
  bool byte(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }
  bool word(std::uint64_t expected) {
    std::uint64_t held = 0;
    if (end_ - at_ < static_cast<std::ptrdiff_t>(sizeof held)) return false;
    std::memcpy(&held, at_, sizeof held);
    at_ += sizeof held;
    return held == expected;
  }
  bool text(std::string_view expected) {
    if (!word(expected.size()) || static_cast<std::size_t>(end_ - at_) < expected.size()) return false;
    if (std::memcmp(at_, expected.data(), expected.size()) != 0) return false;
    at_ += expected.size();
    return true;
  }

  const char* at_;
  const char* end_;
};

// ---- The laid-out form ----------------------------------------------------------------------
// simdjson's tape holds a word per value, its type character in the top byte: two words for a
// number (the second its bits); an object or list opens with a word holding the index past its
// end and closes with one holding the index of its start; a text's word (keys included) holds
// the offset of the text in the string buffer, where each text is its 4-byte length, its bytes
// and a NUL, written in document order. So the same value anywhere in any document has the same
// words once indexes count from the value's first word and offsets from its first text, and
// the same bytes of texts.

using simdjson::internal::tape_ref;

// An element is its document and the index of its first tape word (simdjson's tape_ref).
struct ElementParts {
  const simdjson::dom::document* document;
  std::size_t index;
};
static_assert(sizeof(Element) == sizeof(ElementParts) && std::is_trivially_copyable_v<Element>);

tape_ref tapeOf(Element element) noexcept {
  ElementParts parts;
  std::memcpy(&parts, &element, sizeof parts);
  return tape_ref(parts.document, parts.index);
}

std::size_t tapeWordsOf(const tape_ref& at) noexcept { return at.after_element() - at.json_index; }

// What a word's position-free form is less than the word: nothing, the value's first index (an
// opening or closing word) or the offset of its first text (a text's word).
enum WordKind : std::uint8_t { kExact, kIndex, kTextOffset };

// Calls `take(word, kind)` with each tape word of `element` in that position-free form, then
// sets `texts` to the bytes of the string buffer its texts take. False (never seen) when the
// texts are not laid out one after the other.
template <class Take>
bool walkTape(Element element, Take&& take, std::string_view& texts) {
  const tape_ref at = tapeOf(element);
  const std::uint64_t* tape = at.doc->tape.get();
  const auto* strings = reinterpret_cast<const char*>(at.doc->string_buf.get());
  const std::size_t start = at.json_index;
  const std::size_t end = at.after_element();
  std::uint64_t textsBegin = 0;
  std::uint64_t textsEnd = 0;
  bool anyText = false;
  for (std::size_t index = start; index < end; ++index) {
    const std::uint64_t word = tape[index];
    switch (static_cast<char>(word >> 56)) {
      case '{':
      case '[':
      case '}':
      case ']':
        take(word - start, kIndex);
        break;
      case '"': {
        const std::uint64_t offset = word & simdjson::internal::JSON_VALUE_MASK;
        if (!anyText) {
          textsBegin = textsEnd = offset;
          anyText = true;
        }
        if (offset < textsEnd) return false;
        std::uint32_t length = 0;
        std::memcpy(&length, strings + offset, sizeof length);
        textsEnd = offset + sizeof length + length + 1;
        take(word - textsBegin, kTextOffset);
        break;
      }
      case 'l':
      case 'u':
      case 'd':
        take(word, kExact);
        take(tape[++index], kExact);
        break;
      default:
        take(word, kExact);
    }
  }
  texts = std::string_view(strings + textsBegin, textsEnd - textsBegin);
  return true;
}

std::uint64_t wordAt(const char* words, std::size_t index) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, words + index * sizeof word, sizeof word);
  return word;
}

// Writes the walking form of a laid-out record, as record() gives it for the same value.
class LaidOutReader {
 public:
  LaidOutReader(std::string_view words, std::string_view texts, std::string& out)
      : words_(words.data()), texts_(texts), out_(out) {}

  void value() {
    const std::uint64_t word = next();
    switch (static_cast<char>(word >> 56)) {
      case '"':
        out_ += static_cast<char>(View::Type::text);
        appendText(out_, textOf(word));
        return;
      case 'l':
        out_ += static_cast<char>(View::Type::integer);
        appendWord(out_, next());
        return;
      case 'u': {
        const std::uint64_t number = next();
        out_ += static_cast<char>(number > kInt64Max ? View::Type::bigUnsigned : View::Type::integer);
        appendWord(out_, number);
        return;
      }
      case 'd':
        out_ += static_cast<char>(View::Type::real);
        appendWord(out_, next());
        return;
      case 't':
      case 'f':
        out_ += static_cast<char>(View::Type::boolean);
        appendWord(out_, static_cast<char>(word >> 56) == 't' ? 1 : 0);
        return;
      case '[':
        out_ += static_cast<char>(View::Type::list);
        while (!closes(']')) value();
        out_ += kEnd;
        return;
      case '{':
        out_ += static_cast<char>(View::Type::object);
        while (!closes('}')) {
          out_ += kField;
          appendText(out_, textOf(next()));
          value();
        }
        out_ += kEnd;
        return;
      default:
        out_ += static_cast<char>(View::Type::null);
    }
  }

 private:
  std::uint64_t next() { return wordAt(words_, at_++); }
  // Whether the next word is the closing `type`, taken when it is.
  bool closes(char type) {
    if (static_cast<char>(wordAt(words_, at_) >> 56) != type) return false;
    ++at_;
    return true;
  }
  std::string_view textOf(std::uint64_t word) const {
    const std::size_t offset = word & simdjson::internal::JSON_VALUE_MASK;
    std::uint32_t length = 0;
    std::memcpy(&length, texts_.data() + offset, sizeof length);
    return texts_.substr(offset + sizeof length, length);
  }

  const char* words_;
  std::string_view texts_;
  std::string& out_;
  std::size_t at_ = 0;
};

}  // namespace

ValueRecord::ValueRecord(View value) {
  if (ViewAccess::inDocument(value)) {
    std::string_view texts;
    std::string kinds;
    const bool laidOut = walkTape(ViewAccess::element(value), [this, &kinds](std::uint64_t word, WordKind kind) {
      if (kind == kTextOffset) {
        if (firstText_ == kNoText) firstText_ = static_cast<std::uint32_t>(kinds.size());
        lastText_ = static_cast<std::uint32_t>(kinds.size());
      }
      appendWord(bytes_, word);
      kinds += static_cast<char>(kind);
    }, texts);
    if (laidOut) {
      tapeWords_ = static_cast<std::uint32_t>(kinds.size());
      bytes_.append(kinds);
      bytes_.append(texts);
      laidOut_ = true;
      return;
    }
    bytes_.clear();
    firstText_ = lastText_ = kNoText;
  }
  record(bytes_, value);
}

std::string ValueRecord::walkingForm() const {
  if (!laidOut_) return bytes_;
  const std::string_view all(bytes_);
  const std::size_t wordBytes = std::size_t{tapeWords_} * sizeof(std::uint64_t);
  std::string walking;
  LaidOutReader(all.substr(0, wordBytes), all.substr(wordBytes + tapeWords_), walking).value();
  return walking;
}

bool ValueRecord::sameAs(View value) const {
  if (laidOut_ && ViewAccess::inDocument(value)) {
    const tape_ref at = tapeOf(ViewAccess::element(value));
    if (tapeWordsOf(at) != tapeWords_) return false;
    const std::uint64_t* tape = at.doc->tape.get() + at.json_index;
    // Where this value's texts begin, if it is the same: at its text where the record has its first.
    const std::uint64_t textsBegin =
        firstText_ == kNoText ? 0 : tape[firstText_] & simdjson::internal::JSON_VALUE_MASK;
    const std::uint64_t lessBy[] = {0, at.json_index, textsBegin};
    // Every word is compared, without a branch per word: a roster compares hundreds of members.
    const char* words = bytes_.data();
    const auto* kinds = reinterpret_cast<const std::uint8_t*>(words + std::size_t{tapeWords_} * sizeof(std::uint64_t));
    std::uint64_t differs = 0;
    for (std::size_t index = 0; index < tapeWords_; ++index) {
      differs |= tape[index] ^ (wordAt(words, index) + lessBy[kinds[index]]);
    }
    if (differs != 0) return false;
    // The same words give the same texts at the same places; their bytes remain, up to the end of
    // the last text, which must end where the record's does.
    const std::string_view texts = std::string_view(bytes_).substr(std::size_t{tapeWords_} * (sizeof(std::uint64_t) + 1));
    if (texts.empty()) return true;
    const auto* strings = reinterpret_cast<const char*>(at.doc->string_buf.get());
    const std::uint64_t lastAt = tape[lastText_] & simdjson::internal::JSON_VALUE_MASK;
    std::uint32_t lastLength = 0;
    std::memcpy(&lastLength, strings + lastAt, sizeof lastLength);
    if (lastAt + sizeof lastLength + lastLength + 1 - textsBegin != texts.size()) return false;
    return std::memcmp(strings + textsBegin, texts.data(), texts.size()) == 0;
  }
  if (laidOut_) {
    const std::string walking = walkingForm();
    RecordMatch walk{walking};
    walk.match(value);
    return walk.same && walk.bytes.empty();
  }
  if (ViewAccess::inDocument(value)) {
    ElementMatch walk(bytes_);
    return walk.match(ViewAccess::element(value)) && walk.atEnd();
  }
  RecordMatch walk{bytes_};
  walk.match(value);
  return walk.same && walk.bytes.empty();
}

bool sameValue(View a, View b) {
  const View::Type type = a.type();
  if (type != b.type()) return false;
  switch (type) {
    case View::Type::text:
      return a.text() == b.text();
    case View::Type::list:
    case View::Type::object:
      return ValueRecord(a).sameAs(b);
    default:
      return scalarWord(a, type) == scalarWord(b, type);
  }
}

}  // namespace quatrima::json_read
