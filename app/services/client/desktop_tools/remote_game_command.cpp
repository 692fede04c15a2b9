// The remote game controller's commands to another of the user's desktops. The result comes
// back as "remoteGameCommandResult" and replaces the status line; there is no time-out here.
#include "app/services/client/desktop_tools/desktop_tools_module.h"

#include "app/models/quatrima_state.h"

namespace quatrima {

void DesktopToolsModule::sendRemoteGameCommand(const std::string& action, const std::string& targetClientId,
                                               const std::string& visualId) {
  if (targetClientId.empty()) return;
  QuatrimaStateChanges changes;
  changes.remoteGameStatus = std::string("Komut gönderiliyor…");
  changes.remoteGameStatusSerial = context_.state().remoteGameStatusSerial() + 1;
  context_.update(changes);
  context_.notify();
  nlohmann::ordered_json command{{"type", "remoteGameCommand"}, {"targetClientId", targetClientId}, {"action", action}};
  if (!visualId.empty()) command["visualId"] = visualId;
  context_.sendOrdered(command);
}

}  // namespace quatrima
