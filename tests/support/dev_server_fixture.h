// The development server inside the test process, for end-to-end tests of the client and the
// screens: it listens on 127.0.0.1 on a free port, on the GLib default main context of the test
// thread (pump it like the fake server, see loop_pump.h), with the state in memory or in a file
// the test names. Its console lines are kept instead of printed.
//
//   test::TestDevServer server;
//   config.serverUrl = server.url();
//   client.session().login("deniz", server.password("deniz"));
//
// Seeded: "deniz", "ekin" and "mert" (password(name)); the room TestDevServer::kRoomId ("genel"
// and "Sesli Sohbet") with all three as members, deniz its owner; deniz and ekin friends with
// three direct messages; a friend request from mert to deniz.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/dev_server.h"

namespace quatrima::test {

class TestDevServer {
 public:
  static constexpr const char* kRoomId = devserver::DevServer::kSeedRoomId;

  // An empty path keeps the state in memory.
  explicit TestDevServer(std::filesystem::path stateFile = {});
  ~TestDevServer();

  std::string url() const { return server_->url(); }
  std::string httpOrigin() const { return server_->httpOrigin(); }
  std::uint16_t port() const { return server_->port(); }

  // The seeded user of that name; throws for another name.
  const devserver::SeededUser& user(std::string_view username) const;
  const std::string& password(std::string_view username) const { return user(username).password; }
  // The newest code the server printed for `purpose` ("registration", "passwordReset") and
  // the e-mail address; nothing when none was printed.
  std::optional<std::string> codeFor(std::string_view purpose, std::string_view address) const;
  const std::vector<std::string>& console() const { return *console_; }

  devserver::DevServer& server() { return *server_; }

 private:
  std::shared_ptr<std::vector<std::string>> console_ = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<devserver::DevServer> server_;
};

}  // namespace quatrima::test
