// Asking a friend for a remote-control session against the fake server: the exact request for
// both directions, one request at a time while one waits either way, and the server's answers
// that end the wait.
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Access = QuatrimaClientTestAccess;

const json kControlPeer = {{"id", "client-9"}, {"userId", "u9"}, {"name", "Ece"}};
constexpr const char* kBusy = "Zaten devam eden bir uzaktan kontrol işlemi var.";

class RemoteControlRequestTest : public VirtualTimeClientTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startSignedIn());
    server->clearFrames();
  }

  DesktopToolsModule& tools() { return client->desktopTools(); }
  void receive(const json& frame) {
    Access::receive(*client, frame);
    test::pumpFor(std::chrono::milliseconds(10), time.get());
  }
  std::vector<ordered_json> requests() {
    std::vector<ordered_json> result;
    for (const auto& frame : server->frames()) {
      if (frame.type() == "remoteControlRequest") result.push_back(ordered_json::parse(frame.text));
    }
    return result;
  }
  // Asks, and reports how many requests reached the server by then.
  std::size_t ask(const std::string& userId, bool wantsControl) {
    const std::size_t before = requests().size();
    tools().requestRemoteControl(userId, wantsControl);
    pumpUntil([&] { return requests().size() > before; }, std::chrono::milliseconds(300));
    return requests().size();
  }
};

TEST_F(RemoteControlRequestTest, OneRequestAtATimeUntilTheServerEndsTheWait) {
  // To control the friend's desktop: the target and the mode, in this order after the type.
  ASSERT_EQ(ask("u9", true), 1u);
  const ordered_json first = requests()[0];
  std::vector<std::string> keys;
  for (auto item = first.begin(); item != first.end(); ++item) keys.push_back(item.key());
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), (std::vector<std::string>{"type", "targetUserId", "mode"}));
  EXPECT_EQ(first["targetUserId"], "u9");
  EXPECT_EQ(first["mode"], "control_target");
  EXPECT_FALSE(tools().outgoingRemoteControlRequest()) << "stored only when the server says it waits";

  // The server holds it: another request is refused on the status line and not sent.
  receive({{"type", "remoteControlOutgoing"}, {"requestId", "r1"}, {"mode", "control_target"}, {"target", kControlPeer}});
  ASSERT_TRUE(tools().outgoingRemoteControlRequest());
  EXPECT_EQ(tools().outgoingRemoteControlRequest()->requestId, "r1");
  EXPECT_EQ(ask("u9", false), 1u);
  EXPECT_EQ(client->state().status(), kBusy);

  // Refused by the friend: the wait ends with the attempts left, and the next request goes,
  // this time asking the friend to control this desktop.
  receive({{"type", "remoteControlRejected"}, {"reason", "rejected"}, {"attemptsRemaining", 2}});
  EXPECT_FALSE(tools().outgoingRemoteControlRequest());
  EXPECT_EQ(client->state().status(), "Uzaktan kontrol isteği reddedildi. Kalan deneme: 2");
  ASSERT_EQ(ask("u9", false), 2u);
  EXPECT_EQ(requests()[1]["mode"], "request_control_of_me");
  EXPECT_EQ(requests()[1]["targetUserId"], "u9");

  // A request of the friend's waiting for this user's answer blocks too, until it is cancelled.
  receive({{"type", "remoteControlIncoming"}, {"requestId", "r2"}, {"mode", "control_target"}, {"from", kControlPeer}});
  EXPECT_EQ(ask("u9", true), 2u);
  receive({{"type", "remoteControlCancelled"}});
  EXPECT_EQ(ask("u9", true), 3u);

  // A timed-out request frees the way as well, and says so.
  receive({{"type", "remoteControlOutgoing"}, {"requestId", "r3"}, {"mode", "control_target"}, {"target", kControlPeer}});
  EXPECT_EQ(ask("u9", true), 3u);
  receive({{"type", "remoteControlRejected"}, {"reason", "timeout"}});
  EXPECT_EQ(client->state().status(), "Uzaktan kontrol isteği zaman aşımına uğradı.");
  EXPECT_EQ(ask("u9", true), 4u);
}

}  // namespace
}  // namespace quatrima
