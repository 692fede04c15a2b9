// A second process for the preference store tests: opens the store on <file>, then <count> times
// sets "<prefix><i>" to i and waits for that change to be saved. Exit status: 0 when every save
// succeeded, 1 when one failed, 2 on bad arguments or a save that never finished.
#include <cstdio>
#include <string>

#include "app/platform/preference_store.h"
#include "tests/support/loop_pump.h"
#include "toolkit/async/scheduler.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <file> <key prefix> <count>\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[2];
  const int count = std::stoi(argv[3]);
  qtk::ScopedVirtualScheduler time;
  int failures = 0;
  quatrima::platform::JsonFilePreferenceStore store(argv[1]);
  for (int i = 0; i < count; ++i) {
    store.set(prefix + std::to_string(i), i);
    auto saved = store.flush();
    if (!quatrima::test::pumpUntil([&] { return saved.isReady(); }, &time, std::chrono::seconds(30))) {
      return 2;
    }
    try {
      saved.get();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "save %d failed: %s\n", i, error.what());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
