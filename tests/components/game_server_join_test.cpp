// Joining a shared game server through the desktop's opener, and the three ways it can end.
#include <gtest/gtest.h>

#include "app/ui_logic/game_server_join.h"
#include "tests/support/platform_doubles.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

class GameServerJoining : public ::testing::Test {
 protected:
  qtk::ScopedVirtualScheduler loop;
  platform::FakeProcessLauncher launcher;

  // The error text the join failed with, or nothing when it succeeded.
  std::optional<std::string> join(const std::string& password) {
    const auto share = GameServerShare::fromJson(
        {{"game", "cs2"}, {"name", "Maç"}, {"host", "10.0.0.5"}, {"port", 27015}, {"password", password}});
    auto joining = joinGameServer(*share, launcher);
    EXPECT_TRUE(loop.waitUntil([&] { return joining.isReady(); }, std::chrono::seconds(5)));
    try {
      joining.get();
      return std::nullopt;
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  }
};

TEST_F(GameServerJoining, OpensSteamsConnectAddress) {
  EXPECT_EQ(join(""), std::nullopt);
  EXPECT_EQ(join("gizli"), std::nullopt);
  ASSERT_EQ(launcher.calls().size(), 2u);
  EXPECT_EQ(launcher.calls()[0].argv, (std::vector<std::string>{"gio", "open", "steam://connect/10.0.0.5:27015"}));
  EXPECT_EQ(launcher.calls()[1].argv[2], "steam://connect/10.0.0.5:27015/gizli");
}

TEST_F(GameServerJoining, AnOpenerThatOpensNothingIsTheSteamFailure) {
  launcher.enqueueResult("gio", {.exitStatus = 2});
  EXPECT_EQ(join(""), "Bad state: Steam açılamadı. Steam kurulu ve oturum açık olmalı.");
  launcher.enqueueResult("gio", {.timedOut = true});
  EXPECT_EQ(join(""), "Bad state: Steam açılamadı. Steam kurulu ve oturum açık olmalı.");
  // An opener that cannot start at all passes its own reason on.
  launcher.enqueueResult("gio", {.failedToStart = true, .startError = "gio: not found"});
  EXPECT_EQ(join(""), "gio: not found");
}

}  // namespace
}  // namespace quatrima
