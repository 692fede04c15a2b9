#include <gtest/gtest.h>

#include "app/models/immutable_json.h"
#include "app/models/immutable_list.h"
#include "app/models/immutable_map.h"
#include "app/models/immutable_set.h"

namespace quatrima {
namespace {

TEST(ImmutableList, EmptyListsShareOneConstantAndCopiesShareItems) {
  const ImmutableList<std::string> a;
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

TEST(ImmutableMap, KeepsInsertionOrderAndBuildsChangedCopies) {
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
  EXPECT_TRUE(map.without("zzz").sameAs(map));
  EXPECT_TRUE(map.without("b").without("a").sameAs(ImmutableMap<std::string, int>()));
}

TEST(ImmutableSet, BuildsChangedCopies) {
  const ImmutableSet<std::string> set{"a"};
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
  const ImmutableJson value = nlohmann::json{{"k", 1}};
  EXPECT_EQ(value->at("k"), 1);
  EXPECT_EQ(value, ImmutableJson(nlohmann::json{{"k", 1}}));
}

}  // namespace
}  // namespace quatrima
