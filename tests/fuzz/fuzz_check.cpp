/*
 * Aborts the process when a property fails, after writing the property and any seed name to
 * stderr.
 */
#include "tests/fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quatrima::fuzz {
namespace {

std::string& currentInputName() {
  static std::string name;
  return name;
}

}  // namespace

void check(bool condition, const char* what) {
  if (condition) return;
  // Without a name both extra arguments are empty, leaving just the property.
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what,
               currentInputName().empty() ? "" : " (seed ", currentInputName().c_str());
  if (!currentInputName().empty()) std::fprintf(stderr, ")\n");
  std::abort();
}

void setCurrentInputName(std::string name) { currentInputName() = std::move(name); }

}  // namespace quatrima::fuzz
