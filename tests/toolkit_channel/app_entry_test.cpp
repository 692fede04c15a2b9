// Starting the app module: its entry runs with the context the view prepared, and a failing
// entry ends the program cleanly instead of unwinding through the GLib main loop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/embedder/view.h"

namespace {

const qtk::AppEntryContext* seenContext = nullptr;

void recordingEntry(const qtk::AppEntryContext& context) {
  seenContext = &context;
}

void throwingEntry(const qtk::AppEntryContext&) {
  throw std::runtime_error("brand assets missing");
}

TEST(AppEntryTest, EntryRunsWithTheViewsContext) {
  qtk::AppEntryContext context;
  context.arguments = {"--startup-tray"};
  qtk::runAppEntry(&recordingEntry, context);
  EXPECT_EQ(seenContext, &context);
}

TEST(AppEntryDeathTest, AThrowingEntryIsReportedAndEndsTheProgramWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(qtk::runAppEntry(&throwingEntry, qtk::AppEntryContext{}), ::testing::ExitedWithCode(1),
              "brand assets missing");
}

}  // namespace
