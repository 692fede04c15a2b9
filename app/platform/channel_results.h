// What the desktop controllers make of a runner method's answer.
#pragma once

#include "toolkit/async/future.h"
#include "toolkit/codec/encodable_value.h"

namespace quatrima::platform {

// Waits for a call whose answer carries nothing the caller needs (its failure still reaches the
// caller).
inline qtk::Future<void> discardValue(qtk::Future<qtk::EncodableValue> pending) { co_await pending; }

}  // namespace quatrima::platform
