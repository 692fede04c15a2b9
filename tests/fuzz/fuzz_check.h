// Shared by the fuzz targets: a property check that fails the run in both builds.
//
// Every target defines LLVMFuzzerTestOneInput(data, size). Built with scripts/fuzz.sh it is a
// libFuzzer program under address and undefined-behaviour sanitizers; in the normal build it is
// a test that replays the target's seed corpus (corpus/<target>/), so an input that once broke
// a parser keeps failing CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quatrima::fuzz {

// Ends the run with `what` (and, in the replay, the seed file's name) unless `condition` holds.
// libFuzzer keeps the input that got here as a crash.
void check(bool condition, const char* what);

// The replay names the seed it runs, for check's message.
void setCurrentInputName(std::string name);

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quatrima::fuzz
