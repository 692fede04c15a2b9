/*
 * Encodes the answer to one method call and passes it to the stored reply function. An empty
 * `reply_` marks the call as answered, so the destructor's not-implemented reply goes out only if
 * no answer came first.
 */
#include "toolkit/channel/method_result.h"

#include "toolkit/codec/standard_codec.h"

namespace qtk {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

MethodResult::~MethodResult() { notImplemented(); }

void MethodResult::success(const EncodableValue& result) {
  if (hasReplied()) return;
  std::vector<uint8_t> bytes;
  try {
    bytes = StandardCodec::encodeSuccessEnvelope(result);
  } catch (const CodecError& e) {
    bytes = StandardCodec::encodeErrorEnvelope("reply_encoding_failed", e.what());
  }
  send(std::move(bytes));
}

void MethodResult::error(const std::string& code, const std::string& message) {
  if (hasReplied()) return;
  send(StandardCodec::encodeErrorEnvelope(code, message));
}

void MethodResult::notImplemented() {
  if (hasReplied()) return;
  send(StandardCodec::encodeNotImplemented());
}

void MethodResult::send(std::vector<uint8_t> bytes) {
  BinaryReply reply = std::move(reply_);
  // A moved-from std::function may still be non-empty, so hasReplied() needs this explicit reset
  // before the reply runs.
  reply_ = nullptr;
  reply(std::move(bytes));
}

}  // namespace qtk
