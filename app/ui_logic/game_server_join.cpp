#include "app/ui_logic/game_server_join.h"

#include <chrono>

#include "app/platform/process_launcher.h"

namespace quatrima {

qtk::Future<void> joinGameServer(GameServerShare share, platform::ProcessLauncher& launcher) {
  std::vector<std::string> argv{"gio", "open", share.steamConnectUrl()};
  platform::ProcessOptions options;
  // The opener hands the address to Steam and returns; one that hangs has not opened it.
  options.timeLimit = std::chrono::seconds(20);
  auto opening = launcher.run(std::move(argv), options);
  const platform::ProcessResult result = co_await opening;
  if (result.failedToStart) throw std::runtime_error(result.startError);
  if (!result.succeeded()) throw GameServerJoinError();
}

}  // namespace quatrima
