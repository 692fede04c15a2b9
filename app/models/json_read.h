// The one way server JSON is read into records.
//
// The server's types are never trusted. For a field, a list of keys is tried in order (the
// lowerCamelCase key and, for some fields, a snake_case second form); the first key whose value
// is present and not null wins, and when none has one the field's default applies. The value is
// then turned into the field's type:
//   - text: the value's text form (`textForm`); an empty text stays empty;
//   - true-only flag: true only for the JSON literal true;
//   - false-only flag: false only for the JSON literal false (absence counts as true);
//   - whole number: the text form parsed as a decimal integer, 0 when it does not parse
//     (so 7 and "7" give 7, while 7.0 gives 0);
//   - date: the text form parsed as ISO-8601 (`parseIso8601`), nothing when it does not parse.
// A value that should be an object or a list and is something else reads as an empty one.
//
// Every reader takes a nlohmann value or a `View` (json_view.h), which stands for a value inside
// the fast parser's document or inside a nlohmann value; both forms follow the same rules.
//
// JSON text from outside (server frames, HTTP answers, stored files, data-channel messages) is
// parsed only with parseDepthLimited (or ParsedJson, which gives views), and outside numbers
// become integers only through the readers here, which never convert out of range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/date_time.h"
#include "app/models/json_view.h"

namespace quatrima {

// The colour of an avatar or a name the server did not give: the theme's seed colour.
inline constexpr std::string_view kDefaultColor = "#55e7ff";

// Raised by a reader for the few fields whose wrong JSON type invalidates the whole record;
// the dispatcher drops such a message like any other that fails to read.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_read {

using Keys = std::initializer_list<std::string_view>;

// The value of a JSON text, or nothing when the text is not valid JSON or nests arrays and
// objects deeper than `maxDepth` (a scalar is depth 0, [] depth 1). A too deep text is refused as
// soon as the parser reaches the level past the limit, without building the rest. `failure`, when
// given, receives a short English reason for the log ("not valid JSON: ...", "nests deeper than
// 128 levels"): a server frame refused here is dropped with a diagnostics record naming it, and
// the connection stays.
std::optional<nlohmann::json> parseDepthLimited(std::string_view text, std::string* failure = nullptr,
                                                std::size_t maxDepth = kMaxJsonDepth);
// Whether a `failure` written by parseDepthLimited says the text nested too deep (as opposed
// to not being JSON at all).
bool isTooDeep(std::string_view failure);
// The same, keeping the keys of objects in the order of the text.
std::optional<nlohmann::ordered_json> parseDepthLimitedOrdered(std::string_view text,
                                                               std::string* failure = nullptr,
                                                               std::size_t maxDepth = kMaxJsonDepth);

// The value's text form: a text unchanged; true and false as "true" and "false"; an integer in
// decimal; a real number the way it reads in JSON text, always with a fraction or an exponent
// (7.0 is "7.0", 1.5 is "1.5", 1e21 is "1e+21"); an object or a list as compact JSON; null as "".
std::string textForm(const nlohmann::json& value);
std::string textForm(const nlohmann::ordered_json& value);

// The text form of a real number, as described for textForm (no locale involved).
std::string realText(double value);

// `value` when it is an object (or list), else a shared empty one.
const nlohmann::json& asObject(const nlohmann::json& value);
const nlohmann::json& asList(const nlohmann::json& value);

// The value of the first of `keys` that is present and not null in `map`; nullptr when none is
// (or `map` is no object).
const nlohmann::json* firstPresent(const nlohmann::json& map, Keys keys);

// Whether `map` is an object that has `key`, whatever its value (null included).
bool hasKey(const nlohmann::json& map, std::string_view key);

// The same rules over a view: a missing view stands for an absent value, and a view that is no
// object reads as an empty one.
std::string textForm(View value);
View firstPresent(View map, Keys keys);
bool hasKey(View map, std::string_view key);
std::string readText(View map, Keys keys, std::string_view fallback = "");
std::optional<std::string> readOptionalText(View map, Keys keys);
bool readTrueOnly(View map, Keys keys);
bool readFalseOnly(View map, Keys keys);
std::int64_t readWhole(View map, Keys keys);
std::optional<DateTime> readDate(View map, Keys keys);
std::int64_t wholeFrom(View value);
std::optional<DateTime> dateFrom(View value);
std::optional<std::int64_t> truncatedWhole(View value);
std::optional<std::int64_t> readTruncatedWhole(View map, Keys keys);
std::int64_t readWholeWithin(View map, Keys keys, std::int64_t low, std::int64_t high);

std::string readText(const nlohmann::json& map, Keys keys, std::string_view fallback = "");
std::optional<std::string> readOptionalText(const nlohmann::json& map, Keys keys);
bool readTrueOnly(const nlohmann::json& map, Keys keys);
bool readFalseOnly(const nlohmann::json& map, Keys keys);
std::int64_t readWhole(const nlohmann::json& map, Keys keys);
std::optional<DateTime> readDate(const nlohmann::json& map, Keys keys);

// A decimal integer with an optional sign and surrounding white space; nothing for anything
// else, a fraction and a number beyond 64 bits included.
std::optional<std::int64_t> parseWhole(std::string_view text);
// A decimal number, whole or real, with an optional sign, an optional exponent and surrounding
// white space, read without the locale; "inf" and "nan" read as such (callers decide).
std::optional<double> parseReal(std::string_view text);
// The whole-number rule for one value: parseWhole of its text form, or 0.
std::int64_t wholeFrom(const nlohmann::json& value);
// The date rule for one value: null gives nothing, else parseIso8601 of its text form.
std::optional<DateTime> dateFrom(const nlohmann::json& value);

// For fields taken "as a number and truncated": a JSON number as a 64-bit integer that never
// overflows. An integer stays as it is (an unsigned one above INT64_MAX gives INT64_MAX); a real
// number loses its fraction and is clamped into the 64-bit range (1e300 gives INT64_MAX, -inf
// INT64_MIN). Nothing for NaN and for a value that is no number.
std::optional<std::int64_t> truncatedWhole(const nlohmann::json& value);
// truncatedWhole of the first of `keys` present and not null; nothing when none is. A present
// value that is no number raises JsonTypeError, which ends the reading of that record or frame.
std::optional<std::int64_t> readTruncatedWhole(const nlohmann::json& map, Keys keys);
// readWhole held within [low, high], for a field kept in a narrower type or range.
std::int64_t readWholeWithin(const nlohmann::json& map, Keys keys, std::int64_t low,
                             std::int64_t high);

}  // namespace json_read
}  // namespace quatrima

// Readers of payload values that are lists of objects or trimmed texts (kept apart from the
// field readers above).
namespace quatrima::json_read {

// The JSON objects of `value` when it is a list, in their order (other elements skipped); empty
// for anything but a list.
std::vector<nlohmann::json> objectsOf(const nlohmann::json& value);

// Calls `visit` with each JSON object of `value` in place, the way objectsOf lists them, for
// readers of long lists that need no copy.
template <class Visit>
void forEachObject(const nlohmann::json& value, Visit&& visit) {
  if (!value.is_array()) return;
  for (const nlohmann::json& element : value) {
    if (element.is_object()) visit(element);
  }
}

// The same over a view.
template <class Visit>
void forEachObject(View value, Visit&& visit) {
  value.forEachElement([&visit](View element) {
    if (element.isObject()) visit(element);
  });
}

// readText without the white space around it.
std::string readTrimmedText(const nlohmann::json& map, Keys keys, std::string_view fallback = "");
std::string readTrimmedText(View map, Keys keys, std::string_view fallback = "");

}  // namespace quatrima::json_read
