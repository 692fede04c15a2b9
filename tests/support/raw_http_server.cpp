/*
 * Steals the connection of each request from libsoup, writes the set head on it and keeps it in
 * connections_, so the test decides when more bytes go out and when it ends. A read stays pending
 * on a connection to notice the client leaving; drip(), closeAll() and that read share its open
 * flag. answerWith() has to come before the request, as the head is written on arrival. The read
 * callbacks run only while the main context is pumped.
 */
#include "tests/support/raw_http_server.h"

#include <libsoup/soup.h>

#include <array>
#include <stdexcept>

namespace quatrima::test {

// Shared by connections_ and the pending read: whichever lets go last destroys it, so the buffer
// outlives the read into it.
struct RawHttpServer::Connection {
  GIOStream* stream = nullptr;
  bool open = true;
  std::array<char, 1024> buffer{};

  ~Connection() {
    if (open) g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }

  // A read that ends (the client closed) or fails tells that the client gave up.
  static void watch(const std::shared_ptr<Connection>& connection) {
    g_input_stream_read_async(
        g_io_stream_get_input_stream(connection->stream), connection->buffer.data(), connection->buffer.size(),
        G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes back the heap-allocated shared_ptr passed as user data, so both ways out of the
          // callback release it.
          std::unique_ptr<std::shared_ptr<Connection>> held(static_cast<std::shared_ptr<Connection>*>(data));
          const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
          if (count <= 0) {
            (*held)->open = false;
            return;
          }
          // Bytes from the client are dropped. A new read has to be started, or a later close
          // would go unseen.
          watch(*held);
        },
        new std::shared_ptr<Connection>(connection));
  }
};

RawHttpServer::RawHttpServer(std::filesystem::path certificateChainPem, std::filesystem::path privateKeyPem) {
  tls_ = !certificateChainPem.empty() && !privateKeyPem.empty();
  GError* error = nullptr;
  if (tls_) {
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(certificateChainPem.c_str(), privateKeyPem.c_str(), &error);
    if (certificate == nullptr) throw std::runtime_error(error->message);
    server_ = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
  } else {
    server_ = soup_server_new(nullptr, nullptr);
  }
  // A null path makes the handler answer requests for any path.
  soup_server_add_handler(
      server_, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
        static_cast<RawHttpServer*>(self)->accept(message);
      },
      this, nullptr);
  const auto flags = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                          (tls_ ? SOUP_SERVER_LISTEN_HTTPS : 0));
  if (!soup_server_listen_local(server_, 0, flags, &error)) throw std::runtime_error(error->message);
  // Port 0 above lets the system choose a free port, which is read back from the listening
  // address.
  GSList* uris = soup_server_get_uris(server_);
  port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

RawHttpServer::~RawHttpServer() {
  closeAll();
  connections_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
  // Runs the callbacks already due, so reads ended by the close can release their connections.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::string RawHttpServer::origin() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

void RawHttpServer::accept(SoupServerMessage* message) {
  auto connection = std::make_shared<Connection>();
  // libsoup sends no response of its own once the connection is stolen; the reference now belongs
  // to Connection.
  connection->stream = soup_server_message_steal_connection(message);
  g_output_stream_write_all(g_io_stream_get_output_stream(connection->stream), head_.data(), head_.size(), nullptr,
                            nullptr, nullptr);
  g_output_stream_flush(g_io_stream_get_output_stream(connection->stream), nullptr, nullptr);
  connections_.push_back(connection);
  Connection::watch(connection);
}

void RawHttpServer::drip(std::string_view bytes) {
  for (const auto& connection : connections_) {
    if (!connection->open) continue;
    GOutputStream* output = g_io_stream_get_output_stream(connection->stream);
    if (!g_output_stream_write_all(output, bytes.data(), bytes.size(), nullptr, nullptr, nullptr) ||
        !g_output_stream_flush(output, nullptr, nullptr)) {
      connection->open = false;
    }
  }
}

void RawHttpServer::closeAll() {
  for (const auto& connection : connections_) {
    if (!connection->open) continue;
    connection->open = false;
    g_io_stream_close(connection->stream, nullptr, nullptr);
  }
}

std::size_t RawHttpServer::openConnectionCount() const {
  std::size_t count = 0;
  for (const auto& connection : connections_) count += connection->open ? 1 : 0;
  return count;
}

}  // namespace quatrima::test
