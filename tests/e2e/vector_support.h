// Reading the recorded test vectors where they lie (never copied into the project), and a
// random source that replays the bytes a recorded operation drew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/services/e2e/random_source.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e::test {

// <vectors>/<folder>: $QUATRIMA_VECTORS_DIR, else the folder configured at build time
// (<project>/../shared/vectors by default).
std::filesystem::path vectorFolder(std::string_view folder);
// The parsed file, or nothing when it is missing (the caller skips).
std::optional<nlohmann::json> loadVectorFile(std::string_view folder, std::string_view file);

// A vector's text field.
inline std::string str(const nlohmann::json& value) { return value.get<std::string>(); }

crypto::Bytes fromHex(std::string_view hex);
std::string toHex(crypto::ByteView bytes);

// Hands out exactly the given bytes in order; any further draw fails the test.
class ReplayRandom final : public crypto::RandomSource {
 public:
  explicit ReplayRandom(crypto::Bytes bytes) : bytes_(std::move(bytes)) {}
  void fill(std::span<uint8_t> out) override;
  bool exhausted() const { return position_ == bytes_.size(); }

 private:
  crypto::Bytes bytes_;
  size_t position_ = 0;
};

}  // namespace quatrima::e2e::test

// Loads `file` of vectors/<folder> into `var`, or skips the test when the vectors are absent.
#define QUATRIMA_LOAD_VECTORS(var, folder, file)                                                \
  const auto var##_loaded = ::quatrima::e2e::test::loadVectorFile(folder, file);                \
  if (!var##_loaded) {                                                                          \
    GTEST_SKIP() << "test vectors not found at "                                                \
                 << ::quatrima::e2e::test::vectorFolder(folder).string() << "/" << file;        \
  }                                                                                             \
  const nlohmann::json& var = *var##_loaded
