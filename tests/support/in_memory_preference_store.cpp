/*
 * Keeps preferences in a map that the constructor fills, so values last only as long as the store
 * object. Lookups return copies and never add an entry.
 */
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {

InMemoryPreferenceStore::InMemoryPreferenceStore(std::map<std::string, nlohmann::json> initial)
    : values_(std::move(initial)) {}

std::optional<nlohmann::json> InMemoryPreferenceStore::get(const std::string& key) const {
  // Looking up with find keeps a missing key from being inserted. A stored JSON null still comes
  // back as a present value, unlike a missing key.
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void InMemoryPreferenceStore::set(const std::string& key, nlohmann::json value) {
  values_[key] = std::move(value);
}

void InMemoryPreferenceStore::remove(const std::string& key) { values_.erase(key); }

bool InMemoryPreferenceStore::contains(const std::string& key) const { return values_.count(key) != 0; }

std::vector<std::string> InMemoryPreferenceStore::keys() const {
  std::vector<std::string> result;
  result.reserve(values_.size());
  for (const auto& entry : values_) result.push_back(entry.first);
  return result;
}

// A test can set answerFlush_ to decide how flushing ends; without it the flush is already
// complete.
qtk::Future<void> InMemoryPreferenceStore::flush() { return answerFlush_ ? answerFlush_() : qtk::Future<void>::ready(); }

}  // namespace quatrima::platform
