// The local development server: the service's protocol as a real server speaks it, for trying
// the app on one machine and for testing screens end to end. One port serves the WebSocket
// ("/ws") and the HTTP origin ("/health", "/kvkk.json"). Everything runs on the GLib default
// main context of the thread that starts it, so a test can run it on its own loop beside the
// clients it drives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devserver/hub.h"

typedef struct _SoupServer SoupServer;

namespace quatrima::devserver {

class ChatFileStore;

struct DevServerOptions {
  std::string bindAddress = "127.0.0.1";
  // 0: any free port (see port()).
  std::uint16_t port = 0;
  // Empty: the state lives in memory only. Otherwise it is read at start (when the file exists)
  // and written after every change.
  std::filesystem::path stateFile;
  // Passwords of the seeded users by username, instead of the development defaults; also set on
  // those accounts when they come from the state file.
  std::map<std::string, std::string> passwords;
  // Where console lines go; standard output when empty.
  std::function<void(const std::string&)> print;
};

// A user seeded at start, with the password it signs in with.
struct SeededUser {
  std::string id;
  std::string username;
  std::string email;
  std::string password;
};

class DevServer {
 public:
  explicit DevServer(DevServerOptions options = {});
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Loads or seeds the state and starts listening; throws with a readable reason when the state
  // file cannot be read or the address cannot be bound.
  void start();

  std::uint16_t port() const { return port_; }
  // "ws://HOST:PORT/ws" and "http://HOST:PORT".
  std::string url() const;
  std::string httpOrigin() const;

  // The users seeded on this start (empty when the state came from a file that had them).
  const std::vector<SeededUser>& seededUsers() const { return seeded_; }
  // The id of the seeded room (also its invitation code).
  static constexpr const char* kSeedRoomId = "DEVODA1";
  // The codes the server printed instead of e-mailing, oldest first.
  const std::vector<IssuedCode>& issuedCodes() const { return hub_->issuedCodes(); }
  ServerState& state() { return state_; }
  std::size_t connectionCount() const { return hub_->peerCount(); }

 private:
  void seed();
  void listen();
  void serveHttp();
  void printBanner();

  DevServerOptions options_;
  ServerState state_;
  std::unique_ptr<Hub> hub_;
  std::vector<SeededUser> seeded_;
  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
  struct Socket;
  std::vector<std::unique_ptr<Socket>> sockets_;
  // Files kept for chat messages; after the server, so its handlers never outlive it.
  std::unique_ptr<ChatFileStore> chatFiles_;

 public:
  ChatFileStore& chatFiles() { return *chatFiles_; }
};

}  // namespace quatrima::devserver
