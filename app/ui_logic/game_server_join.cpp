/*
 * Awaits the desktop opener on the share's connect address and turns its result into exceptions,
 * testing for a failed start first so its reason survives.
 */
#include "app/ui_logic/game_server_join.h"

#include "app/ui_logic/link_opener.h"

namespace quatrima {

qtk::Future<void> joinGameServer(GameServerShare share, platform::ProcessLauncher& launcher) {
  auto opening = ui::openWithDesktop(share.steamConnectUrl(), launcher);
  const platform::ProcessResult result = co_await opening;
  if (result.failedToStart) throw std::runtime_error(result.startError);
  if (!result.succeeded()) throw GameServerJoinError();
}

}  // namespace quatrima
