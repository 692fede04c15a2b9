// A screen test against the development server: the client signs in for real (as "deniz"
// unless the test sets `signInAs` in its constructor) on a server in the test process, so a
// screen shows the rooms, friends and messages the server seeded and answers like a real one.
// For exact frames keep ScreenTest and the fake server.
#pragma once

#include <string>

#include "tests/support/dev_server_fixture.h"
#include "tests/support/screen_fixture.h"

namespace quatrima::test {

class DevServerScreenTest : public ScreenTest {
 protected:
  bool signIn() override {
    startClient(config(dev.url()));
    client->connect();
    if (!pumpUntil([this] { return client->state().connected(); })) return false;
    client->session().login(signInAs, dev.password(signInAs));
    // The first lists arrive right after the sign-in; wait for them so a screen starts full.
    return pumpUntil([this] { return client->state().user().has_value() && !client->state().rooms().empty(); },
                     std::chrono::seconds(10));
  }

  std::string signInAs = "deniz";
  TestDevServer dev;
};

}  // namespace quatrima::test
