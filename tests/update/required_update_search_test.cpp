// The search behind the required-update screen, and how often notifications may start it.
#include <gtest/gtest.h>

#include "app/services/update/required_update_search.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima::update::test {
namespace {

class RequiredUpdateSearchTest : public UpdateHostTest {
 protected:
  qtk::ScopedVirtualScheduler time;
  RequiredUpdateSearch search{std::make_shared<AppUpdateService>(config())};

  void settle() { ASSERT_TRUE(pumpUntil([&] { return !search.loading(); }, &time, 20s)); }
  int manifestRequests() const { return host.requestCount(kManifestPath); }
};

TEST_F(RequiredUpdateSearchTest, SpacesTheSearchesThatNotificationsStart) {
  EXPECT_TRUE(search.searchIfDue());
  EXPECT_TRUE(search.loading());
  EXPECT_FALSE(search.searchIfDue());  // one runs
  settle();
  EXPECT_EQ(search.message(), update_text::kNotPublished);

  // A burst of client notifications, as a busy room sends them.
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(search.searchIfDue());
  time.advance(59s);
  EXPECT_FALSE(search.searchIfDue());
  EXPECT_EQ(manifestRequests(), 1);

  time.advance(1s);
  EXPECT_TRUE(search.searchIfDue());
  settle();
  EXPECT_EQ(manifestRequests(), 2);

  // The retry button is never held back.
  awaitValue(search.search(), &time);
  EXPECT_EQ(manifestRequests(), 3);
}

TEST_F(RequiredUpdateSearchTest, SaysWhyNoPackageIsOfferedAndKeepsAFoundOne) {
  nlohmann::json same = manifest();
  same["version"] = "5.0.83";
  same["buildNumber"] = 83;
  publishSigned(kManifestPath, same.dump());
  awaitValue(search.search(), &time);
  EXPECT_FALSE(search.update().has_value());
  EXPECT_EQ(search.message(), update_text::kNotNewer);

  publishSigned(kManifestPath, manifest().dump());
  awaitValue(search.search(), &time);
  ASSERT_TRUE(search.update().has_value());
  EXPECT_EQ(search.update()->version, "5.1.0");
  EXPECT_EQ(search.message(), "");
  time.advance(kAutomaticSearchInterval);
  EXPECT_FALSE(search.searchIfDue());  // a package is known

  // A failed search shows its text and keeps the package found before.
  host.serve(kManifestPath, "{}");
  awaitValue(search.search(), &time);
  EXPECT_EQ(search.message(), update_text::kSignatureInvalid);
  EXPECT_TRUE(search.update().has_value());
}

}  // namespace
}  // namespace quatrima::update::test
