// How a method invoked with MethodChannel::invoke() fails.
#pragma once

#include <stdexcept>
#include <string>

namespace qtk {

// The other side answered with an error reply.
struct PlatformException : std::runtime_error {
  PlatformException(std::string errorCode, std::string errorMessage)
      : std::runtime_error("PlatformException(" + errorCode + ", " + errorMessage + ")"),
        code(std::move(errorCode)),
        message(std::move(errorMessage)) {}

  std::string code;     // e.g. "invalid_arguments"
  std::string message;  // the fixed human-readable text of the reply
};

// Nobody serves the channel, or its handler does not know the method.
struct MissingPluginException : std::runtime_error {
  MissingPluginException(const std::string& method, const std::string& channel)
      : std::runtime_error("No implementation found for method " + method + " on channel " +
                           channel) {}
};

}  // namespace qtk
