// Shared media of a voice channel: shared listening, the sound stage, its clips and imports,
// and the avatar cache's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;
class MessageDispatcher;

class QuatrimaClientSharedMedia {
 public:
  explicit QuatrimaClientSharedMedia(QuatrimaClient& client) : client_(client) {}

  void registerHandlers(MessageDispatcher& dispatcher);

  // A sound-stage upload or import is running, and of which kind ("youtube", ...).
  bool soundStageTransferActive = false;
  std::string soundStageTransferKind;
  std::string soundStageTransferMessage;
  std::int64_t soundStageTransferSerial = 0;
  // Raised whenever the sound-stage player is replaced, so a late play of the old one is ignored.
  std::int64_t soundStagePlayToken = 0;
  qtk::Timer soundStageWatchdog;

  // Sets the sound-stage transfer fields, shows `message` and notifies.
  void _setSoundStageTransfer(bool active, const std::string& kind, const std::string& message,
                              std::optional<double> progress = std::nullopt,
                              std::optional<bool> succeeded = std::nullopt, bool announce = false);

  // Dispose: the sound-stage player is taken out of service.
  void _disposeSoundStagePlayer() { ++soundStagePlayToken; }

  // Points the avatar cache at the session (an empty token: signed out).
  void _configureAvatarCache(const std::string&, const std::optional<std::string>&) {}

 private:
  QuatrimaClient& client_;
};

}  // namespace quatrima
