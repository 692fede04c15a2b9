// The fake server of the loopback tests: each connection is welcomed under its own id
// "c<index + 1>" and signed in as its own user "u<index + 1>" (the member lists keep one entry
// per user, so two connections of one user would never meet).
#pragma once

#include <string>

#include "tests/support/fake_server.h"

namespace quatrima::test {

// `capabilities` go into every "welcome".
inline void signEachConnectionInAsItsOwnUser(FakeServer& server, nlohmann::json capabilities = nlohmann::json::object()) {
  server.onOpen([capabilities](FakeConnection& connection) {
    connection.send(FakeServer::welcomeFrame(capabilities, "c" + std::to_string(connection.index() + 1)));
  });
  const auto signIn = [](FakeConnection& connection, const nlohmann::json&) {
    const std::string user = "u" + std::to_string(connection.index() + 1);
    connection.send(FakeServer::authSuccessFrame("token-a", FakeServer::userJson(user, user)));
  };
  server.answer("resume", signIn);
  server.answer("login", signIn);
}

}  // namespace quatrima::test
