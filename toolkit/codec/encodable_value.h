// The value model carried by method channels between the app module and native code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qtk {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;
using ByteArray = std::vector<uint8_t>;

// One value of the standard method codec. Integers and floating-point numbers are distinct kinds
// on purpose: a receiver that needs an integer rejects 1.0 and one that needs a double rejects 1.
// The typed accessors (`asString()`...) throw std::bad_variant_access on the wrong kind; the
// `find...` helpers are the checked way to read map arguments.
class EncodableValue : public std::variant<std::monostate, bool, int32_t, int64_t, double,
                                           std::string, ByteArray, EncodableList, EncodableMap> {
 public:
  using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                               ByteArray, EncodableList, EncodableMap>;
  using Variant::Variant;
  using Variant::operator=;

  EncodableValue() = default;
  // Defined out of line: GCC 12 reports false "may be used uninitialized" warnings when it
  // inlines the move of this variant into callers, and moves are everywhere.
  EncodableValue(const EncodableValue& other);
  EncodableValue(EncodableValue&& other) noexcept;
  EncodableValue& operator=(const EncodableValue& other);
  EncodableValue& operator=(EncodableValue&& other) noexcept;
  ~EncodableValue();
  // A string literal must become a string, never a bool.
  EncodableValue(const char* text) : Variant(std::string(text)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  bool isBool() const { return std::holds_alternative<bool>(*this); }
  bool isInt32() const { return std::holds_alternative<int32_t>(*this); }
  bool isInt64() const { return std::holds_alternative<int64_t>(*this); }
  // Either integer width; senders pick the narrowest one that fits.
  bool isInteger() const { return isInt32() || isInt64(); }
  bool isDouble() const { return std::holds_alternative<double>(*this); }
  bool isString() const { return std::holds_alternative<std::string>(*this); }
  bool isBytes() const { return std::holds_alternative<ByteArray>(*this); }
  bool isList() const { return std::holds_alternative<EncodableList>(*this); }
  bool isMap() const { return std::holds_alternative<EncodableMap>(*this); }

  bool asBool() const { return std::get<bool>(*this); }
  int32_t asInt32() const { return std::get<int32_t>(*this); }
  int64_t asInt64() const { return std::get<int64_t>(*this); }
  // The value of either integer kind, widened; throws std::bad_variant_access for other kinds.
  int64_t asInteger() const;
  double asDouble() const { return std::get<double>(*this); }
  const std::string& asString() const { return std::get<std::string>(*this); }
  const ByteArray& asBytes() const { return std::get<ByteArray>(*this); }
  const EncodableList& asList() const { return std::get<EncodableList>(*this); }
  EncodableList& asList() { return std::get<EncodableList>(*this); }
  const EncodableMap& asMap() const { return std::get<EncodableMap>(*this); }
  EncodableMap& asMap() { return std::get<EncodableMap>(*this); }

  // The entry under `key` when this is a map holding it, else nullptr.
  const EncodableValue* findInMap(const std::string& key) const;
  // The entry under `key` when present and of kind T, else nullptr:
  // `if (auto* url = args.findAs<std::string>("url")) ...`.
  template <class T>
  const T* findAs(const std::string& key) const {
    const EncodableValue* entry = findInMap(key);
    return entry ? std::get_if<T>(entry) : nullptr;
  }
  // The integer under `key` (either width, widened) when present, else empty.
  std::optional<int64_t> findInteger(const std::string& key) const;

  // A short name of the kind ("null", "bool", "int32"...), for error texts and test output.
  const char* kindName() const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const Variant&>(a) == static_cast<const Variant&>(b);
  }
};

}  // namespace qtk
