// The remote game controller's commands against the fake server: the exact frame with and
// without an agent, the status line while the command is out, nothing without a target, and
// the result replacing the status line.
#include "app/services/client/desktop_tools/desktop_tools_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using Access = QuatrimaClientTestAccess;

class RemoteGameCommandTest : public VirtualTimeClientTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startSignedIn());
    server->clearFrames();
  }

  std::vector<ordered_json> commands() {
    std::vector<ordered_json> result;
    for (const auto& frame : server->frames()) {
      if (frame.type() == "remoteGameCommand") result.push_back(ordered_json::parse(frame.text));
    }
    return result;
  }
  std::size_t command(const std::string& action, const std::string& target, const std::string& visualId = "") {
    const std::size_t before = commands().size();
    client->desktopTools().sendRemoteGameCommand(action, target, visualId);
    pumpUntil([&] { return commands().size() > before; }, std::chrono::milliseconds(300));
    return commands().size();
  }
  // The frame's keys other than the envelope's "capabilities", in the order they were written.
  static std::vector<std::string> keysOf(const ordered_json& frame) {
    std::vector<std::string> keys;
    for (auto item = frame.begin(); item != frame.end(); ++item) {
      if (item.key() != "capabilities") keys.push_back(item.key());
    }
    return keys;
  }
};

TEST_F(RemoteGameCommandTest, ACommandNamesItsDesktopAndSaysItIsOnItsWay) {
  int notified = 0;
  auto listening = client->listen([&] { ++notified; });
  const std::int64_t serial = client->state().remoteGameStatusSerial();

  ASSERT_EQ(command("cs2_start", "masa"), 1u);
  const ordered_json first = commands()[0];
  EXPECT_EQ(keysOf(first), (std::vector<std::string>{"type", "targetClientId", "action"}));
  EXPECT_EQ(first["targetClientId"], "masa");
  EXPECT_EQ(first["action"], "cs2_start");
  EXPECT_EQ(client->state().remoteGameStatus(), "Komut gönderiliyor…");
  EXPECT_EQ(client->state().remoteGameStatusSerial(), serial + 1);
  EXPECT_GE(notified, 1);

  // The chosen agent goes as the visual id; the status serial rises with every command.
  ASSERT_EQ(command("valorant_start", "diz", "jett"), 2u);
  const ordered_json second = commands()[1];
  EXPECT_EQ(keysOf(second), (std::vector<std::string>{"type", "targetClientId", "action", "visualId"}));
  EXPECT_EQ(second["visualId"], "jett");
  EXPECT_EQ(client->state().remoteGameStatusSerial(), serial + 2);

  // No desktop chosen: nothing goes and the status line stays.
  Access::receive(*client, {{"type", "remoteGameCommandResult"}, {"message", "CS2 otomatik kabul başlatıldı (waiting_game)."}});
  test::pumpFor(std::chrono::milliseconds(10), time.get());
  EXPECT_EQ(command("cs2_stop", ""), 2u);
  EXPECT_EQ(client->state().remoteGameStatus(), "CS2 otomatik kabul başlatıldı (waiting_game).");
  EXPECT_EQ(client->state().remoteGameStatusSerial(), serial + 3);
}

}  // namespace
}  // namespace quatrima
