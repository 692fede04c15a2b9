/*
 * Checks that the immutable list, map, set and JSON value keep their contents while changed copies
 * are made from them. Two kinds of equality run through the tests: == compares contents, while
 * sameAs asks whether two objects share the same storage. The list tests go further and compare
 * element addresses, to prove that a changed copy reuses what it didn't change.
 */
#include <gtest/gtest.h>

#include "app/models/immutable_json.h"
#include "app/models/immutable_list.h"
#include "app/models/immutable_map.h"
#include "app/models/immutable_set.h"

namespace quatrima {
namespace {

TEST(ImmutableList, EmptyListsShareOneConstantAndCopiesShareItems) {
  const ImmutableList<std::string> a;
  // Built from an empty vector, not by default, and still has to end up on the shared empty
  // constant.
  const ImmutableList<std::string> b = std::vector<std::string>{};
  EXPECT_TRUE(a.sameAs(b));

  const ImmutableList<std::string> list{"x", "y"};
  const ImmutableList<std::string> copy = list;
  EXPECT_TRUE(copy.sameAs(list));
  const ImmutableList<std::string> equal{"x", "y"};
  EXPECT_EQ(equal, list);
  EXPECT_FALSE(equal.sameAs(list));

  std::vector<std::string> changed = list.toVector();
  changed.push_back("z");
  EXPECT_EQ(list.size(), 2u);  // the original never changes
  EXPECT_EQ(ImmutableList<std::string>(changed).size(), 3u);
}

TEST(ImmutableList, ChangedCopiesShareTheElementsTheyKeep) {
  // Long enough to span several chunks, with a partly filled last one.
  std::vector<std::string> values;
  for (int i = 0; i < 70; ++i) values.push_back("message " + std::to_string(i));
  const ImmutableList<std::string> list(values);

  const auto appended = list.withAppended("new");
  const auto replaced = list.withReplaced(40, "edited");
  EXPECT_EQ(list.toVector(), values);  // the original never changes
  EXPECT_FALSE(appended.sameAs(list));
  ASSERT_EQ(appended.size(), 71u);
  EXPECT_EQ(appended.back(), "new");
  EXPECT_EQ(replaced[40], "edited");
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Unchanged elements are the very same objects, not copies.
    EXPECT_EQ(&appended[i], &list[i]);
    if (i != 40) {
      EXPECT_EQ(&replaced[i], &list[i]);
    }
  }
  EXPECT_NE(&replaced[40], &list[40]);
  EXPECT_EQ(std::vector<std::string>(appended.begin(), appended.end() - 1), values);
  EXPECT_EQ(replaced.withReplaced(40, "message 40"), list);
  // The valid indices are 0 to 69, so 70, the size itself, is the first one that has to throw.
  EXPECT_THROW((void)list.withReplaced(70, "past the end"), std::out_of_range);

  // Only replaced elements are reported, whichever chunk holds them; equal copies count as replaced.
  const auto replacedIn = [](const ImmutableList<std::string>& after, const ImmutableList<std::string>& before) {
    std::vector<std::size_t> indices;
    // Collects the reported indices in the order of the calls, so the comparisons below check that
    // order too.
    after.forEachReplaced(before, [&indices](std::size_t index) { indices.push_back(index); });
    return indices;
  };
  // The element added at index 70 has no counterpart in the older list and isn't reported as
  // replaced.
  EXPECT_EQ(replacedIn(appended, list), std::vector<std::size_t>{});
  EXPECT_EQ(replacedIn(replaced, list), std::vector<std::size_t>{40});
  EXPECT_EQ(replacedIn(appended.withReplaced(65, "edited"), appended), std::vector<std::size_t>{65});
  // Equal texts in separately built lists are different objects, so all 70 count as replaced: the
  // comparison goes by identity, not by value.
  EXPECT_EQ(replacedIn(list, ImmutableList<std::string>(values)).size(), 70u);

  // Appending one by one gives the same list as building it at once, chunk borders included.
  ImmutableList<std::string> grown;
  for (const auto& value : values) grown = grown.withAppended(value);
  EXPECT_EQ(grown, list);
  EXPECT_EQ(grown.end() - grown.begin(), 70);
  EXPECT_EQ(*(grown.begin() + 33), "message 33");
}

// Lists grown from one list share its tail: each keeps its own elements, whichever grew first,
// at every place in a chunk and across chunk borders, and after a replacement.
TEST(ImmutableList, ListsGrownFromOneListKeepTheirOwnElements) {
  // Covers the empty list and lengths just below, at and above 32 and 64.
  for (const std::size_t size : {0u, 1u, 5u, 30u, 31u, 32u, 33u, 63u, 64u, 70u}) {
    SCOPED_TRACE(size);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < size; ++i) values.push_back("m" + std::to_string(i));
    ImmutableList<std::string> grown;
    for (const auto& value : values) grown = grown.withAppended(value);
    // The same contents reached in two ways, built at once and grown one by one, since the two may
    // lay out their storage differently.
    for (const ImmutableList<std::string>& base : {ImmutableList<std::string>(values), grown}) {
      // Both lists grow from the same base, so the second append wants the place the first one has
      // just taken. Each has to see its own element there, and the base neither.
      const auto first = base.withAppended("first");
      const auto second = base.withAppended("second");
      const auto firstTwice = first.withAppended("first again");
      const auto secondTwice = second.withAppended("second again");
      // An empty list has no last element to replace, so base stands in and the checks on replaced
      // are skipped for size 0.
      const auto replaced = size > 0 ? base.withReplaced(size - 1, "edited").withAppended("after edit") : base;
      const auto again = base.withAppended("third");
      EXPECT_EQ(base.toVector(), values);
      auto expected = [&values](std::initializer_list<const char*> added) {
        std::vector<std::string> list = values;
        list.insert(list.end(), added.begin(), added.end());
        return list;
      };
      EXPECT_EQ(first.toVector(), expected({"first"}));
      EXPECT_EQ(second.toVector(), expected({"second"}));
      EXPECT_EQ(firstTwice.toVector(), expected({"first", "first again"}));
      EXPECT_EQ(secondTwice.toVector(), expected({"second", "second again"}));
      EXPECT_EQ(again.toVector(), expected({"third"}));
      if (size > 0) {
        EXPECT_EQ(replaced[size - 1], "edited");
        EXPECT_EQ(replaced.back(), "after edit");
        EXPECT_EQ(base.back(), values.back());
      }
      // Base elements keep their addresses even after two appends on the branch that grew second.
      for (std::size_t i = 0; i < size; ++i) {
        EXPECT_EQ(&first[i], &base[i]);
        EXPECT_EQ(&secondTwice[i], &base[i]);
      }
    }
  }
}

TEST(ImmutableMap, KeepsInsertionOrderAndBuildsChangedCopies) {
  // The repeated key "b" keeps its first place but takes its last value, so the map reads b = 3, a
  // = 2.
  const ImmutableMap<std::string, int> map{{"b", 1}, {"a", 2}, {"b", 3}};
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "b");  // first place, last value
  EXPECT_EQ(*map.find("b"), 3);
  EXPECT_EQ(map.find("c"), nullptr);

  const auto added = map.with("c", 4);
  const auto replaced = map.with("a", 5);
  const auto removed = map.without("b");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(*map.find("a"), 2);
  EXPECT_EQ(added.toVector().back(), (std::pair<std::string, int>{"c", 4}));
  EXPECT_EQ(*replaced.find("a"), 5);
  EXPECT_EQ(replaced.begin()->first, "b");
  EXPECT_FALSE(removed.contains("b"));
  // Removing a key that isn't there changes nothing, so the same storage comes back instead of a
  // copy.
  EXPECT_TRUE(map.without("zzz").sameAs(map));
  // Taking out the last entry has to lead back to the shared empty map, not to a new empty one.
  EXPECT_TRUE(map.without("b").without("a").sameAs(ImmutableMap<std::string, int>()));
}

TEST(ImmutableSet, BuildsChangedCopies) {
  const ImmutableSet<std::string> set{"a"};
  // Adding a member that is already there gives back the same storage.
  EXPECT_TRUE(set.with("a").sameAs(set));
  const auto more = set.with("b");
  EXPECT_TRUE(more.contains("b"));
  EXPECT_FALSE(set.contains("b"));
  EXPECT_TRUE(more.without("a").without("b").sameAs(ImmutableSet<std::string>()));
}

TEST(ImmutableJson, DefaultsToOneSharedEmptyObject) {
  const ImmutableJson a;
  const ImmutableJson b;
  EXPECT_TRUE(a.sameAs(b));
  EXPECT_TRUE(a->is_object());
  // The arrow reaches the wrapped JSON value; == below compares that value, although the two
  // objects were built separately.
  const ImmutableJson value = nlohmann::json{{"k", 1}};
  EXPECT_EQ(value->at("k"), 1);
  EXPECT_EQ(value, ImmutableJson(nlohmann::json{{"k", 1}}));
}

}  // namespace
}  // namespace quatrima
