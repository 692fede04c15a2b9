// Joining a shared game server: the desktop's opener hands Steam its connect address.
#pragma once

#include <stdexcept>

#include "app/models/game_server_share.h"
#include "toolkit/async/future.h"

namespace quatrima {
namespace platform {
class ProcessLauncher;
}

inline constexpr const char* kSteamOpenFailedText = "Steam açılamadı. Steam kurulu ve oturum açık olmalı.";

// The opener ran but nothing took the address. Its text form carries the "Bad state: " kind
// prefix that the join buttons strip before showing it (joinFailureText).
class GameServerJoinError : public std::runtime_error {
 public:
  GameServerJoinError() : std::runtime_error(std::string("Bad state: ").append(kSteamOpenFailedText)) {}
};

// Opens the share's Steam connect address with "gio open". Completes when the opener reports
// success; fails with GameServerJoinError when it reports failure (no handler for steam://, a
// hanging opener) and with std::runtime_error carrying the reason when the opener cannot start.
qtk::Future<void> joinGameServer(GameServerShare share, platform::ProcessLauncher& launcher);

}  // namespace quatrima
