/*
 * Runs a WebSocket server whose libsoup objects live on one private thread and context. The
 * constructor starts that thread and blocks until it has published the URL or failed to listen;
 * other threads then reach it only by queueing work on the context. The mutex guards the
 * connection list and the start-up handshake, while the destructor queues a quit and joins,
 * leaving the thread to release its own connections and server.
 */
#include "bench/support/threaded_websocket_server.h"

#include <glib.h>
#include <libsoup/soup.h>

namespace quatrima::bench {
namespace {

struct SendJob {
  SoupWebsocketConnection* connection;
  std::vector<const std::string*> texts;
};

}  // namespace

ThreadedWebSocketServer::ThreadedWebSocketServer(std::string greeting) : greeting_(std::move(greeting)) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { run(); });
  // The predicate covers a thread that finished starting before this wait began. Since url_ is
  // written before started_ under the same mutex, url() needs no lock afterwards.
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return started_; });
}

ThreadedWebSocketServer::~ThreadedWebSocketServer() {
  g_main_context_invoke(
      context_, +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread still uses the loop and context while shutting down, so both are released only
  // after the join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

int ThreadedWebSocketServer::connectionCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(connections_.size());
}

void ThreadedWebSocketServer::send(int connection, std::vector<const std::string*> texts) {
  SoupWebsocketConnection* target = nullptr;
  {
    std::lock_guard lock(mutex_);
    // An index with no connection yet throws std::out_of_range, so wait for connectionCount() to
    // exceed it first.
    target = connections_.at(static_cast<std::size_t>(connection));
  }
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        const auto* job = static_cast<SendJob*>(data);
        for (const std::string* text : job->texts) soup_websocket_connection_send_text(job->connection, text->c_str());
        return G_SOURCE_REMOVE;
      },
      new SendJob{target, std::move(texts)}, +[](gpointer data) { delete static_cast<SendJob*>(data); });
}

void ThreadedWebSocketServer::run() {
  // Must precede the server's creation: libsoup attaches its sources to the thread-default
  // context, which would otherwise be the global one.
  g_main_context_push_thread_default(context_);
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_websocket_handler(
      server_, "/ws", nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer self) {
        auto* server = static_cast<ThreadedWebSocketServer*>(self);
        // libsoup drops its own reference after the handler, so this one keeps the connection open
        // until run() ends.
        g_object_ref(connection);
        soup_websocket_connection_set_max_incoming_payload_size(connection, 16u * 1024 * 1024);
        soup_websocket_connection_send_text(connection, server->greeting_.c_str());
        std::lock_guard lock(server->mutex_);
        // Entries stay after a peer closes, which keeps send()'s indices stable: the third
        // connection opened is always index 2.
        server->connections_.push_back(connection);
      },
      this, nullptr);
  std::string url;
  // Port 0 lets the system choose a free port, read back from the server's URI below.
  if (soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr) {
      url = "ws://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/ws";
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  {
    std::lock_guard lock(mutex_);
    url_ = url;
    started_ = true;
  }
  ready_.notify_all();
  if (!url.empty()) g_main_loop_run(loop_);
  {
    std::lock_guard lock(mutex_);
    for (SoupWebsocketConnection* connection : connections_) g_object_unref(connection);
    connections_.clear();
  }
  soup_server_disconnect(server_);
  g_object_unref(server_);
  // What the unrefs left to do (closing sockets) runs before the context goes.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  g_main_context_pop_thread_default(context_);
}

}  // namespace quatrima::bench
