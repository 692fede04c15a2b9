/*
 * Carries method calls as bytes over a messenger, in both directions. For outgoing calls, invoke()
 * wraps invokeMethod(), which encodes the call, sends it under the channel name and decodes the
 * reply for the callback. For incoming calls, the installed lambda decodes the bytes and gives the
 * handler the call with a MethodResult that owns the reply. Bytes that fail to decode become error
 * answers in either direction.
 */
#include "toolkit/channel/method_channel.h"

#include "toolkit/async/scheduler.h"
#include "toolkit/codec/standard_codec.h"

namespace qtk {
namespace {

// Any failure to decode, malformed bytes or memory running out on a huge value alike, ends in
// the error reply: an exception escaping here would leave the other side without its answer.
MethodResponse decodeReply(const std::vector<uint8_t>& bytes) {
  try {
    return StandardCodec::decodeEnvelope(bytes);
  } catch (const std::exception& e) {
    return MethodResponse::error("malformed_reply", e.what());
  }
}

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  // The lambda captures the handler but not `this`, so it keeps working after this handle is
  // destroyed.
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](std::vector<uint8_t> message, BinaryReply reply) {
        MethodCall call;
        try {
          call = StandardCodec::decodeMethodCall(message);
        } catch (const std::exception& e) {
          reply(StandardCodec::encodeErrorEnvelope(
              "malformed_call", std::string("Malformed method call: ") + e.what()));
          return;
        }
        // If the handler throws or drops the result unanswered, the MethodResult destructor still
        // replies with not implemented.
        handler(call, std::make_unique<MethodResult>(std::move(reply)));
      });
}

void MethodChannel::setMethodCallHandler(MethodCallFunction function, void* userData) {
  // Wrapping a null pointer in the lambda below would give a non-empty std::function, which passes
  // the other overload's check and crashes on the first call.
  if (!function) {
    setMethodCallHandler(nullptr);
    return;
  }
  setMethodCallHandler(
      [function, userData](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        function(call, std::move(result), userData);
      });
}

void MethodChannel::setMethodCallHandler(std::nullptr_t) {
  messenger_->setMessageHandler(name_, nullptr);
}

void MethodChannel::invokeMethod(std::string method, EncodableValue arguments,
                                 MethodResponseCallback onResponse) {
  std::vector<uint8_t> message;
  try {
    message = StandardCodec::encodeMethodCall({std::move(method), std::move(arguments)});
  } catch (const CodecError& e) {
    // Without a callback an encoding failure is dropped silently, and nothing is sent.
    if (onResponse) {
      // Still answered on a later loop turn, like every reply.
      Scheduler::current().post([onResponse = std::move(onResponse),
                                 response = MethodResponse::error("encoding_failed", e.what())] {
        onResponse(response);
      });
    }
    return;
  }
  std::function<void(std::vector<uint8_t>)> onReply;
  // An empty `onResponse` must leave `onReply` empty: wrapped, it would look like a wanted reply
  // and throw std::bad_function_call when the reply arrives.
  if (onResponse) {
    onReply = [onResponse = std::move(onResponse)](std::vector<uint8_t> reply) {
      onResponse(decodeReply(reply));
    };
  }
  messenger_->send(name_, std::move(message), std::move(onReply));
}

Future<EncodableValue> MethodChannel::invoke(std::string method, EncodableValue arguments) {
  Completer<EncodableValue> completer;
  // Copied before `method` is moved away; the callback needs the name for MissingPluginException.
  std::string methodName = method;
  invokeMethod(std::move(method), std::move(arguments),
               [completer, methodName = std::move(methodName),
                channel = name_](const MethodResponse& response) {
                 switch (response.kind) {
                   case MethodResponse::Kind::success:
                     completer.complete(response.value);
                     break;
                   case MethodResponse::Kind::error:
                     completer.completeError(std::make_exception_ptr(
                         PlatformException(response.errorCode, response.errorMessage)));
                     break;
                   case MethodResponse::Kind::notImplemented:
                     completer.completeError(
                         std::make_exception_ptr(MissingPluginException(methodName, channel)));
                     break;
                 }
               });
  return completer.future();
}

}  // namespace qtk
