/*
 * Runs a libsoup server on the default main context and turns its callbacks into recorded frames
 * and scripted answers. A new socket passes through accepted(), which wraps it in a FakeConnection
 * and calls the open handler; each text message then goes from the connection's signal to
 * received(), which parses, records and perhaps answers it. Connections stay in the list after
 * they close, so an index keeps naming the same client. Fragmented messages bypass libsoup's
 * framing and are written straight to the stream by a main loop source.
 */
#include "tests/support/fake_server.h"

#include <stdexcept>
#include <utility>

#include <libsoup/soup.h>

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

// Big enough for the largest frames tests send (history pages, key lists).
constexpr guint64 kMaxPayload = 16 * 1024 * 1024;

struct ErrorFree { void operator()(GError* error) const { g_error_free(error); } };

}  // namespace

// Gives a key for looking up answers: empty when the JSON is not an object or has no type, and the
// dumped value when the type is not a string, so {"type": 5} gives "5".
std::string ReceivedFrame::type() const {
  if (!json.is_object() || !json.contains("type")) return {};
  const auto& value = json["type"];
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// ---- FakeConnection -------------------------------------------------------------------------

FakeConnection::FakeConnection(FakeServer& server, std::size_t index, SoupWebsocketConnection* socket)
    : server_(server), index_(index), socket_(socket) {
  // Holds its own reference, since the socket must outlive the callback that delivered it.
  g_object_ref(socket_);
  soup_websocket_connection_set_max_incoming_payload_size(socket_, kMaxPayload);
  g_signal_connect(socket_, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
                     auto* connection = static_cast<FakeConnection*>(self);
                     // Binary messages are neither recorded nor answered.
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

// Order matters: the fragment source and the signal handlers both carry this pointer, so they go
// before the stream is closed and the socket released. The null socket makes a second call
// harmless and isOpen() false.
void FakeConnection::detach() {
  fragments_.reset();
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

// Writes the frames of one fragmented message with non-blocking writes whenever the socket
// takes more, so it never blocks the loop the client shares.
struct FragmentWriter {
  GPollableOutputStream* output = nullptr;
  // Frames are built once and reused, so a long message costs three buffers however many fragments
  // it has.
  std::string first;   // header and payload of the first frame
  std::string middle;  // of each continuation frame
  std::string last;    // of the final continuation frame
  std::size_t fragments = 0;
  std::size_t index = 0;   // the frame being written
  std::size_t offset = 0;  // written of it
  // Counts header bytes as well as payload.
  std::uint64_t sent = 0;
  GSource* source = nullptr;

  ~FragmentWriter() {
    stop();
    if (output != nullptr) g_object_unref(output);
  }
  // Destroying detaches the source from the main loop; the unref gives up the writer's own
  // reference. Both are needed.
  void stop() {
    if (source == nullptr) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
  // Index 0 is tested first, so a single fragment uses the first frame. With three fragments the
  // order is first, middle, last.
  const std::string& frame() const {
    if (index == 0) return first;
    return index + 1 == fragments ? last : middle;
  }
  // False once everything is written or the connection failed.
  bool writeSome() {
    while (index < fragments) {
      const std::string& current = frame();
      GError* error = nullptr;
      // A write may take only part of the frame; offset remembers where the next one resumes.
      const gssize count = g_pollable_output_stream_write_nonblocking(output, current.data() + offset,
                                                                      current.size() - offset, nullptr, &error);
      if (count < 0) {
        // A full socket is not a failure: true keeps the source waiting until there is room. Other
        // errors end the writing.
        const bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(error);
        return later;
      }
      offset += static_cast<std::size_t>(count);
      sent += static_cast<std::uint64_t>(count);
      if (offset == current.size()) {
        ++index;
        offset = 0;
      }
    }
    return false;
  }
};

namespace {

// A server frame: not masked, with the 64-bit length form (fragments here are large).
std::string frameOf(std::uint8_t opcode, bool fin, std::size_t payloadBytes) {
  std::string frame;
  // The top bit is FIN: a final text frame starts with 0x81, an unfinished one with 0x01.
  frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | opcode));
  // 127 announces an eight-byte length, and the clear top bit means unmasked.
  frame.push_back(static_cast<char>(127));
  // Most significant byte first: 65536 becomes 00 00 00 00 00 01 00 00, for a ten-byte header in
  // all.
  for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payloadBytes >> shift) & 0xFF));
  frame.append(payloadBytes, 'x');
  return frame;
}

}  // namespace

void FakeConnection::sendFragments(std::size_t fragmentBytes, std::size_t fragments, bool finish) {
  if (!isOpen() || fragments == 0) return;
  auto writer = std::make_shared<FragmentWriter>();
  GOutputStream* output = g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(socket_));
  writer->output = G_POLLABLE_OUTPUT_STREAM(g_object_ref(output));
  // Opcode 1 starts a text message and opcode 0 continues it. The first frame carries FIN only
  // when it is also the last one.
  writer->first = frameOf(0x1, finish && fragments == 1, fragmentBytes);
  writer->middle = frameOf(0x0, false, fragmentBytes);
  writer->last = frameOf(0x0, finish, fragmentBytes);
  writer->fragments = fragments;
  // Replaces an earlier writer, whose destructor stops its source; the callback below finds the
  // current writer through this field.
  fragments_ = writer;
  writer->source = g_pollable_output_stream_create_source(writer->output, nullptr);
  g_source_set_callback(
      writer->source,
      G_SOURCE_FUNC(+[](GObject*, gpointer data) -> gboolean {
        auto* self = static_cast<FakeConnection*>(data);
        if (self->closed_ || !self->fragments_->writeSome()) {
          // The field is cleared because returning G_SOURCE_REMOVE already destroys the source;
          // stop() must not touch it again.
          g_source_unref(std::exchange(self->fragments_->source, nullptr));
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      }),
      this, nullptr);
  // A null context is the default one, which the tests pump.
  g_source_attach(writer->source, nullptr);
}

std::uint64_t FakeConnection::fragmentedBytesSent() const { return fragments_ ? fragments_->sent : 0; }

int FakeConnection::peerCloseCode() const {
  return socket_ != nullptr ? soup_websocket_connection_get_close_code(socket_) : 0;
}

void FakeConnection::close() {
  if (isOpen()) soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
}

// Tests closed_ rather than isOpen(), so a connection in the middle of its closing handshake can
// still be cut. closed_ is set here without waiting for the signal.
void FakeConnection::drop() {
  if (socket_ == nullptr || closed_) return;
  g_io_stream_close(soup_websocket_connection_get_io_stream(socket_), nullptr, nullptr);
  closed_ = true;
}

// ---- FakeServer -----------------------------------------------------------------------------

FakeServer::FakeServer(FakeServerOptions options) : options_(std::move(options)) {
  // One path without the other leaves the server on plain HTTP.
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
    // The server keeps its own reference to the certificate.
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
  // Port 0 lets the system choose a free port, which listen() stores. The handler is in place
  // before the first client can connect.
  listen(0);
}

FakeServer::~FakeServer() {
  // Connections refer to this server and its sockets, so they are torn down first.
  connections_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
  // Let the closes reach the wire before the next test starts.
  drainPending();
}

// Used both for the first start with port 0 and for coming back on the stored port. Throws when
// the port cannot be bound.
void FakeServer::listen(std::uint16_t port) {
  GError* raw = nullptr;
  auto flags = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                    (tls_ ? SOUP_SERVER_LISTEN_HTTPS : 0));
  if (!soup_server_listen_local(server_, port, flags, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    throw std::runtime_error(std::string("fake server cannot listen: ") + error->message);
  }
  GSList* uris = soup_server_get_uris(server_);
  // The port actually bound is read back, as the requested one may be 0.
  if (uris != nullptr) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::string FakeServer::url() const {
  // With TLS the host is a name, because the client checks it against the certificate.
  return (tls_ ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port_) + options_.path;
}

std::string FakeServer::httpOrigin() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeServer::serveHttp(const std::string& path, int status, std::string body) {
  // Checked before the assignment, which creates the entry. The handler is added once per path and
  // looks its answer up on each request, so a later call only has to replace the map entry.
  const bool known = httpAnswers_.count(path) > 0;
  httpAnswers_[path] = HttpAnswer{status, std::move(body)};
  if (known) return;
  soup_server_add_handler(
      server_, path.c_str(),
      +[](SoupServer*, SoupServerMessage* message, const char* requested, GHashTable*, gpointer self) {
        auto& server = *static_cast<FakeServer*>(self);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        // Recorded before the lookup, so requests answered 404 are listed too. Only the presence
        // of the header is noted, not its value.
        server.httpRequests_.push_back(
            {requested, soup_message_headers_get_one(headers, "x-quatrima-session-token") != nullptr});
        // libsoup also hands a handler the paths below its own, so with "/a" served, "/a/b"
        // arrives here and gets 404.
        const auto found = server.httpAnswers_.find(requested);
        if (found == server.httpAnswers_.end()) {
          soup_server_message_set_status(message, 404, nullptr);
          return;
        }
        soup_server_message_set_status(message, static_cast<guint>(found->second.status), nullptr);
        // Copied, because serveHttp() may replace the body before the response is written.
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, found->second.body.data(),
                                         found->second.body.size());
      },
      this, nullptr);
}

void FakeServer::refuseConnections() { soup_server_disconnect(server_); }

// port_ survives refuseConnections(), so url() stays valid throughout.
void FakeServer::acceptConnections() { listen(port_); }

void FakeServer::accepted(SoupWebsocketConnection* socket) {
  // The index is the list size before the insertion, so the first client is 0. Signal handlers
  // hold the connection's address, which the unique_ptr keeps fixed while the vector grows.
  connections_.push_back(std::unique_ptr<FakeConnection>(new FakeConnection(*this, connections_.size(), socket)));
  if (onOpen_) onOpen_(*connections_.back());
}

void FakeServer::received(std::size_t index, std::string text) {
  ReceivedFrame frame{index, std::move(text), nullptr};
  // The false turns off exceptions: bad JSON comes back as a discarded value, stored as null.
  frame.json = nlohmann::json::parse(frame.text, nullptr, false);
  if (frame.json.is_discarded()) frame.json = nullptr;
  const std::string type = frame.type();
  // A copy is stored and the local frame is handed to the answer, so an answer may call
  // clearFrames(). Recording comes before the silent check, so a silent server still collects
  // frames.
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
  // Closed connections are still in the list; send() returns false for them and does nothing.
  for (auto& connection : connections_) connection->send(frame);
}

void FakeServer::dropAll() {
  for (auto& connection : connections_) connection->drop();
}

nlohmann::json FakeServer::welcomeFrame(nlohmann::json capabilities, std::string clientId) {
  // A braced list of pairs that each start with a string becomes a JSON object; the frames below
  // rely on this too.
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
  // The display name repeats the username.
  return {{"id", id}, {"username", username}, {"displayName", username}};
}

}  // namespace quatrima::test
