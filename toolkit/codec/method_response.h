// The reply to one method call: a value, an error, or "not implemented".
#pragma once

#include <string>

#include "toolkit/codec/encodable_value.h"

namespace qtk {

struct MethodResponse {
  enum class Kind { success, error, notImplemented };

  Kind kind = Kind::notImplemented;
  EncodableValue value;      // success only
  std::string errorCode;     // error only, e.g. "invalid_arguments"
  std::string errorMessage;  // error only, a fixed human-readable text

  static MethodResponse success(EncodableValue result = {}) {
    return {Kind::success, std::move(result), {}, {}};
  }
  static MethodResponse error(std::string code, std::string message) {
    return {Kind::error, {}, std::move(code), std::move(message)};
  }
  static MethodResponse notImplemented() { return {}; }

  bool isSuccess() const { return kind == Kind::success; }
  bool isError() const { return kind == Kind::error; }
  bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

}  // namespace qtk
