// One method call on a channel: the method's name and its arguments.
#pragma once

#include <string>

#include "toolkit/codec/encodable_value.h"

namespace qtk {

struct MethodCall {
  std::string method;
  // Usually a string-keyed map, read key by key with a type check; null when there are none.
  EncodableValue arguments;

  // The argument under `key` when the arguments are a map holding it, else nullptr.
  const EncodableValue* argument(const std::string& key) const { return arguments.findInMap(key); }
  // The argument under `key` when present and of kind T, else nullptr.
  template <class T>
  const T* argumentAs(const std::string& key) const {
    return arguments.findAs<T>(key);
  }
};

}  // namespace qtk
