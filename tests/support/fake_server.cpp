#include "tests/support/fake_server.h"

#include <stdexcept>

#include <libsoup/soup.h>

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

// Big enough for the largest frames tests send (history pages, key lists).
constexpr guint64 kMaxPayload = 16 * 1024 * 1024;

struct ErrorFree { void operator()(GError* error) const { g_error_free(error); } };

}  // namespace

std::string ReceivedFrame::type() const {
  if (!json.is_object() || !json.contains("type")) return {};
  const auto& value = json["type"];
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// ---- FakeConnection -------------------------------------------------------------------------

FakeConnection::FakeConnection(FakeServer& server, std::size_t index, SoupWebsocketConnection* socket)
    : server_(server), index_(index), socket_(socket) {
  g_object_ref(socket_);
  soup_websocket_connection_set_max_incoming_payload_size(socket_, kMaxPayload);
  g_signal_connect(socket_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
                     auto* connection = static_cast<FakeConnection*>(self);
                     if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                     gsize size = 0;
                     const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
                     connection->server_.received(connection->index_, std::string(data, size));
                   }),
                   this);
  g_signal_connect(socket_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) {
                     static_cast<FakeConnection*>(self)->closed_ = true;
                   }),
                   this);
}

FakeConnection::~FakeConnection() { detach(); }

void FakeConnection::detach() {
  if (socket_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(socket_, this);
  if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
    g_io_stream_close(soup_websocket_connection_get_io_stream(socket_), nullptr, nullptr);
  }
  g_object_unref(socket_);
  socket_ = nullptr;
}

bool FakeConnection::isOpen() const {
  return socket_ != nullptr && !closed_ &&
         soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN;
}

bool FakeConnection::send(const nlohmann::json& frame) { return sendText(frame.dump()); }

bool FakeConnection::sendText(std::string_view text) {
  if (!isOpen()) return false;
  // send_text wants a NUL-terminated string, so go through a std::string.
  const std::string copy(text);
  soup_websocket_connection_send_text(socket_, copy.c_str());
  return true;
}

bool FakeConnection::sendBinary(std::string_view bytes) {
  if (!isOpen()) return false;
  soup_websocket_connection_send_binary(socket_, bytes.data(), bytes.size());
  return true;
}

void FakeConnection::close() {
  if (isOpen()) soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
}

void FakeConnection::drop() {
  if (socket_ == nullptr || closed_) return;
  g_io_stream_close(soup_websocket_connection_get_io_stream(socket_), nullptr, nullptr);
  closed_ = true;
}

// ---- FakeServer -----------------------------------------------------------------------------

FakeServer::FakeServer(FakeServerOptions options) : options_(std::move(options)) {
  tls_ = !options_.certificateChainPem.empty() && !options_.privateKeyPem.empty();
  if (tls_) {
    GError* raw = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_files(
        options_.certificateChainPem.c_str(), options_.privateKeyPem.c_str(), &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (certificate == nullptr) {
      throw std::runtime_error(std::string("fake server certificate: ") + error->message);
    }
    server_ = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
  } else {
    server_ = soup_server_new(nullptr, nullptr);
  }
  soup_server_add_websocket_handler(
      server_, options_.path.c_str(), nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer self) {
        static_cast<FakeServer*>(self)->accepted(socket);
      },
      this, nullptr);
  listen(0);
}

FakeServer::~FakeServer() {
  connections_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
  // Let the closes reach the wire before the next test starts.
  drainPending();
}

void FakeServer::listen(std::uint16_t port) {
  GError* raw = nullptr;
  auto flags = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                    (tls_ ? SOUP_SERVER_LISTEN_HTTPS : 0));
  if (!soup_server_listen_local(server_, port, flags, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    throw std::runtime_error(std::string("fake server cannot listen: ") + error->message);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris != nullptr) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::string FakeServer::url() const {
  return (tls_ ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port_) + options_.path;
}

std::string FakeServer::httpOrigin() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeServer::serveHttp(const std::string& path, int status, std::string body) {
  const bool known = httpAnswers_.count(path) > 0;
  httpAnswers_[path] = HttpAnswer{status, std::move(body)};
  if (known) return;
  soup_server_add_handler(
      server_, path.c_str(),
      +[](SoupServer*, SoupServerMessage* message, const char* requested, GHashTable*, gpointer self) {
        auto& server = *static_cast<FakeServer*>(self);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        server.httpRequests_.push_back(
            {requested, soup_message_headers_get_one(headers, "x-quatrima-session-token") != nullptr});
        const auto found = server.httpAnswers_.find(requested);
        if (found == server.httpAnswers_.end()) {
          soup_server_message_set_status(message, 404, nullptr);
          return;
        }
        soup_server_message_set_status(message, static_cast<guint>(found->second.status), nullptr);
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, found->second.body.data(),
                                         found->second.body.size());
      },
      this, nullptr);
}

void FakeServer::refuseConnections() { soup_server_disconnect(server_); }

void FakeServer::acceptConnections() { listen(port_); }

void FakeServer::accepted(SoupWebsocketConnection* socket) {
  connections_.push_back(std::unique_ptr<FakeConnection>(new FakeConnection(*this, connections_.size(), socket)));
  if (onOpen_) onOpen_(*connections_.back());
}

void FakeServer::received(std::size_t index, std::string text) {
  ReceivedFrame frame{index, std::move(text), nullptr};
  frame.json = nlohmann::json::parse(frame.text, nullptr, false);
  if (frame.json.is_discarded()) frame.json = nullptr;
  const std::string type = frame.type();
  frames_.push_back(frame);
  if (silent_) return;
  auto found = answers_.find(type);
  if (found == answers_.end()) return;
  // Copy: an answer may replace itself.
  Answer answer = found->second;
  answer(*connections_.at(index), frame.json);
}

std::vector<nlohmann::json> FakeServer::framesOfType(std::string_view type) const {
  std::vector<nlohmann::json> result;
  for (const auto& frame : frames_) {
    if (frame.type() == type) result.push_back(frame.json);
  }
  return result;
}

std::size_t FakeServer::countOfType(std::string_view type) const {
  std::size_t count = 0;
  for (const auto& frame : frames_) count += frame.type() == type ? 1 : 0;
  return count;
}

std::size_t FakeServer::openConnectionCount() const {
  std::size_t count = 0;
  for (const auto& connection : connections_) count += connection->isOpen() ? 1 : 0;
  return count;
}

void FakeServer::sendToAll(const nlohmann::json& frame) {
  for (auto& connection : connections_) connection->send(frame);
}

void FakeServer::dropAll() {
  for (auto& connection : connections_) connection->drop();
}

nlohmann::json FakeServer::welcomeFrame(nlohmann::json capabilities, std::string clientId) {
  return {{"type", "welcome"},
          {"capabilities", std::move(capabilities)},
          {"serverVersion", "test-server"},
          {"clientId", std::move(clientId)},
          {"iceServers", nlohmann::json::array()}};
}

nlohmann::json FakeServer::authSuccessFrame(std::string token, nlohmann::json user) {
  return {{"type", "authSuccess"}, {"token", std::move(token)}, {"user", std::move(user)}};
}

nlohmann::json FakeServer::userJson(std::string id, std::string username) {
  return {{"id", id}, {"username", username}, {"displayName", username}};
}

}  // namespace quatrima::test
