#include "app/services/client/core/websocket_handshake.h"

#include <glib.h>
#include <libsoup/soup.h>

#include <array>
#include <memory>

#include "app/services/client/core/parsed_uri.h"
#include "app/services/client/core/websocket_connector_io.h"

namespace quatrima {
namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr const char* kInvalidAnswer = "Sunucu geçersiz bir WebSocket yanıtı verdi.";

std::string base64(const guchar* data, std::size_t size) {
  gchar* text = g_base64_encode(data, size);
  std::string result = text;
  g_free(text);
  return result;
}

// Address parts go into the request line and the Host header as they are: nothing that could
// end a line or a header may be in them.
bool plainHeaderText(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

struct HeadersFree {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

}  // namespace

std::optional<WebSocketTarget> webSocketTarget(const std::string& uri) {
  const ParsedUri parsed = parseUri(uri);
  if (!parsed) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  if ((scheme != "ws" && scheme != "wss") || host == nullptr || *host == '\0') return std::nullopt;
  WebSocketTarget target;
  target.tls = scheme == "wss";
  target.host = host;
  const int port = g_uri_get_port(parsed.get());
  target.port = port > 0 ? port : (target.tls ? 443 : 80);
  const bool literalV6 = target.host.find(':') != std::string::npos;
  target.hostHeader = literalV6 ? "[" + target.host + "]" : target.host;
  if (port > 0) target.hostHeader += ":" + std::to_string(port);
  const char* path = g_uri_get_path(parsed.get());
  target.resource = (path == nullptr || *path == '\0') ? "/" : path;
  if (const char* query = g_uri_get_query(parsed.get())) target.resource += std::string("?") + query;
  if (!plainHeaderText(target.hostHeader) || !plainHeaderText(target.resource)) return std::nullopt;
  return target;
}

std::string newWebSocketKey() {
  std::array<guchar, 16> nonce{};
  for (std::size_t i = 0; i < nonce.size(); i += 4) {
    const guint32 value = g_random_int();
    for (std::size_t j = 0; j < 4; ++j) nonce[i + j] = static_cast<guchar>(value >> (8 * j));
  }
  return base64(nonce.data(), nonce.size());
}

std::string webSocketAccept(std::string_view key) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(key.data()), static_cast<gssize>(key.size()));
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(kAcceptGuid.data()),
                    static_cast<gssize>(kAcceptGuid.size()));
  std::array<guint8, 20> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return base64(digest.data(), length);
}

std::string upgradeRequest(const WebSocketTarget& target, std::string_view key) {
  std::string request = "GET " + target.resource + " HTTP/1.1\r\n";
  request += "Host: " + target.hostHeader + "\r\n";
  request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  request += "Sec-WebSocket-Key: " + std::string(key) + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n\r\n";
  return request;
}

std::optional<std::size_t> upgradeResponseEnd(std::string_view received) {
  const std::size_t blank = received.find("\r\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  return blank + 4;
}

void checkUpgradeResponse(std::string_view head, std::string_view key) {
  // libsoup's reader takes the status line and the headers without the closing blank line.
  if (head.size() < 2) throw WebSocketOpenError(kInvalidAnswer);
  head.remove_suffix(2);
  std::unique_ptr<SoupMessageHeaders, HeadersFree> headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  guint status = 0;
  if (!soup_headers_parse_response(head.data(), static_cast<int>(head.size()), headers.get(), nullptr, &status,
                                   nullptr)) {
    throw WebSocketOpenError(kInvalidAnswer);
  }
  if (status != SOUP_STATUS_SWITCHING_PROTOCOLS) {
    throw WebSocketOpenError("Sunucu WebSocket bağlantısını kabul etmedi (HTTP " + std::to_string(status) + ").");
  }
  const char* accept = soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Accept");
  const bool upgraded = soup_message_headers_header_equals(headers.get(), "Upgrade", "websocket") &&
                        soup_message_headers_header_contains(headers.get(), "Connection", "upgrade");
  const bool unasked = soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Extensions") != nullptr ||
                       soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Protocol") != nullptr;
  if (!upgraded || unasked || accept == nullptr || webSocketAccept(key) != accept) {
    throw WebSocketOpenError(kInvalidAnswer);
  }
}

}  // namespace quatrima
