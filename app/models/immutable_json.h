// A JSON value that never changes once built (server-defined objects held in the state, such as
// the shared-listening object). Copies share the value; the default is one shared empty object.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

namespace quatrima {

class ImmutableJson {
 public:
  ImmutableJson() : value_(sharedEmptyObject()) {}
  ImmutableJson(nlohmann::json value)  // NOLINT(google-explicit-constructor)
      : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

  const nlohmann::json& value() const { return *value_; }
  const nlohmann::json& operator*() const { return *value_; }
  const nlohmann::json* operator->() const { return value_.get(); }

  bool sameAs(const ImmutableJson& other) const { return value_ == other.value_; }
  friend bool operator==(const ImmutableJson& a, const ImmutableJson& b) {
    return a.value_ == b.value_ || *a.value_ == *b.value_;
  }

 private:
  static const std::shared_ptr<const nlohmann::json>& sharedEmptyObject() {
    static const auto empty = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    return empty;
  }

  std::shared_ptr<const nlohmann::json> value_;
};

}  // namespace quatrima
