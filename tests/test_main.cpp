// Shared main of every test executable. Test cases that need the Turkish locale or a fixed time
// zone set it themselves; here we only make sure nothing inherits a stray locale.
#include <clocale>

#include <gtest/gtest.h>

#include "tests/test_watchdog.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  quatrima::test::installTestWatchdog();
  return RUN_ALL_TESTS();
}
