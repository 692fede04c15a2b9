/*
 * Accepts TCP connections on a loopback port and joins each one to a fresh connection to the
 * target port, copying bytes both ways with two asynchronous splices. The incoming handler, the
 * cut and the destructor share one State, whose `cut` flag decides whether a newcomer is relayed
 * or closed. Accepting and copying advance only while the main context runs.
 */
#include "tests/support/cuttable_relay.h"

#include <gio/gio.h>

#include <stdexcept>
#include <vector>

namespace quatrima::test {

namespace {

// One relayed connection: the client's and the server's, spliced both ways. Each direction's
// splice holds the pair until it ended, so a pair outlives the relay's list when it must.
struct Pair {
  GSocketConnection* client = nullptr;
  GSocketConnection* server = nullptr;
  GCancellable* cancel = g_cancellable_new();

  // The pair owns one reference to each object. Both connections must be set before it is
  // destroyed, because g_object_unref does not accept null.
  ~Pair() {
    g_object_unref(client);
    g_object_unref(server);
    g_object_unref(cancel);
  }
  // Cancelling makes both pending splices finish, so their callbacks run and release the pair.
  // This is reached more than once for a pair, from each splice's end and from dropAll; closing a
  // closed stream again changes nothing.
  void close() {
    g_cancellable_cancel(cancel);
    g_io_stream_close(G_IO_STREAM(client), nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(server), nullptr, nullptr);
  }
};

// Copies what `from` receives into what `to` sends, until end of stream, an error or a cancel.
void splice(const std::shared_ptr<Pair>& pair, GIOStream* from, GIOStream* to) {
  const auto done = [](GObject* source, GAsyncResult* result, gpointer data) {
    g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, nullptr);
    auto* held = static_cast<std::shared_ptr<Pair>*>(data);
    // Either direction's end ends the connection.
    (*held)->close();
    delete held;
  };
  const auto flags =
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET);
  // The callback data is a heap copy of the shared pointer, which `done` deletes. It keeps the
  // streams and the cancellable alive while the splice runs, even after the list has dropped the
  // pair.
  g_output_stream_splice_async(g_io_stream_get_output_stream(to), g_io_stream_get_input_stream(from), flags,
                               G_PRIORITY_DEFAULT, pair->cancel, done, new std::shared_ptr<Pair>(pair));
}

}  // namespace

struct CuttableRelay::State {
  GSocketService* service = nullptr;
  std::uint16_t port = 0;
  std::uint16_t target = 0;
  bool cut = false;
  std::vector<std::shared_ptr<Pair>> pairs;

  // Clearing the list gives up only its own references: each pair lives on until its splice
  // callbacks have run in the main context. Pairs that ended by themselves stay listed until this
  // call.
  void dropAll() {
    for (const auto& pair : pairs) pair->close();
    pairs.clear();
  }
};

CuttableRelay::CuttableRelay(std::uint16_t targetPort) : state_(std::make_shared<State>()) {
  state_->target = targetPort;
  state_->service = g_socket_service_new();
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 lets the system pick a free port; `bound` receives the address with the actual number,
  // which port() reports.
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  GSocketAddress* bound = nullptr;
  const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(state_->service), address,
                                                           G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                                           &bound, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!listening) {
    const std::string reason = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("relay cannot listen: " + reason);
  }
  state_->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(state_->service, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
                     auto* state = static_cast<State*>(data);
                     // During a cut the listener stays open, so a client's TCP connect still
                     // succeeds and the connection is closed at once.
                     if (state->cut) {
                       g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                       return TRUE;
                     }
                     GSocketClient* connector = g_socket_client_new();
                     // This connect blocks the loop thread. A listening server on the same thread
                     // is no obstacle, since the kernel completes the handshake before the server
                     // accepts.
                     GSocketConnection* server =
                         g_socket_client_connect_to_host(connector, "127.0.0.1", state->target, nullptr, nullptr);
                     g_object_unref(connector);
                     if (server == nullptr) {
                       g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                       return TRUE;
                     }
                     auto pair = std::make_shared<Pair>();
                     // The signal only lends `connection`, so the pair takes its own reference;
                     // `server` already comes with one.
                     pair->client = G_SOCKET_CONNECTION(g_object_ref(connection));
                     pair->server = server;
                     state->pairs.push_back(pair);
                     splice(pair, G_IO_STREAM(pair->client), G_IO_STREAM(pair->server));
                     splice(pair, G_IO_STREAM(pair->server), G_IO_STREAM(pair->client));
                     return TRUE;
                   }),
                   state_.get());
  g_socket_service_start(state_->service);
}

CuttableRelay::~CuttableRelay() {
  g_socket_service_stop(state_->service);
  g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
  // The handler holds a bare State pointer, so it is disconnected by that pointer before the State
  // goes away, in case something else still references the service.
  g_signal_handlers_disconnect_matched(state_->service, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, state_.get());
  g_object_unref(state_->service);
  state_->dropAll();
}

std::uint16_t CuttableRelay::port() const { return state_->port; }

void CuttableRelay::cut() {
  // Connections dropped here do not come back with restore(), which only lets new ones through; a
  // client has to reconnect.
  state_->cut = true;
  state_->dropAll();
}

void CuttableRelay::restore() { state_->cut = false; }

bool CuttableRelay::isCut() const { return state_->cut; }

}  // namespace quatrima::test
