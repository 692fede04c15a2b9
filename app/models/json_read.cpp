#include "app/models/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <memory>
#include <vector>

#include "app/models/json_dom.h"
#include "app/models/text_units.h"

namespace quatrima::json_read {
namespace {

template <class Integer>
std::string integerText(Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

template <class Json>
std::string textFormOf(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.template get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return value.template get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return integerText(value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return integerText(value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return realText(value.template get<double>());
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
      return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    default:
      return {};
  }
}

constexpr std::string_view kTooDeepPrefix = "nests deeper than ";

// Thrown from the parser callback to stop at the first level past the limit.
struct TooDeep {};

// The reference reading of a text: nlohmann's own parser, refusing the first level past the
// limit. It decides every text the fast reading below does not take, so failures and their
// reasons come from here alone.
template <class Json>
std::optional<Json> parseCarefully(std::string_view text, std::string* failure, std::size_t maxDepth) {
  // The callback's depth counts the containers around the one starting: 0 for the outermost.
  const auto limitDepth = [maxDepth](int depth, nlohmann::json::parse_event_t event, Json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= maxDepth) throw TooDeep{};
    return true;
  };
  try {
    Json value = Json::parse(text, limitDepth, /*allow_exceptions=*/true);
    return value;
  } catch (const TooDeep&) {
    if (failure) *failure = std::string(kTooDeepPrefix) + std::to_string(maxDepth) + " levels";
  } catch (const nlohmann::json::exception& error) {
    if (failure) *failure = std::string("not valid JSON: ") + error.what();
  }
  return std::nullopt;
}

// Texts up to this size are read with parsers kept per thread for the next text; a larger one
// gets a parser of its own, so a rare big frame does not keep its buffers alive.
constexpr std::size_t kReusedParserBytes = 256 * 1024;
// simdjson's buffers grow with the text, up to about 12 bytes per byte of a text of small numbers
// (194 MiB measured for 16 MiB, the largest frame taken), so texts above this size are left to
// the reference reading, whose memory follows the value it builds.
constexpr std::size_t kQuickReadBytes = 1024 * 1024;
// Parsers kept per thread. A document stays in use while its views are read, and a reader may
// parse a text of its own meanwhile (a value that holds JSON text), so each reading takes a
// parser of its own from here and gives it back afterwards. A frame and one text inside it is the
// deepest such nesting the client has; a parser beyond those is freed after use, as each can
// hold a few MiB of buffers.
constexpr std::size_t kKeptParsers = 2;

using ParserPointer = std::unique_ptr<simdjson::dom::parser>;

std::vector<ParserPointer>& keptParsers() {
  thread_local std::vector<ParserPointer> kept;
  return kept;
}

ParserPointer takeParser(std::size_t textSize) {
  auto& kept = keptParsers();
  if (textSize > kReusedParserBytes || kept.empty()) return std::make_unique<simdjson::dom::parser>();
  ParserPointer parser = std::move(kept.back());
  kept.pop_back();
  return parser;
}

void giveBackParser(ParserPointer parser) {
  auto& kept = keptParsers();
  if (parser && parser->capacity() <= kReusedParserBytes && kept.size() < kKeptParsers) {
    kept.push_back(std::move(parser));
  }
}

// The fast reading: simdjson, which is stricter than the reference reading (every text it
// accepts the reference accepts too, with the same value). Nothing when it does not take the
// text; the reference reading then decides. simdjson's depth counts the document itself as a
// level but not an innermost empty array or object, so a parser allowed `maxDepth` levels takes
// no text nested deeper than the limit, and leaves a text exactly at the limit whose innermost
// container holds something to the reference reading.
std::optional<simdjson::dom::element> readDocument(simdjson::dom::parser& parser, std::string_view text,
                                                   std::size_t maxDepth) {
  if (parser.max_depth() != maxDepth && parser.allocate(parser.capacity(), maxDepth) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::dom::element document;
  if (parser.parse(text.data(), text.size(), true).get(document) != simdjson::SUCCESS) return std::nullopt;
  return document;
}

// The fast reading, then the nlohmann value built from its document.
template <class Json>
std::optional<Json> parseQuickly(std::string_view text, std::size_t maxDepth) {
  if (text.size() > kQuickReadBytes) return std::nullopt;
  ParserPointer parser = takeParser(text.size());
  std::optional<Json> value;
  if (const auto document = readDocument(*parser, text, maxDepth)) {
    value.emplace();
    FastBuilder<Json> builder(text, maxDepth);
    if (!builder.build(*document, *value, 0)) value.reset();
  }
  giveBackParser(std::move(parser));
  return value;
}

template <class Json>
std::optional<Json> parseWithin(std::string_view text, std::string* failure, std::size_t maxDepth) {
  if (std::optional<Json> quick = parseQuickly<Json>(text, maxDepth)) return quick;
  return parseCarefully<Json>(text, failure, maxDepth);
}

}  // namespace

std::optional<nlohmann::json> parseDepthLimited(std::string_view text, std::string* failure,
                                                std::size_t maxDepth) {
  return parseWithin<nlohmann::json>(text, failure, maxDepth);
}

ParsedJson::ParsedJson() = default;

ParsedJson::~ParsedJson() { releaseParser(); }

void ParsedJson::releaseParser() {
  if (parser_) giveBackParser(std::move(parser_));
}

bool ParsedJson::read(std::string_view text, std::string* failure, std::size_t maxDepth) {
  releaseParser();
  tree_.reset();
  root_ = View();
  text_ = text;
  maxDepth_ = maxDepth;
  if (text.size() <= kQuickReadBytes) {
    parser_ = takeParser(text.size());
    if (const auto document = readDocument(*parser_, text, maxDepth)) {
      root_ = ViewAccess::of(*document);
      return true;
    }
    releaseParser();
  }
  tree_ = parseCarefully<nlohmann::json>(text, failure, maxDepth);
  if (!tree_) return false;
  root_ = View(*tree_);
  return true;
}

const nlohmann::json* ParsedJson::tree() {
  if (tree_) return &*tree_;
  if (!ViewAccess::inDocument(root_)) return nullptr;
  tree_.emplace();
  FastBuilder<nlohmann::json> builder(text_, maxDepth_);
  if (!builder.build(ViewAccess::element(root_), *tree_, 0)) {
    // A zero written "-0", which only the reference reading types as it should.
    tree_ = parseCarefully<nlohmann::json>(text_, nullptr, maxDepth_);
  }
  return tree_ ? &*tree_ : nullptr;
}

bool isTooDeep(std::string_view failure) { return failure.substr(0, kTooDeepPrefix.size()) == kTooDeepPrefix; }

std::optional<nlohmann::ordered_json> parseDepthLimitedOrdered(std::string_view text,
                                                               std::string* failure,
                                                               std::size_t maxDepth) {
  return parseWithin<nlohmann::ordered_json>(text, failure, maxDepth);
}

std::string realText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // The shortest digits that read back as the same number, then laid out like JSON writers
  // (and the server) write numbers: plain notation from 1e-6 up to 1e21, exponent otherwise.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t exponentAt = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, exponentAt);
  std::string_view exponentText = scientific.substr(exponentAt + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  std::string text;
  if (mantissa.front() == '-') {
    text = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int digitCount = static_cast<int>(digits.size());
  const int pointAt = exponent + 1;  // digits before the decimal point
  if (digitCount <= pointAt && pointAt <= 21) {
    text += digits + std::string(static_cast<std::size_t>(pointAt - digitCount), '0') + ".0";
  } else if (0 < pointAt && pointAt <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(pointAt)) + "." +
            digits.substr(static_cast<std::size_t>(pointAt));
  } else if (-6 < pointAt && pointAt <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-pointAt), '0') + digits;
  } else {
    text += digits.substr(0, 1);
    if (digitCount > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    text += integerText(std::abs(exponent));
  }
  return text;
}

std::string textForm(View value) {
  switch (value.type()) {
    case View::Type::text:
      return std::string(value.text());
    case View::Type::boolean:
      return value.boolean() ? "true" : "false";
    case View::Type::integer:
      return integerText(value.integer());
    case View::Type::bigUnsigned:
      return integerText(value.bigUnsigned());
    case View::Type::real:
      return realText(value.real());
    case View::Type::object:
    case View::Type::list:
      if (const nlohmann::json* tree = value.treeValue()) return textFormOf(*tree);
      return textFormOf(value.tree());
    default:
      return {};
  }
}

std::string textForm(const nlohmann::json& value) { return textForm(View(value)); }
std::string textForm(const nlohmann::ordered_json& value) { return textFormOf(value); }

const nlohmann::json& asObject(const nlohmann::json& value) {
  static const nlohmann::json empty = nlohmann::json::object();
  return value.is_object() ? value : empty;
}

const nlohmann::json& asList(const nlohmann::json& value) {
  static const nlohmann::json empty = nlohmann::json::array();
  return value.is_array() ? value : empty;
}

namespace {

// The field rules below are written once for both forms of a map; a nlohmann map is searched
// directly (its readers run where no document exists, and a view per key would cost them), and
// the value found is read through a view.
const nlohmann::json* valueAt(const nlohmann::json& map, std::string_view key) {
  if (!map.is_object()) return nullptr;
  const auto found = map.find(key);
  return found != map.end() ? &*found : nullptr;
}
View valueAt(View map, std::string_view key) { return map[key]; }

View asView(const nlohmann::json* value) { return value != nullptr ? View(*value) : View(); }
View asView(View value) { return value; }

template <class Map>
View firstPresentIn(const Map& map, Keys keys) {
  for (std::string_view key : keys) {
    const View value = asView(valueAt(map, key));
    if (!value.isNull()) return value;
  }
  return {};
}

template <class Map>
std::string readTextIn(const Map& map, Keys keys, std::string_view fallback) {
  const View value = firstPresentIn(map, keys);
  return value ? textForm(value) : std::string(fallback);
}

template <class Map>
std::optional<std::string> readOptionalTextIn(const Map& map, Keys keys) {
  const View value = firstPresentIn(map, keys);
  if (!value) return std::nullopt;
  return textForm(value);
}

template <class Map>
bool readFalseOnlyIn(const Map& map, Keys keys) {
  const View value = firstPresentIn(map, keys);
  return !(value.isBoolean() && !value.boolean());
}

template <class Map>
std::int64_t readWholeIn(const Map& map, Keys keys) {
  const View value = firstPresentIn(map, keys);
  return value ? wholeFrom(value) : 0;
}

template <class Map>
std::optional<DateTime> readDateIn(const Map& map, Keys keys) {
  const View value = firstPresentIn(map, keys);
  return value ? dateFrom(value) : std::nullopt;
}

template <class Map>
std::optional<std::int64_t> readTruncatedWholeIn(const Map& map, Keys keys) {
  const View value = firstPresentIn(map, keys);
  if (!value) return std::nullopt;
  const auto whole = truncatedWhole(value);
  if (!whole) {
    const std::string key = keys.size() == 0 ? std::string() : std::string(*keys.begin());
    throw JsonTypeError("\"" + key + "\" is not a number");
  }
  return whole;
}

}  // namespace

View firstPresent(View map, Keys keys) { return firstPresentIn(map, keys); }
const nlohmann::json* firstPresent(const nlohmann::json& map, Keys keys) {
  return firstPresentIn(map, keys).treeValue();
}

bool hasKey(View map, std::string_view key) { return map.has(key); }
bool hasKey(const nlohmann::json& map, std::string_view key) { return valueAt(map, key) != nullptr; }

std::string readText(View map, Keys keys, std::string_view fallback) { return readTextIn(map, keys, fallback); }
std::string readText(const nlohmann::json& map, Keys keys, std::string_view fallback) {
  return readTextIn(map, keys, fallback);
}

std::optional<std::string> readOptionalText(View map, Keys keys) { return readOptionalTextIn(map, keys); }
std::optional<std::string> readOptionalText(const nlohmann::json& map, Keys keys) {
  return readOptionalTextIn(map, keys);
}

bool readTrueOnly(View map, Keys keys) { return firstPresentIn(map, keys).boolean(); }
bool readTrueOnly(const nlohmann::json& map, Keys keys) { return firstPresentIn(map, keys).boolean(); }

bool readFalseOnly(View map, Keys keys) { return readFalseOnlyIn(map, keys); }
bool readFalseOnly(const nlohmann::json& map, Keys keys) { return readFalseOnlyIn(map, keys); }

std::int64_t readWhole(View map, Keys keys) { return readWholeIn(map, keys); }
std::int64_t readWhole(const nlohmann::json& map, Keys keys) { return readWholeIn(map, keys); }

std::optional<DateTime> readDate(View map, Keys keys) { return readDateIn(map, keys); }
std::optional<DateTime> readDate(const nlohmann::json& map, Keys keys) { return readDateIn(map, keys); }

std::optional<std::int64_t> readTruncatedWhole(View map, Keys keys) { return readTruncatedWholeIn(map, keys); }
std::optional<std::int64_t> readTruncatedWhole(const nlohmann::json& map, Keys keys) {
  return readTruncatedWholeIn(map, keys);
}

std::int64_t readWholeWithin(View map, Keys keys, std::int64_t low, std::int64_t high) {
  return std::clamp(readWhole(map, keys), low, high);
}
std::int64_t readWholeWithin(const nlohmann::json& map, Keys keys, std::int64_t low, std::int64_t high) {
  return std::clamp(readWhole(map, keys), low, high);
}

std::int64_t wholeFrom(View value) {
  if (value.type() == View::Type::integer) return value.integer();
  return parseWhole(textForm(value)).value_or(0);
}
std::int64_t wholeFrom(const nlohmann::json& value) { return wholeFrom(View(value)); }

std::optional<std::int64_t> truncatedWhole(View value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  switch (value.type()) {
    case View::Type::integer:
      return value.integer();
    case View::Type::bigUnsigned:
      return kMax;
    case View::Type::real:
      break;
    default:
      return std::nullopt;
  }
  const double real = std::trunc(value.real());
  if (std::isnan(real)) return std::nullopt;
  // 2^63 is exact as a double; anything from there up does not fit, while -2^63 itself does.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (real >= kTwoTo63) return kMax;
  if (real < -kTwoTo63) return kMin;
  return static_cast<std::int64_t>(real);
}
std::optional<std::int64_t> truncatedWhole(const nlohmann::json& value) { return truncatedWhole(View(value)); }

std::optional<DateTime> dateFrom(View value) {
  if (value.isNull()) return std::nullopt;
  if (value.isText()) return parseIso8601(value.text());
  return parseIso8601(textForm(value));
}
std::optional<DateTime> dateFrom(const nlohmann::json& value) { return dateFrom(View(value)); }

std::optional<std::int64_t> parseWhole(std::string_view text) {
  text = trimWhitespace(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
  return value;
}

std::optional<double> parseReal(std::string_view text) {
  text = trimWhitespace(text);
  // One optional sign: from_chars takes no "+", and after a "+" no second sign may follow.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (result.ec != std::errc{} || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace quatrima::json_read

namespace quatrima::json_read {

std::vector<nlohmann::json> objectsOf(const nlohmann::json& value) {
  std::vector<nlohmann::json> result;
  forEachObject(value, [&result](const nlohmann::json& element) { result.push_back(element); });
  return result;
}

std::string readTrimmedText(const nlohmann::json& map, Keys keys, std::string_view fallback) {
  return readTrimmedText(View(map), keys, fallback);
}

std::string readTrimmedText(View map, Keys keys, std::string_view fallback) {
  return std::string(trimWhitespace(readText(map, keys, fallback)));
}

}  // namespace quatrima::json_read
