/*
 * Runs the development server: it wires the protocol handlers to one Hub and serves WebSocket,
 * plain HTTP and chat files from a single libsoup server. The constructor builds the hub and
 * registers its handlers; start then loads or seeds the state, listens and prints the banner, in
 * that order. A WebSocket text frame travels from the libsoup signal through its Socket to
 * Hub::dispatch with the matching Peer. Sockets, chat files and HTTP answers share the same hub,
 * so it must outlast their use of it.
 */
#include "devserver/dev_server.h"

#include <iostream>
#include <stdexcept>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "devserver/chat_file_store.h"
#include "devserver/handlers.h"
#include "devserver/http_routes.h"

namespace quatrima::devserver {
namespace {

// The client's own limit: avatars travel as data URLs of several megabytes, far above
// libsoup's default of 128 KiB.
constexpr guint64 kMaxIncomingPayload = 16 * 1024 * 1024;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

// One accepted WebSocket and its connection in the hub.
struct DevServer::Socket {
  DevServer* server = nullptr;
  SoupWebsocketConnection* socket = nullptr;
  Peer* peer = nullptr;

  ~Socket() {
    if (socket == nullptr) return;
    // The signal callbacks hold this as their data, so they are cut off first; otherwise the close
    // below could call back into an object being destroyed.
    g_signal_handlers_disconnect_by_data(socket, this);
    // libsoup lets a connection be closed once, so one that is already closing or closed is left
    // alone.
    if (soup_websocket_connection_get_state(socket) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    }
    g_object_unref(socket);
  }
};

DevServer::DevServer(DevServerOptions options) : options_(std::move(options)) {
  // Filled in before the hub is built, because the hub is given this same function.
  if (!options_.print) options_.print = [](const std::string& line) { std::cout << line << std::endl; };
  hub_ = std::make_unique<Hub>(state_, options_.print, options_.stateFile);
  const ServerLimits limits;
  addSessionHandlers(*hub_, limits);
  addAccountHandlers(*hub_, limits);
  addRoomHandlers(*hub_);
  addSocialHandlers(*hub_);
  addE2eHandlers(*hub_);
  addVoiceHandlers(*hub_);
  addFileHandlers(*hub_);
}

// Order matters: the sockets let go of their signals and close, then the server stops taking
// requests, and the hub, which the handlers use, is saved last. chatFiles_ is a member and dies
// after this body, when server_ has been released.
DevServer::~DevServer() {
  sockets_.clear();
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  hub_->saveNow();
}

void DevServer::start() {
  if (!options_.stateFile.empty()) {
    if (std::optional<ServerState> loaded = loadStateFile(options_.stateFile)) state_ = std::move(*loaded);
  }
  seed();
  listen();
  printBanner();
}

std::string DevServer::url() const { return "ws://" + options_.bindAddress + ":" + std::to_string(port_) + "/ws"; }

std::string DevServer::httpOrigin() const { return "http://" + options_.bindAddress + ":" + std::to_string(port_); }

void DevServer::listen() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_websocket_handler(
      server_, "/ws", nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection, gpointer self) {
        auto& server = *static_cast<DevServer*>(self);
        // Browsers always name the page's origin; the app never does. Refusing such requests
        // keeps a web page from reaching this loopback server with the known seed passwords.
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        if (soup_message_headers_get_one(headers, "Origin") != nullptr) {
          soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, "origin");
          return;
        }
        auto socket = std::make_unique<Socket>();
        socket->server = &server;
        socket->socket = connection;
        // libsoup drops its reference after this callback; the Socket keeps its own and gives it
        // back in its destructor.
        g_object_ref(connection);
        soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxIncomingPayload);
        socket->peer = &server.hub_->open(connection);
        g_signal_connect(connection, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
                           auto* held = static_cast<Socket*>(data);
                           if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                           gsize size = 0;
                           const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                           held->server->hub_->dispatch(*held->peer, std::string_view(text, size));
                         }),
                         socket.get());
        g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer data) {
                           auto* held = static_cast<Socket*>(data);
                           DevServer& owner = *held->server;
                           owner.hub_->closed(*held->peer);
                           // This destroys held, so nothing may touch it afterwards; owner was
                           // taken out first for that reason.
                           std::erase_if(owner.sockets_, [held](const auto& entry) { return entry.get() == held; });
                         }),
                         socket.get());
        server.hub_->send(*socket->peer, welcomeFrame(*socket->peer, ServerLimits{}));
        // The callbacks keep the bare Socket pointer. Growth of the vector moves the unique_ptr,
        // not the Socket, so that pointer stays valid.
        server.sockets_.push_back(std::move(socket));
      },
      this, nullptr);
  serveHttp();
  chatFiles_ = std::make_unique<ChatFileStore>(*hub_);
  // Routes are attached before the address is opened, so no request can arrive ahead of its
  // handler.
  chatFiles_->attach(server_);

  GError* raw = nullptr;
  GInetAddress* address = g_inet_address_new_from_string(options_.bindAddress.c_str());
  if (address == nullptr) throw std::runtime_error("geçersiz adres: " + options_.bindAddress);
  GSocketAddress* socketAddress = g_inet_socket_address_new(address, options_.port);
  g_object_unref(address);
  const gboolean listening = soup_server_listen(server_, socketAddress, static_cast<SoupServerListenOptions>(0), &raw);
  g_object_unref(socketAddress);
  if (!listening) {
    // Owns the error until the exception has copied its message, then frees it as the stack
    // unwinds.
    std::unique_ptr<GError, ErrorFree> error(raw);
    throw std::runtime_error(options_.bindAddress + ":" + std::to_string(options_.port) + " dinlenemiyor: " + error->message);
  }
  GSList* uris = soup_server_get_uris(server_);
  // With port 0 the system picks one, so the real port is read back from the server; url() and the
  // banner depend on it.
  if (uris != nullptr) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

void DevServer::serveHttp() {
  // A null path makes this the fallback: libsoup prefers the more specific handlers for /ws and
  // /chat-files.
  soup_server_add_handler(
      server_, nullptr,
      +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
        auto& server = *static_cast<DevServer*>(self);
        const HttpAnswer answer = answerHttp(soup_server_message_get_method(message), path, server.hub_->peerCount());
        soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
        if (!answer.body.empty()) {
          soup_server_message_set_response(message, answer.contentType.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                           answer.body.size());
        }
      },
      this, nullptr);
}

void DevServer::printBanner() {
  hub_->print("QUATRIMA geliştirme sunucusu hazır: " + url());
  hub_->print("  HTTP: " + httpOrigin() + "/health");
  if (!options_.stateFile.empty()) hub_->print("  Durum dosyası: " + options_.stateFile.string());
  for (const SeededUser& user : seeded_) {
    hub_->print("  Hesap: " + user.username + "  şifre: " + user.password + "  e-posta: " + user.email);
  }
  // Without newly seeded users the names come from the accounts in state_: ada and efe are joined
  // as "ada, efe".
  if (seeded_.empty()) {
    std::string names;
    for (const auto& [id, account] : state_.accounts) names += (names.empty() ? "" : ", ") + account.username;
    hub_->print("  Hesaplar durum dosyasından yüklendi: " + names);
    hub_->print("  (hazır hesapların şifresi, --password ile değiştirilmediyse: KULLANICI-gelistirme)");
  }
  if (state_.rooms.contains(kSeedRoomId)) hub_->print(std::string("  Oda davet kodu: ") + kSeedRoomId);
}

}  // namespace quatrima::devserver
