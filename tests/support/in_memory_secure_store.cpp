/*
 * Holds secrets in a map and answers through futures that are already settled on return. The
 * unavailable_ switch makes reading, writing and removing fail alike.
 */
#include "tests/support/platform_doubles.h"

namespace quatrima::platform {
namespace {

// Builds a fresh exception for each failed call, which reaches the caller through the future and
// not as a throw.
std::exception_ptr unavailableError() {
  return std::make_exception_ptr(SecureStoreError("in-memory secure store set unavailable"));
}

}  // namespace

qtk::Future<std::optional<std::string>> InMemorySecureStore::read(std::string key) {
  if (unavailable_) return qtk::Future<std::optional<std::string>>::failed(unavailableError());
  auto found = entries_.find(key);
  return qtk::Future<std::optional<std::string>>::ready(
      found == entries_.end() ? std::nullopt : std::optional<std::string>(found->second));
}

qtk::Future<void> InMemorySecureStore::write(std::string key, std::string value) {
  // Checked before the map is touched, so a failed write leaves the old entry as it was.
  if (unavailable_) return qtk::Future<void>::failed(unavailableError());
  entries_[std::move(key)] = std::move(value);
  return qtk::Future<void>::ready();
}

qtk::Future<void> InMemorySecureStore::remove(std::string key) {
  if (unavailable_) return qtk::Future<void>::failed(unavailableError());
  entries_.erase(key);
  return qtk::Future<void>::ready();
}

}  // namespace quatrima::platform
