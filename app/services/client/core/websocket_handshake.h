// The HTTP upgrade that opens the WebSocket (RFC 6455, section 4), written and checked here
// rather than by libsoup: libsoup 3.2 hands out a connection only after it started reading it,
// and the stream has to be wrapped before that to bound a whole message
// (message_bounded_stream.h). No extension is offered: a compressed message grows while libsoup
// inflates it, past any bound on the bytes that arrive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima {

// Where a "ws" or "wss" address leads.
struct WebSocketTarget {
  bool tls = false;
  std::string host;
  int port = 0;
  std::string hostHeader;  // host, with ":port" when the address names one
  std::string resource;    // path and query, at least "/"
};

// Nothing when `uri` is no "ws"/"wss" address with a host.
std::optional<WebSocketTarget> webSocketTarget(const std::string& uri);

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
std::string newWebSocketKey();
// The Sec-WebSocket-Accept a server answers `key` with.
std::string webSocketAccept(std::string_view key);

// The GET that asks for the upgrade.
std::string upgradeRequest(const WebSocketTarget& target, std::string_view key);

// The response head may not grow beyond this.
inline constexpr std::size_t kMaxUpgradeResponseBytes = 16384;

// Where the response head ends in what arrived so far (just past its blank line), if it does.
std::optional<std::size_t> upgradeResponseEnd(std::string_view received);

// Checks a response head (up to its blank line): "101", the upgrade to "websocket", the accept
// value for `key`, and neither an extension nor a subprotocol, which were not asked for. Throws
// WebSocketOpenError.
void checkUpgradeResponse(std::string_view head, std::string_view key);

}  // namespace quatrima
