// A frame read as a repeat of the one before must read exactly as the whole frame would: the
// kept elements are the frame before's, the others the new ones, and any other change is read
// whole.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/models/repeated_list.h"

namespace quatrima::json_read {
namespace {

using nlohmann::json;

json member(int index, const std::string& presence = "online") {
  return {{"id", "conn-" + std::to_string(index)}, {"name", "Üye " + std::to_string(index)},
          {"presenceStatus", presence}, {"tags", json::array({index, "a{b}[c]", nullptr})}};
}

json roster(int count, int away = -1, json extra = json::object()) {
  json frame = {{"type", "roster"}, {"screenShares", json::array()}, {"users", json::array()}};
  for (int i = 0; i < count; ++i) frame["users"].push_back(member(i, i == away ? "away" : "online"));
  frame.update(extra);
  return frame;
}

std::vector<std::string> wholeElements(std::string_view text) {
  ParsedJson parsed;
  std::vector<std::string> elements;
  if (!parsed.read(text)) return elements;
  parsed.root()["users"].forEachElement([&](View item) { elements.push_back(item.tree().dump()); });
  return elements;
}

// Reads `after` against `list`, which holds `before`, and checks a repeat against the whole
// reading of both texts. Returns the repeat.
std::optional<ListRepeat> readAndCheck(RepeatedList& list, const std::string& before, const std::string& after) {
  ParsedJson reduced;
  const std::optional<ListRepeat> repeat = list.readRepeat(after, reduced);
  if (!repeat) return repeat;
  ParsedJson whole;
  EXPECT_TRUE(whole.read(after)) << "a repeat of a text that is no JSON: " << after;
  const std::vector<std::string> was = wholeElements(before);
  const std::vector<std::string> is = wholeElements(after);
  EXPECT_EQ(list.listed(), is.size());
  EXPECT_EQ(repeat->listedBefore, was.size());
  if (list.listed() != is.size() || repeat->keptBefore + repeat->keptAfter > is.size()) return repeat;
  const std::size_t middle = is.size() - repeat->keptBefore - repeat->keptAfter;
  EXPECT_EQ(reduced.root()["users"].size(), middle);
  std::vector<std::string> rebuilt;
  ListFrame frame(reduced.root(), repeat, list);
  for (std::size_t at = 0; at < is.size(); ++at) {
    const bool kept = at < repeat->keptBefore || at >= is.size() - repeat->keptAfter;
    // A kept element is the frame before's at its place there, and the new text's at its own.
    if (kept) {
      EXPECT_EQ(is[at], was[repeat->positionBefore(at, is.size())]) << "element " << at;
    }
    EXPECT_EQ(frame.element(at).tree().dump(), is[at]) << "element " << at;
    rebuilt.push_back(kept ? was[repeat->positionBefore(at, is.size())] : "");
  }
  std::size_t at = repeat->keptBefore;
  reduced.root()["users"].forEachElement([&](View item) { rebuilt[at++] = item.tree().dump(); });
  EXPECT_EQ(rebuilt, is);
  // Everything but the list is the new frame's.
  json reducedTree = reduced.root().tree();
  json wholeTree = whole.root().tree();
  reducedTree.erase("users");
  wholeTree.erase("users");
  EXPECT_EQ(reducedTree, wholeTree);
  EXPECT_EQ(frame.whole().tree(), whole.root().tree());
  return repeat;
}

struct Expected {
  std::size_t keptBefore, keptAfter;
};

TEST(RepeatedListTest, AFrameThatDiffersInsideElementsOfItsListIsReadAsARepeat) {
  const std::string base = roster(6).dump();
  json grown = roster(6);
  grown["users"].insert(grown["users"].begin() + 3, member(9));
  json shrunk = roster(6);
  shrunk["users"].erase(shrunk["users"].begin() + 2);
  json appended = roster(6);
  appended["users"].push_back(member(6));
  std::string spaced = base;
  spaced.insert(spaced.find("{\"id\":\"conn-4\"") - 1, "  \n");
  const struct {
    const char* what;
    std::string after;
    std::optional<Expected> expected;  // none: read whole
  } cases[] = {
      {"the same frame again", base, Expected{6, 0}},
      {"one member in the middle", roster(6, 2).dump(), Expected{2, 3}},
      {"the first member", roster(6, 0).dump(), Expected{0, 5}},
      {"the last member", roster(6, 5).dump(), Expected{5, 0}},
      {"space between two members", spaced, Expected{3, 2}},
      {"a field outside the list", roster(6, -1, {{"hiddenVoicePeerIds", json::array({"x"})}}).dump(), std::nullopt},
      {"another message", json({{"type", "message"}, {"text", "merhaba"}}).dump(), std::nullopt},
      // Each of these is read whole.
      {"no JSON in place of a member", [&] {
         std::string text = base;
         text.replace(text.find("Üye 2"), 5, "Ü\"e 2");
         return text;
       }(), std::nullopt},
      {"a member that closes the list and opens another", [&] {
         std::string text = base;
         const std::size_t at = text.find("},{\"id\":\"conn-3\"");
         text.replace(at, 3, "}],\"x\":[{");
         return text;
       }(), std::nullopt},
      {"a member that is no longer an object", [&] {
         json frame = roster(6);
         frame["users"][2] = "conn-2";
         return frame.dump();
       }(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RepeatedList list("users");
    list.keep(base);
    ASSERT_EQ(list.listed(), 6u);
    const std::uint64_t before = list.serial();
    const std::optional<ListRepeat> repeat = readAndCheck(list, base, c.after);
    EXPECT_EQ(repeat.has_value(), c.expected.has_value());
    if (repeat && c.expected) {
      ASSERT_TRUE(repeat);
      EXPECT_EQ(repeat->keptBefore, c.expected->keptBefore);
      EXPECT_EQ(repeat->keptAfter, c.expected->keptAfter);
      EXPECT_EQ(repeat->of, before);
      EXPECT_GT(list.serial(), before);
    }
  }
  // A member that comes or goes is read as a repeat too, with the members on both sides kept.
  for (const json& after : {grown, shrunk, appended}) {
    RepeatedList list("users");
    list.keep(base);
    const std::optional<ListRepeat> repeat = readAndCheck(list, base, after.dump());
    ASSERT_TRUE(repeat) << after.dump();
    EXPECT_GE(repeat->keptBefore, 2u);
    EXPECT_LE(after["users"].size() - repeat->keptBefore - repeat->keptAfter, 2u) << "read again";
  }
  // Whatever is not read as a repeat leaves the frame before kept.
  RepeatedList list("users");
  list.keep(base);
  ParsedJson reduced;
  EXPECT_FALSE(list.readRepeat(roster(6, -1, {{"screenShares", json::array({member(1)})}}).dump(), reduced));
  EXPECT_EQ(list.text(), base);
}

TEST(RepeatedListTest, OnlyAFrameWithOneListOfObjectsIsKept) {
  const struct {
    const char* what;
    std::string text;
    std::size_t listed;
  } cases[] = {
      {"a roster", roster(3).dump(), 3},
      {"an empty list", roster(0).dump(), 0},
      {"no list", json({{"type", "roster"}}).dump(), 0},
      {"a list of texts", json({{"type", "roster"}, {"users", {"a", "b"}}}).dump(), 0},
      {"the list key twice", R"({"type":"roster","users":[{"id":"a"}],"users":[{"id":"b"}]})", 0},
      {"a list that is no object's", R"([{"users":[{"id":"a"}]}])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RepeatedList list("users");
    list.keep(c.text);
    EXPECT_EQ(list.listed(), c.listed);
    EXPECT_EQ(list.serial() != 0, c.listed != 0);
    ParsedJson reduced;
    if (c.listed == 0) {
      EXPECT_FALSE(list.readRepeat(c.text, reduced)) << "nothing kept to repeat";
    }
  }
}

// Random edits of a kept roster: whatever is read as a repeat must be valid JSON and read as the
// whole text; whatever is no JSON must never be.
TEST(RepeatedListTest, RandomEditsReadAsTheWholeTextOrWhole) {
  const std::vector<std::string> pieces = {
      "}", "]", ",", "\"", "{", "[", ":", "1", "-0", "\"a\"", "\\", " ", "\n", "null", "],\"x\":[",
      "}],\"users\":[{", "{\"id\":\"z\"}", "{\"id\":\"z\"},", ",{\"id\":\"z\"}", "\"users\"", "\xC3", "\xC3\xBC"};
  std::mt19937 random(20261219);
  const std::string base = roster(8).dump();
  int repeats = 0;
  for (int round = 0; round < 3000; ++round) {
    RepeatedList list("users");
    list.keep(base);
    std::string before = base;
    // A few edits in a row, each against the text the one before left kept.
    for (int step = 0; step < 3; ++step) {
      std::string after = before;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits && !after.empty(); ++e) {
        const std::size_t at = random() % after.size();
        const std::size_t cut = std::min<std::size_t>(random() % 4, after.size() - at);
        after.replace(at, cut, pieces[random() % pieces.size()]);
      }
      ParsedJson whole;
      const bool valid = whole.read(after);
      const std::optional<ListRepeat> repeat = readAndCheck(list, before, after);
      if (!valid) {
        EXPECT_FALSE(repeat) << after;
      }
      if (repeat) {
        ++repeats;
        before = after;
      } else if (list.text() != before) {
        ADD_FAILURE() << "a refused text changed what is kept";
      }
    }
  }
  EXPECT_GT(repeats, 100) << "the edits should often stay inside members";
}

}  // namespace
}  // namespace quatrima::json_read
