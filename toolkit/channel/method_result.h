// The reply side of one incoming method call.
#pragma once

#include <string>

#include "toolkit/channel/binary_messenger.h"
#include "toolkit/codec/encodable_value.h"

namespace qtk {

// Answers one call exactly once: the first of success(), error() or notImplemented() is sent,
// later calls are ignored, and destroying the result without answering sends not implemented.
// It may be kept and answered later (e.g. when an asynchronous job finishes), on the loop thread.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  // A value the codec cannot carry (nesting too deep) is answered with the error
  // "reply_encoding_failed" instead.
  void success(const EncodableValue& result = {});
  // An error with a code such as "invalid_arguments" and a fixed message; no details.
  void error(const std::string& code, const std::string& message);
  void notImplemented();

  bool hasReplied() const { return !reply_; }

 private:
  void send(std::vector<uint8_t> bytes);

  BinaryReply reply_;
};

}  // namespace qtk
