#include "app/models/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <simdjson.h>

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

// Builds the nlohmann value of a document simdjson has read, giving each value the type the
// reference reading gives it. False (the caller then falls back to the reference reading) where
// the two could differ: a container past the limit, and an integer zero when the text holds a
// "-0", which the reference reading types as signed while the document only says zero.
template <class Json>
class FastBuilder {
 public:
  FastBuilder(std::string_view text, std::size_t maxDepth) : text_(text), maxDepth_(maxDepth) {}

  bool build(simdjson::dom::element element, Json& out, std::size_t depth) {
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        if (depth >= maxDepth_) return false;
        out = Json::array();
        auto& items = out.template get_ref<typename Json::array_t&>();
        simdjson::dom::array array;
        if (element.get(array) != simdjson::SUCCESS) return false;
        items.reserve(array.size());
        for (const simdjson::dom::element item : array) {
          if (!build(item, items.emplace_back(), depth + 1)) return false;
        }
        return true;
      }
      case simdjson::dom::element_type::OBJECT: {
        if (depth >= maxDepth_) return false;
        simdjson::dom::object object;
        if (element.get(object) != simdjson::SUCCESS) return false;
        out = Json::object();
        for (const simdjson::dom::key_value_pair field : object) {
          // A repeated key keeps its first place and takes the last value, as the text parser does.
          if (!build(field.value, out[std::string(field.key)], depth + 1)) return false;
        }
        return true;
      }
      case simdjson::dom::element_type::INT64: {
        std::int64_t value = 0;
        if (element.get(value) != simdjson::SUCCESS) return false;
        if (value < 0) {
          out = value;
        } else {
          if (value == 0 && holdsNegativeZero()) return false;
          out = static_cast<std::uint64_t>(value);
        }
        return true;
      }
      case simdjson::dom::element_type::UINT64:
        return readScalar<std::uint64_t>(element, out);
      case simdjson::dom::element_type::DOUBLE:
        return readScalar<double>(element, out);
      case simdjson::dom::element_type::STRING:
        return readScalar<std::string_view>(element, out);
      case simdjson::dom::element_type::BOOL:
        return readScalar<bool>(element, out);
      case simdjson::dom::element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

 private:
  template <class Scalar>
  static bool readScalar(simdjson::dom::element element, Json& out) {
    Scalar value{};
    if (element.get(value) != simdjson::SUCCESS) return false;
    if constexpr (std::is_same_v<Scalar, std::string_view>) {
      out = std::string(value);
    } else {
      out = value;
    }
    return true;
  }

  // Whether a "-0" stands in the text as a number of its own (not the start of "-03" in a date,
  // nor of "-0.5"); a "-0" inside a text value counts too, which only costs the slower reading.
  bool holdsNegativeZero() {
    if (!negativeZero_) {
      negativeZero_ = false;
      for (std::size_t at = text_.find("-0"); at != std::string_view::npos; at = text_.find("-0", at + 2)) {
        const char next = at + 2 < text_.size() ? text_[at + 2] : ' ';
        if (!(next >= '0' && next <= '9') && next != '.' && next != 'e' && next != 'E') {
          negativeZero_ = true;
          break;
        }
      }
    }
    return *negativeZero_;
  }

  std::string_view text_;
  std::size_t maxDepth_;
  std::optional<bool> negativeZero_;
};

// Texts up to this size are read with one parser kept per thread; a larger one gets a parser of
// its own, so a rare big frame does not keep its buffers alive.
constexpr std::size_t kReusedParserBytes = 256 * 1024;
// simdjson's buffers grow with the text, up to about 12 bytes per byte of a text of small numbers
// (194 MiB measured for 16 MiB, the largest frame taken), so texts above this size are left to
// the reference reading, whose memory follows the value it builds.
constexpr std::size_t kQuickReadBytes = 1024 * 1024;

// The fast reading: simdjson, which is stricter than the reference reading (every text it
// accepts the reference accepts too, with the same value), then the nlohmann value built from
// its document. Nothing when it does not take the text; the reference reading then decides.
template <class Json>
std::optional<Json> parseQuickly(std::string_view text, std::size_t maxDepth) {
  if (text.size() > kQuickReadBytes) return std::nullopt;
  thread_local simdjson::dom::parser reused;
  std::optional<simdjson::dom::parser> own;
  simdjson::dom::parser* parser = &reused;
  if (text.size() > kReusedParserBytes) parser = &own.emplace();
  // The parser counts the document itself as a level; the builder holds the exact limit.
  if (parser->max_depth() < maxDepth + 1 && parser->allocate(parser->capacity(), maxDepth + 1) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  simdjson::dom::element document;
  if (parser->parse(text.data(), text.size(), true).get(document) != simdjson::SUCCESS) return std::nullopt;
  std::optional<Json> value(std::in_place);
  FastBuilder<Json> builder(text, maxDepth);
  if (!builder.build(document, *value, 0)) return std::nullopt;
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

std::string textForm(const nlohmann::json& value) { return textFormOf(value); }
std::string textForm(const nlohmann::ordered_json& value) { return textFormOf(value); }

const nlohmann::json& asObject(const nlohmann::json& value) {
  static const nlohmann::json empty = nlohmann::json::object();
  return value.is_object() ? value : empty;
}

const nlohmann::json& asList(const nlohmann::json& value) {
  static const nlohmann::json empty = nlohmann::json::array();
  return value.is_array() ? value : empty;
}

const nlohmann::json* firstPresent(const nlohmann::json& map, Keys keys) {
  if (!map.is_object()) return nullptr;
  for (std::string_view key : keys) {
    const auto found = map.find(key);
    if (found != map.end() && !found->is_null()) return &*found;
  }
  return nullptr;
}

bool hasKey(const nlohmann::json& map, std::string_view key) {
  return map.is_object() && map.find(key) != map.end();
}

std::string readText(const nlohmann::json& map, Keys keys, std::string_view fallback) {
  const nlohmann::json* value = firstPresent(map, keys);
  return value ? textForm(*value) : std::string(fallback);
}

std::optional<std::string> readOptionalText(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  if (!value) return std::nullopt;
  return textForm(*value);
}

bool readTrueOnly(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  return value && value->is_boolean() && value->get<bool>();
}

bool readFalseOnly(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  return !(value && value->is_boolean() && !value->get<bool>());
}

std::int64_t readWhole(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  return value ? wholeFrom(*value) : 0;
}

std::optional<DateTime> readDate(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  return value ? dateFrom(*value) : std::nullopt;
}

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

std::int64_t wholeFrom(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  return parseWhole(textForm(value)).value_or(0);
}

std::optional<std::int64_t> truncatedWhole(const nlohmann::json& value) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (value.is_number_unsigned()) {
    const std::uint64_t whole = value.get<std::uint64_t>();
    return whole > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(whole);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_number_float()) return std::nullopt;
  const double real = std::trunc(value.get<double>());
  if (std::isnan(real)) return std::nullopt;
  // 2^63 is exact as a double; anything from there up does not fit, while -2^63 itself does.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (real >= kTwoTo63) return kMax;
  if (real < -kTwoTo63) return kMin;
  return static_cast<std::int64_t>(real);
}

std::optional<std::int64_t> readTruncatedWhole(const nlohmann::json& map, Keys keys) {
  const nlohmann::json* value = firstPresent(map, keys);
  if (!value) return std::nullopt;
  const auto whole = truncatedWhole(*value);
  if (!whole) {
    const std::string key = keys.size() == 0 ? std::string() : std::string(*keys.begin());
    throw JsonTypeError("\"" + key + "\" is not a number");
  }
  return whole;
}

std::int64_t readWholeWithin(const nlohmann::json& map, Keys keys, std::int64_t low,
                             std::int64_t high) {
  return std::clamp(readWhole(map, keys), low, high);
}

std::optional<DateTime> dateFrom(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return parseIso8601(value.get_ref<const std::string&>());
  return parseIso8601(textForm(value));
}

}  // namespace quatrima::json_read

namespace quatrima::json_read {

std::vector<nlohmann::json> objectsOf(const nlohmann::json& value) {
  std::vector<nlohmann::json> result;
  forEachObject(value, [&result](const nlohmann::json& element) { result.push_back(element); });
  return result;
}

std::string readTrimmedText(const nlohmann::json& map, Keys keys, std::string_view fallback) {
  return std::string(trimWhitespace(readText(map, keys, fallback)));
}

}  // namespace quatrima::json_read
