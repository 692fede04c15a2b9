// A client signed in as user "a" on virtual time, whose server offers app activities, with a
// recording sound player; frames come over the fake server's socket.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/notifications/notifications_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {

class ActivityClientTest : public VirtualTimeClientTest {
 protected:
  void SetUp() override {
    QuatrimaClientConfig configuration = config();
    secrets->write("quatrima_session", "token-a");
    welcomeWith({{"appActivity", true}});
    signInAs("a", "token-a");
    startClient(std::move(configuration));
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    test::pumpFor(std::chrono::milliseconds(10), time.get());
    server->clearFrames();
  }

  // Sends `text` over the socket and waits until the client handled it (one notification).
  void fromServerText(const std::string& text) {
    const int before = notifications;
    ASSERT_TRUE(server->latest().sendText(text));
    ASSERT_TRUE(pumpUntil([&] { return notifications > before; }));
  }
  void fromServer(const nlohmann::json& frame) { fromServerText(frame.dump()); }

  // A game activity as a peer's client reports it, last updated `age` before now.
  static nlohmann::json activity(const std::string& name, std::chrono::seconds age = std::chrono::seconds(0)) {
    const DateTime updated = qtk::Scheduler::current().wallNow() - age;
    return {{"appId", "game_1"},
            {"name", name},
            {"kind", "game"},
            {"startedAt", formatIso8601Utc(updated - std::chrono::minutes(5))},
            {"updatedAt", formatIso8601Utc(updated)}};
  }

  std::optional<std::string> shownActivity(const std::string& userId) const {
    const auto found = client->social().appActivityFor(userId);
    return found ? std::optional<std::string>(found->label()) : std::nullopt;
  }
};

}  // namespace quatrima
