// Caps how much more address space the calling process may take, so that an allocation far
// beyond the cap fails with std::bad_alloc at once instead of being granted and never touched.
// Only for a child process: a death test's statement (the cap cannot be raised again).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace quatrima::test {

inline void limitAddressSpaceGrowth(std::size_t growth) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;  // the first field: the whole virtual size
  const auto limit = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + growth);
  const rlimit capped{limit, limit};
  ::setrlimit(RLIMIT_AS, &capped);
}

}  // namespace quatrima::test
