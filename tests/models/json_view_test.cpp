// Reading in place: a value inside the fast parser's document and the same text's nlohmann value
// must read alike through every reader, whichever parser took the text.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/models/grouped_fields.h"
#include "app/models/json_read.h"

namespace quatrima::json_read {
namespace {

using nlohmann::json;

// What every field reader makes of the field "v" of one object, as one comparable line.
std::string readingOf(View map) {
  std::string line;
  const auto add = [&line](const std::string& part) { line += part + " | "; };
  const auto optional = [](const auto& value) { return value ? "[" + *value + "]" : std::string("none"); };
  add(std::to_string(static_cast<int>(map["v"].type())));
  add(textForm(map["v"]));
  add(readText(map, {"v"}, "fallback"));
  add(optional(readOptionalText(map, {"v"})));
  add(readTrueOnly(map, {"v"}) ? "true-only" : "-");
  add(readFalseOnly(map, {"v"}) ? "-" : "false-only");
  add(std::to_string(readWhole(map, {"v"})));
  add(std::to_string(readWholeWithin(map, {"v"}, -5, 5)));
  const auto date = readDate(map, {"v"});
  add(date ? formatIso8601Utc(*date) : "no date");
  try {
    const auto truncated = readTruncatedWhole(map, {"v"});
    add(truncated ? std::to_string(*truncated) : "none");
  } catch (const JsonTypeError&) {
    add("type error");
  }
  add(hasKey(map, "v") ? "has" : "lacks");
  add(readTrimmedText(map, {"v"}));
  std::size_t objects = 0;
  forEachObject(map["v"], [&objects](View) { ++objects; });
  // (An object's size counts a repeated key each time in a document, once in a nlohmann value.)
  add(std::to_string(objects) + " objects of " + (map["v"].isList() ? std::to_string(map["v"].size()) : "-"));
  return line;
}

TEST(JsonView, DocumentAndTreeReadEveryValueAlike) {
  const std::string texts[] = {
      R"({"v":"text"})",
      R"({"v":" 42 "})",
      R"({"v":""})",
      R"({"v":"2024-03-05T10:20:30Z"})",
      R"({"v":true})",
      R"({"v":false})",
      R"({"v":null})",
      R"({"other":1})",
      R"({"v":7})",
      R"({"v":-7})",
      R"({"v":-0})",
      R"({"v":-0.0})",
      R"({"v":7.0})",
      R"({"v":7.9})",
      R"({"v":1e21})",
      R"({"v":1e300})",
      R"({"v":-1e300})",
      R"({"v":9223372036854775807})",
      R"({"v":9223372036854775808})",
      R"({"v":18446744073709551615})",
      R"({"v":-9223372036854775808})",
      R"({"v":1,"v":"last"})",
      R"({"v":"first","v":null})",
      R"({"v":{"b":1,"a":[1,2.5,"x",null,-0],"a":{"z":true,"y":-0.0}}})",
      R"({"v":[{"a":1},2,{"b":[]},"x",{}]})",
      R"({"v":[]})",
      R"({"v":{}})",
      R"({"v":"\u00e7\ud83d\ude00\n\"q\""})",
      R"([1,2])",
      R"("text")",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    ASSERT_NE(parsed.tree(), nullptr);
    const json tree = json::parse(text);
    const std::string expected = readingOf(View(tree));
    EXPECT_EQ(readingOf(parsed.root()), expected);
    // The nlohmann readers give what the view readers give.
    EXPECT_EQ(readText(tree, {"v"}, "fallback"), readText(View(tree), {"v"}, "fallback"));
    EXPECT_EQ(readWhole(tree, {"v"}), readWhole(View(tree), {"v"}));
    // Over a mebibyte the reference parser takes the text and the view stands for its value.
    const std::string padded = text + std::string(1024 * 1024, ' ');
    ParsedJson large;
    ASSERT_TRUE(large.read(padded));
    EXPECT_NE(large.root().treeValue(), nullptr);
    EXPECT_EQ(readingOf(large.root()), expected);
    // Copies of the value read alike too.
    EXPECT_EQ(parsed.root().tree(), tree);
    EXPECT_EQ(readingOf(View(parsed.root()["v"].tree())), readingOf(View(View(tree)["v"].tree())));
  }
}

TEST(JsonView, TheTreeOfADocumentHasTheReferenceTypes) {
  // A zero written "-0" is a signed integer to the reference reading, which the document cannot
  // tell; the frame's tree is then read again by the reference parser.
  for (const char* text : {R"({"a":-0,"b":0,"c":-0.0,"d":18446744073709551615,"e":-1})", R"({"a":"x-0"})", "[0]"}) {
    SCOPED_TRACE(text);
    ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    const json expected = json::parse(text);
    ASSERT_NE(parsed.tree(), nullptr);
    EXPECT_EQ(parsed.tree()->dump(), expected.dump());
    if (expected.is_object()) {
      for (const auto& [key, value] : expected.items()) EXPECT_EQ((*parsed.tree())[key].type(), value.type()) << key;
    }
  }
}

std::string nestedText(std::size_t depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonView, ParsedJsonRefusesWhatParseDepthLimitedRefuses) {
  // At the limit and one past it, with something, an empty object and nothing innermost (the fast
  // parser does not count an innermost empty container as a level).
  const std::string texts[] = {
      nestedText(kMaxJsonDepth, "1"),     nestedText(kMaxJsonDepth + 1, "1"),
      nestedText(kMaxJsonDepth - 1, "{}"), nestedText(kMaxJsonDepth, "{}"),
      nestedText(kMaxJsonDepth, ""),      nestedText(kMaxJsonDepth + 1, ""),
      "{\"type\":",                        "",
      "[1] x",                             nestedText(kMaxJsonDepth + 1, "") + std::string(1024 * 1024, ' ')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40) + " of " + std::to_string(text.size()));
    std::string failure;
    std::string expectedFailure;
    ParsedJson parsed;
    const bool read = parsed.read(text, &failure);
    EXPECT_EQ(read, parseDepthLimited(text, &expectedFailure).has_value());
    EXPECT_EQ(failure, expectedFailure);
    EXPECT_EQ(static_cast<bool>(parsed.root()), read);
  }
  ParsedJson shallow;
  EXPECT_FALSE(shallow.read("[[[1]]]", nullptr, 2));
  EXPECT_TRUE(shallow.read("[[1]]", nullptr, 2));
}

TEST(JsonView, AViewStaysValidWhileOtherTextsAreRead) {
  ParsedJson outer;
  ASSERT_TRUE(outer.read(R"({"reactions":"{\"b\":[\"u1\"]}","name":"Ayla"})"));
  const View name = outer.root()["name"];
  {
    // A reader parsing JSON text held in a value, as the reactions of a message are.
    ParsedJson inner;
    ASSERT_TRUE(inner.read(outer.root()["reactions"].text()));
    EXPECT_EQ(inner.root()["b"].size(), 1u);
    EXPECT_TRUE(parseDepthLimited(R"({"name":"someone else"})"));
    EXPECT_TRUE(parseDepthLimitedOrdered(R"({"name":"someone else"})"));
  }
  ParsedJson next;
  ASSERT_TRUE(next.read(R"({"name":"Cem"})"));
  EXPECT_EQ(name.text(), "Ayla");
  EXPECT_EQ(next.root()["name"].text(), "Cem");
}

TEST(JsonView, ARecordTellsAValueFromAnyOther) {
  const struct {
    const char* kept;
    const char* later;
    bool same;
  } cases[] = {
      {R"({"a":1,"b":"x"})", R"({"a":1,"b":"x"})", true},
      {R"({"a":1,"b":[1,{"c":null}]})", R"( { "a" : 1 , "b" : [ 1 , { "c" : null } ] } )", true},
      {R"({"a":1})", R"({"a":1.0})", false},
      {R"({"a":0.0})", R"({"a":-0.0})", false},
      {R"({"a":1})", R"({"a":"1"})", false},
      {R"({"a":null})", R"({})", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
      {R"({"a":1})", R"({"a":1,"a":1})", false},
      {R"({"a":[1,2]})", R"({"a":[1,2,3]})", false},
      {R"({"a":[1,2]})", R"({"a":[1]})", false},
      {R"({"a":{"b":true}})", R"({"a":{"b":false}})", false},
      {R"({"a":18446744073709551615})", R"({"a":-1})", false},
      {R"({"a":"x"})", R"({"a":"x","b":1})", false},
      {R"({"ab":1})", R"({"a":1})", false},
      {R"([])", R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kept) + " then " + c.later);
    ParsedJson kept;
    ParsedJson later;
    ASSERT_TRUE(kept.read(c.kept));
    ASSERT_TRUE(later.read(c.later));
    const ValueRecord record(kept.root());
    EXPECT_TRUE(record.sameAs(kept.root()));
    EXPECT_EQ(record.sameAs(later.root()), c.same);
    EXPECT_EQ(ValueRecord(later.root()).sameAs(kept.root()), c.same);
    EXPECT_EQ(sameValue(kept.root(), later.root()), c.same);
    // A nlohmann value read through a view compares by the same rules (its keys sorted).
    const json keptTree = json::parse(c.kept);
    EXPECT_TRUE(ValueRecord(View(keptTree)).sameAs(View(keptTree)));
  }
}

TEST(JsonView, ARecordFindsTheSameValueWhereverItSits) {
  // The same member after other members and texts, in a frame of another shape, or as a tree;
  // and the member with one thing changed, which must never compare the same.
  const std::string member = R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,-0.0,true,false,null],)"
                             R"("o":{"a":"Üye","b":[]},"p":{},"t":""})";
  const std::string changes[] = {
      R"({"id":"conn-2","n":[1,-2,18446744073709551615,0.5,-0.0,true,false,null],"o":{"a":"Üye","b":[]},"p":{},"t":""})",
      R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,0.0,true,false,null],"o":{"a":"Üye","b":[]},"p":{},"t":""})",
      R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,-0.0,true,false,null],"o":{"a":"Üyé","b":[]},"p":{},"t":""})",
      R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,-0.0,true,false,null],"o":{"a":"Üye","b":[0]},"p":{},"t":""})",
      R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,-0.0,true,false,null],"o":{"a":"Üye","b":[]},"p":{},"t":"x"})",
      R"({"id":"conn-1","n":[1,-2,18446744073709551615,0.5,-0.0,true,false],"o":{"a":"Üye","b":[]},"p":{},"t":""})",
  };
  ParsedJson first;
  ParsedJson second;
  ASSERT_TRUE(first.read(R"({"users":[{"id":"conn-0","name":"Ayla"},)" + member + "]}"));
  ASSERT_TRUE(second.read(R"({"type":"roster","users":[)" + member + "]}"));
  const View kept = first.root()["users"];
  const View moved = second.root()["users"];
  const json tree = json::parse(member);
  std::vector<View> inFirst, inSecond;
  kept.forEachElement([&inFirst](View element) { inFirst.push_back(element); });
  moved.forEachElement([&inSecond](View element) { inSecond.push_back(element); });
  const ValueRecord record(inFirst.at(1));
  EXPECT_TRUE(record.sameAs(inSecond.at(0)));
  EXPECT_TRUE(record.sameAs(View(tree)));
  EXPECT_TRUE(ValueRecord(View(tree)).sameAs(inSecond.at(0)));
  EXPECT_FALSE(record.sameAs(inFirst.at(0)));
  for (const std::string& changed : changes) {
    SCOPED_TRACE(changed);
    ParsedJson other;
    ASSERT_TRUE(other.read(R"({"users":[)" + changed + "]}"));
    View element;
    other.root()["users"].forEachElement([&element](View only) { element = only; });
    const json changedTree = json::parse(changed);
    EXPECT_FALSE(record.sameAs(element));
    EXPECT_FALSE(record.sameAs(View(changedTree)));
    EXPECT_FALSE(ValueRecord(element).sameAs(inSecond.at(0)));
    EXPECT_FALSE(ValueRecord(View(changedTree)).sameAs(inSecond.at(0)));
  }
}

// Lends one value, as the profile cache lends a user's missing profile keys.
class OneFill final : public FillIn {
 public:
  View valueOf(std::string_view key) const override { return key == "name" ? View(name_) : View(); }

 private:
  json name_ = "lent";
};

TEST(JsonView, AFillInServesOnlyTheKeysAnObjectLacks) {
  const OneFill fill;
  for (const char* text : {R"({"id":"u1"})", R"({"id":"u1","name":null})", R"({"id":"u1","name":"own"})"}) {
    SCOPED_TRACE(text);
    ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    const json tree = json::parse(text);
    for (const View user : {parsed.root().withFillIn(&fill), View(tree).withFillIn(&fill)}) {
      EXPECT_TRUE(hasKey(user, "name"));
      EXPECT_EQ(readText(user, {"name"}, "none"), tree.contains("name") ? readText(tree, {"name"}, "none") : "lent");
      EXPECT_EQ(readText(user, {"id"}), "u1");
      EXPECT_FALSE(hasKey(user, "other"));
      // Nested values and copies hold only the object's own fields.
      EXPECT_EQ(user.tree(), tree);
    }
  }
}

// What looking up each of `keys` gives, own value then fill-in, as one comparable line.
std::string manyFields(int count, const char* extra) {
  std::string text = "{";
  for (int index = 0; index < count; ++index) text += "\"k" + std::to_string(index) + "\":" + std::to_string(index) + ",";
  return text + extra + "}";
}

// Fields of a test reader, each under its spellings in the order they are tried.
constexpr std::array<SpelledKey, 14> kTestSpellings = {{
    {"content", 0},
    {"id", 1},
    {"user_id", 1},
    {"name", 2},
    {"displayName", 2},
    {"v", 3},
    {"w", 3},
    {std::string_view("a\0b", 3), 4},
    {"\u00e7", 4},
    {"aaaaaaaaaaXaaaaaaaaaa", 5},
    {"aaaaaaaaaaYaaaaaaaaaa", 5},
    {"k3", 6},
    {"k62", 6},
    {"k69", 6},
}};
constexpr SpellingTable kTestTable(kTestSpellings);

std::string spellingsRead(View object, std::uint8_t field) {
  std::vector<std::string_view> keys;
  for (const SpelledKey& spelling : kTestSpellings) {
    if (spelling.field == field) keys.push_back(spelling.key);
  }
  // firstPresent as a reader would call it, one spelling after another.
  for (const std::string_view key : keys) {
    const View value = firstPresent(object, {key});
    if (value) return std::to_string(static_cast<int>(value.type())) + ":" + textForm(value);
  }
  return "none";
}

std::string groupedRead(const GroupedFields<kTestSpellings.size()>& fields, std::uint8_t field) {
  const View value = fields.first(field);
  return value ? std::to_string(static_cast<int>(value.type())) + ":" + textForm(value) : "none";
}

TEST(JsonView, GroupedFieldsReadAsFirstPresentDoes) {
  const OneFill fill;
  // Repeated keys (the last value wins, a null one too), a null first spelling, keys only the
  // fill-in has, keys nobody has, keys alike but for their middle, a key holding a NUL, a key
  // beyond ASCII, many fields, and values that are no object.
  const std::string cases[] = {
      R"({"id":"m1","name":"own","content":"x"})",
      R"({"v":1,"w":2,"v":"last"})",
      R"({"v":"first","v":null,"w":"second","name":"a","name":"b"})",
      R"({"name":null,"displayName":"shown"})",
      R"({"id":null,"user_id":"u1"})",
      R"({"user_id":"u1","id":"m1"})",
      R"({"aaaaaaaaaaXaaaaaaaaaa":null,"aaaaaaaaaaYaaaaaaaaaa":2,"aaaaaaaaaaZaaaaaaaaaa":3})",
      R"({"a\u0000b":2,"\u00e7":3,"a":4})",
      R"({"\u00e7":3})",
      manyFields(70, R"("k3":"again","name":"own")"),
      R"([{"name":"in a list"}])",
      R"("name")",
      R"({})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    const nlohmann::json tree = json::parse(text);
    for (const View object : {parsed.root(), View(tree), parsed.root().withFillIn(&fill), View(tree).withFillIn(&fill)}) {
      const GroupedFields fields(kTestTable, object);
      for (std::uint8_t field = 0; field <= 6; ++field) {
        EXPECT_EQ(groupedRead(fields, field), spellingsRead(object, field)) << "field " << int(field);
      }
    }
  }
}

}  // namespace
}  // namespace quatrima::json_read
