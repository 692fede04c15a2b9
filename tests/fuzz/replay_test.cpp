// The normal build's form of a fuzz target: every seed of its corpus runs once through
// LLVMFuzzerTestOneInput. A failed check or a crash fails the test and names the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/address_space_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Named after the target (FuzzReplay.codec, ...), so every target's test has its own name.
TEST(FuzzReplay, QUATRIMA_FUZZ_NAME) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(QUATRIMA_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << QUATRIMA_FUZZ_CORPUS;
  // Like libFuzzer's memory limit: an input that makes a parser reserve gigabytes fails here too,
  // instead of being granted address space it never touches.
  quatrima::test::limitAddressSpaceGrowth(size_t{2} << 30);
  for (const auto& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    quatrima::fuzz::setCurrentInputName(seed.filename().string());
    // Exactly the input's bytes, as libFuzzer passes them: nothing to read past the end.
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    EXPECT_EQ(LLVMFuzzerTestOneInput(copy.get(), bytes.size()), 0) << seed.filename();
  }
  quatrima::fuzz::setCurrentInputName({});
}

}  // namespace
