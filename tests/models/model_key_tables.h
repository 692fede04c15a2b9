// Checks that a record reads each listed key into the listed field, one key at a time.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

template <class Model>
struct TextKey {
  const char* key;
  std::string Model::*field;
};

// For each case, a map holding only that key (as a number, to also see the text form) must
// fill the field.
template <class Model, class Read>
void expectTextKeys(const std::vector<TextKey<Model>>& cases, Read read) {
  for (const TextKey<Model>& c : cases) {
    SCOPED_TRACE(c.key);
    const Model model = read(nlohmann::json{{c.key, 42}});
    EXPECT_EQ(model.*(c.field), "42");
  }
}

template <class Model>
struct FlagKey {
  const char* key;
  bool Model::*field;
  bool defaultValue;  // true for the flags that only the literal false turns off
};

template <class Model, class Read>
void expectFlagKeys(const std::vector<FlagKey<Model>>& cases, Read read) {
  for (const FlagKey<Model>& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(read(nlohmann::json::object()).*(c.field), c.defaultValue);
    EXPECT_EQ(read(nlohmann::json{{c.key, "yes"}}).*(c.field), c.defaultValue);
    EXPECT_TRUE(read(nlohmann::json{{c.key, true}}).*(c.field));
    EXPECT_FALSE(read(nlohmann::json{{c.key, false}}).*(c.field));
  }
}
