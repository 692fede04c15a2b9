/*
 * Binds a loopback socket to a free port and listens without ever accepting: the kernel completes
 * TCP connects into the backlog, and nothing reads or answers them.
 */
#include "tests/support/silent_listener.h"

#include <stdexcept>

#include <gio/gio.h>

namespace quatrima::test {

SilentListener::SilentListener() {
  GError* error = nullptr;
  socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  // Stops at the first step that fails, so error holds that step's message.
  const bool ok = socket_ != nullptr && g_socket_bind(socket_, address, TRUE, &error) && g_socket_listen(socket_, &error);
  g_object_unref(address);
  g_object_unref(loopback);
  if (!ok) {
    const std::string message = error != nullptr ? error->message : "socket";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("silent listener: " + message);
  }
  // Port 0 was requested, so the port the system chose is asked from the bound socket.
  GSocketAddress* bound = g_socket_get_local_address(socket_, nullptr);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
}

SilentListener::~SilentListener() {
  if (socket_ != nullptr) {
    g_socket_close(socket_, nullptr);
    g_object_unref(socket_);
  }
}

}  // namespace quatrima::test
