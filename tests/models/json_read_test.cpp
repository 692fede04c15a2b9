/*
 * Checks the lenient readers that turn JSON from a server into texts, numbers, flags and dates,
 * and the parser that limits nesting. Most readers take a list of key names and use the first one
 * that is present and not null. Texts, whole numbers and dates go through the text form of a
 * value, which is why that form is pinned first. The parser is compared with the JSON library
 * itself, for both the sorted and the ordered type.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/models/json_read.h"

namespace quatrima::json_read {
namespace {

using nlohmann::json;

TEST(JsonTextForm, ReadsEveryValueAsTheServerWroteIt) {
  struct Case {
    json value;
    const char* text;
  };
  // Real numbers keep a fraction, so 7.0 gives "7.0" and not "7". Large ones are written in full
  // up to 1e20 and with an exponent from 1e21; small ones are plain at 0.000001 and use an
  // exponent at 1e-7. Null gives an empty text.
  const Case cases[] = {
      {"text", "text"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {12, "12"},
      {-3, "-3"},
      {json(18446744073709551615ull), "18446744073709551615"},
      {7.0, "7.0"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {123456789.0, "123456789.0"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-9, "1.25e-9"},
      {json::object({{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})"},
      {json::array({1, "x"}), R"([1,"x"])"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(textForm(c.value), c.text);
  }
}

TEST(JsonTextForm, NumbersReadBackAsTheirJsonText) {
  for (const char* text : {"1.0", "1.5", "7", "-0.5", "100.25", "1e+21", "0.000123", "1e-7"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(textForm(json::parse(text)), text);
  }
}

TEST(JsonRead, TakesTheFirstKeyThatIsPresentAndNotNull) {
  const json map = {{"displayName", nullptr}, {"display_name", "snake"}, {"username", "user"}};
  // displayName is there but null, so it is passed over; display_name answers and username is not
  // reached.
  EXPECT_EQ(readText(map, {"displayName", "display_name", "username"}), "snake");
  EXPECT_EQ(readText(map, {"missing"}, "fallback"), "fallback");
  EXPECT_EQ(readText(json{{"name", ""}}, {"name"}, "fallback"), "");  // empty stays empty
  EXPECT_EQ(readOptionalText(map, {"displayName"}), std::nullopt);
  EXPECT_EQ(readOptionalText(json{{"id", 5}}, {"id"}), "5");
  // A key that holds null still counts as present, unlike in the readers above.
  EXPECT_TRUE(hasKey(map, "displayName"));
  EXPECT_FALSE(hasKey(map, "other"));
}

TEST(JsonRead, MalformedMapsReadAsEmpty) {
  for (const json& notAnObject : {json(nullptr), json("text"), json(3), json::array({1})}) {
    SCOPED_TRACE(notAnObject.dump());
    EXPECT_EQ(readText(notAnObject, {"id"}, "d"), "d");
    EXPECT_TRUE(asObject(notAnObject).is_object());
    EXPECT_TRUE(asObject(notAnObject).empty());
  }
  EXPECT_TRUE(asList(json::object()).is_array());
  EXPECT_TRUE(asList(json::object()).empty());
  EXPECT_EQ(asList(json::array({1, 2})).size(), 2u);
}

TEST(JsonRead, FlagsAreTrueOrFalseOnlyForTheLiteral) {
  struct Case {
    json map;
    bool trueOnly;
    bool falseOnly;
  };
  // The two readers differ in their default: trueOnly is on just for the literal true, falseOnly
  // is off just for the literal false. The text "false" and the number 0 therefore leave the
  // second one on.
  const Case cases[] = {
      {json::object(), false, true},
      {{{"flag", true}}, true, true},
      {{{"flag", false}}, false, false},
      {{{"flag", nullptr}}, false, true},
      {{{"flag", "true"}}, false, true},
      {{{"flag", "false"}}, false, true},
      {{{"flag", 1}}, false, true},
      {{{"flag", 0}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map.dump());
    EXPECT_EQ(readTrueOnly(c.map, {"flag"}), c.trueOnly);
    EXPECT_EQ(readFalseOnly(c.map, {"flag"}), c.falseOnly);
  }
}

TEST(JsonRead, WholeNumbersComeFromTheTextForm) {
  struct Case {
    json value;
    std::int64_t expected;
  };
  // Only a whole number in decimal digits counts, with blanks around it and one sign allowed. The
  // real number 7.0 fails because its text form has a fraction. The largest 64-bit value is read,
  // while one more gives 0 and isn't clamped.
  const Case cases[] = {
      {7, 7},
      {-7, -7},
      {"7", 7},
      {" 42 ", 42},
      {"+5", 5},
      {"-5", -5},
      {7.0, 0},  // "7.0" is no integer
      {1.5, 0},
      {"1.5", 0},
      {"abc", 0},
      {"", 0},
      {"+-5", 0},
      {"0x10", 0},
      {true, 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {json(18446744073709551615ull), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(readWhole(json{{"n", c.value}}, {"n"}), c.expected);
  }
  EXPECT_EQ(readWhole(json::object(), {"n"}), 0);
}

// Numbers taken "as a number and truncated" never overflow: 1e300 from a server must not reach
// a 64-bit integer conversion.
TEST(JsonRead, TruncatedWholeNumbersClampInsteadOfOverflowing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    json value;
    std::optional<std::int64_t> expected;
  };
  // The fraction is cut toward zero, so -7.9 gives -7. Values past the range, infinities included,
  // end on the nearest limit. NaN has no nearest limit and gives nothing, as do values that aren't
  // numbers, even the text "7".
  const Case cases[] = {
      {7, 7},
      {-7, -7},
      {7.9, 7},
      {-7.9, -7},
      {1e300, kMax},
      {-1e300, kMin},
      {9223372036854775808.0, kMax},  // 2^63: the first real number past the range
      {-9223372036854775808.0, kMin},
      {std::numeric_limits<double>::infinity(), kMax},
      {-std::numeric_limits<double>::infinity(), kMin},
      {json(18446744073709551615ull), kMax},
      {json(9223372036854775807ll), kMax},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {"7", std::nullopt},
      {true, std::nullopt},
      {json::array({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    // The library dumps infinities and NaN as null, so those cases all show up as "null" in a
    // failure.
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(truncatedWhole(c.value), c.expected);
  }
  EXPECT_EQ(readTruncatedWhole(json::parse(R"({"expiresAt":1e300})"), {"expiresAt"}), kMax);
  EXPECT_EQ(readTruncatedWhole(json{{"at", nullptr}}, {"at"}), std::nullopt);
  EXPECT_EQ(readTruncatedWhole(json::object(), {"at"}), std::nullopt);
  // A missing or null key gives nothing, but a value of the wrong type throws, so callers have to
  // expect both.
  EXPECT_THROW(readTruncatedWhole(json{{"at", "12"}}, {"at"}), JsonTypeError);

  // Clamps to the given bounds after reading through the text form, so the text "-5" counts as -5
  // and ends on 0.
  EXPECT_EQ(readWholeWithin(json{{"n", 500}}, {"n"}, 0, 100), 100);
  EXPECT_EQ(readWholeWithin(json{{"n", "-5"}}, {"n"}, 0, 100), 0);
  EXPECT_EQ(readWholeWithin(json{{"n", 42}}, {"n"}, 0, 100), 42);
}

// Wraps inner in depth arrays: nested(2) gives "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonParseDepthLimited, AcceptsUpToTheLimitAndRefusesDeeperWithAReason) {
  struct Case {
    std::string text;
    bool accepted;
    const char* failureStart;
  };
  // An object counts as a level like an array, even when empty: "{}" inside one array less than
  // the limit just fits, and inside the full number it is one too deep.
  const Case cases[] = {
      {"1", true, ""},
      {R"({"type":"welcome","iceServers":[{"urls":["stun:x"]}]})", true, ""},
      {nested(kMaxJsonDepth), true, ""},
      {nested(kMaxJsonDepth - 1, "{}"), true, ""},
      {nested(kMaxJsonDepth + 1), false, "nests deeper than 128 levels"},
      {nested(kMaxJsonDepth, "{}"), false, "nests deeper than 128 levels"},
      // The hostile frame: 150 KB that would overflow the stack once read recursively.
      {R"({"type":)" + nested(75000) + "}", false, "nests deeper than 128 levels"},
      // Refused at the level past the limit, before the text turns out to be unfinished.
      {std::string(200000, '['), false, "nests deeper than 128 levels"},
      {"{\"type\":", false, "not valid JSON"},
      {"", false, "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string failure;
    const auto value = parseDepthLimited(c.text, &failure);
    EXPECT_EQ(value.has_value(), c.accepted);
    // Only the start of the reason is compared, which leaves it free to go on with details.
    EXPECT_EQ(failure.substr(0, std::string_view(c.failureStart).size()), c.failureStart);
    const auto ordered = parseDepthLimitedOrdered(c.text);
    EXPECT_EQ(ordered.has_value(), c.accepted);
  }
  // The ordered form keeps the keys in the order of the text.
  EXPECT_EQ(parseDepthLimitedOrdered(R"({"b":1,"a":2})")->dump(), R"({"b":1,"a":2})");
  // The last argument replaces the default limit: three levels are too deep for 2. A null failure
  // pointer means no reason is wanted.
  EXPECT_FALSE(parseDepthLimited(nested(3), nullptr, 2));
}

// Whether both values hold the same value with the same JSON types, at every level (nlohmann's
// == takes 0 and 0u or 1 and 1.0 as equal).
template <class Json>
bool sameTyped(const Json& a, const Json& b) {
  // Once a == b holds, both have the same size, so the loops below may walk them in step without
  // checking the end of b.
  if (a.type() != b.type() || a != b) return false;
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameTyped(a[i], b[i])) return false;
    }
  }
  if (a.is_object()) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end(); ++left, ++right) {
      if (left.key() != right.key() || !sameTyped(left.value(), right.value())) return false;
    }
  }
  return true;
}

TEST(JsonParseDepthLimited, ReadsEveryTextAsTheJsonLibraryDoes) {
  // Numbers keep the types the library gives them (a whole number that fits is unsigned, a
  // negative one signed, anything else real), repeated keys keep the last value, and every text
  // the library refuses is refused.
  const std::string texts[] = {
      "0", "-0", "[0,-0,-0.0,-0e1]", R"({"at":"2026-12-17T10:15:30Z","count":0,"none":"x-0"})",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "1E2", "-1.5e-3", "1e-400", "2.2250738585072011e-308", "0.1",
      "1e400", "1.", "01", ".5", "-", "[1,]", "[1] x", "tru", "",  " ",
      R"({"a":1,"a":[2],"b":{"a":3}})", R"("\u0000x\u00e7\ud83d\ude00")", R"("\uDC00")", R"("\uD800\u0041")",
      "\"\xed\xa0\x80\"", "\"\xc0\x80\"", "\"a\x01\"", "\xef\xbb\xbf[1]", "[1]\n\t ",
      R"( { "type" : "message" , "message" : { "pinned" : false , "replyTo" : null , "tags" : [ true , 7 , "ş" ] } } )",
      // Over a mebibyte, read by the library's parser alone.
      [] {
        // 200000 pieces of 6 characters make 1200000, over the 1048576 of a mebibyte. The closing
        // -0 checks a number type at the far end.
        std::string big = "[";
        for (int i = 0; i < 200000; ++i) big += "12345,";
        return big + "-0]";
      }(),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    // With exceptions off, the library returns a discarded value for a text it refuses, which the
    // next check compares with an empty optional.
    const json expected = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const auto value = parseDepthLimited(text);
    ASSERT_EQ(value.has_value(), !expected.is_discarded());
    if (value) {
      EXPECT_TRUE(sameTyped(*value, expected)) << value->dump();
    }
    const nlohmann::ordered_json expectedOrdered = nlohmann::ordered_json::parse(text, nullptr, false);
    const auto ordered = parseDepthLimitedOrdered(text);
    ASSERT_EQ(ordered.has_value(), !expectedOrdered.is_discarded());
    if (ordered) {
      EXPECT_TRUE(sameTyped(*ordered, expectedOrdered)) << ordered->dump();
    }
  }
}

TEST(JsonRead, DatesParseTheTextFormOrGiveNothing) {
  EXPECT_TRUE(readDate(json{{"at", "2024-03-05T10:20:30Z"}}, {"at"}));
  EXPECT_FALSE(readDate(json{{"at", "yesterday"}}, {"at"}));
  EXPECT_FALSE(readDate(json{{"at", nullptr}}, {"at"}));
  EXPECT_FALSE(readDate(json{{"at", 12}}, {"at"}));
  // A null under the first key moves on to the second, and a date without a time is enough. The
  // number 12 above fails because its text form is no date.
  EXPECT_TRUE(readDate(json{{"at", nullptr}, {"at_snake", "2024-03-05"}}, {"at", "at_snake"}));
}

}  // namespace
}  // namespace quatrima::json_read
