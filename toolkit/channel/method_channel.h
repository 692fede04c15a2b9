// Named method channels over a BinaryMessenger, with the standard codec.
//
//   qtk::MethodChannel window(messenger, "quatrima/window");
//   window.setMethodCallHandler([](const qtk::MethodCall& call, auto result) {
//     if (call.method == "restoreFrame") return result->success();
//     result->notImplemented();
//   });
//   co_await window.invoke("restoreFrame");
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/async/future.h"
#include "toolkit/channel/binary_messenger.h"
#include "toolkit/channel/method_result.h"
#include "toolkit/channel/platform_exception.h"
#include "toolkit/codec/encodable_value.h"
#include "toolkit/codec/method_call.h"
#include "toolkit/codec/method_response.h"

namespace qtk {

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
// The C-style form native code installs: one function and one user-data pointer per channel.
using MethodCallFunction = void (*)(const MethodCall& call, std::unique_ptr<MethodResult> result,
                                    void* userData);
using MethodResponseCallback = std::function<void(const MethodResponse& response)>;

// A light handle: a messenger and a channel name; copies name the same channel. The installed
// handler belongs to the messenger and stays installed after this handle is gone, until a null
// handler replaces it. Loop thread only.
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Handles calls arriving on this channel. Bytes that do not decode into a call (malformed, or
  // too large for the memory left) are answered with the error "malformed_call" and never reach
  // the handler.
  void setMethodCallHandler(MethodCallHandler handler);
  void setMethodCallHandler(MethodCallFunction function, void* userData);
  // Removes the handler; calls are then answered as not implemented.
  void setMethodCallHandler(std::nullptr_t);

  // Calls `method` on the other side. `onResponse` runs on a later loop turn with the reply; a
  // reply that does not decode (malformed, or too large for the memory left) reads as the error
  // "malformed_reply", arguments the codec cannot carry as the error "encoding_failed". An empty
  // `onResponse` means fire and forget.
  void invokeMethod(std::string method, EncodableValue arguments = {},
                    MethodResponseCallback onResponse = {});

  // The awaitable form: the success value, or a failure with PlatformException (error reply)
  // or MissingPluginException (not implemented).
  Future<EncodableValue> invoke(std::string method, EncodableValue arguments = {});

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace qtk
