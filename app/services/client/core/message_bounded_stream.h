// The connection's byte stream as the WebSocket reads it, with a bound on one whole message.
//
// libsoup 3.2 limits each frame it reads, not a message: a server that sends one message as
// endless continuation frames without FIN is buffered without end. This stream counts the bytes
// read since the last delivered message and fails the read that passes the bound with libsoup's
// own "too big" error (SOUP_WEBSOCKET_ERROR, SOUP_WEBSOCKET_CLOSE_TOO_BIG), so the connection
// ends exactly as it does for one oversized frame.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GIOStream GIOStream;

namespace quatrima {

// A new stream over `base` (pollable, like every socket or TLS connection) that first hands out
// `alreadyRead`: bytes the handshake read past its own end. Reading fails once more than
// `limit` bytes arrived since the last messageBoundedStreamDelivered(). Takes its own reference
// on `base`; the caller owns the returned one.
GIOStream* newMessageBoundedStream(GIOStream* base, std::string alreadyRead, std::uint64_t limit);

// A message was delivered: counting starts again. Any other stream is left alone.
void messageBoundedStreamDelivered(GIOStream* stream);

}  // namespace quatrima
