/*
 * Announces room archive results through the client state and ends this part's waits when the
 * client is disposed.
 */
#include "app/services/parts/quatrima_client_commands.h"

#include "app/services/quatrima_client.h"

namespace quatrima {

void QuatrimaClientCommands::_announceRoomArchive(const std::string& text) {
  roomArchiveNotice = text;
  // Counts up even when the same text comes twice, so a repeat is still seen as new.
  ++roomArchiveNoticeSerial;
  QuatrimaStateChanges changes;
  changes.status = text;
  client_.setState(client_.state().copyWith(changes));
}

void QuatrimaClientCommands::_endWaitsForDispose() {
  profileLinkTimer.cancel();
  if (friendRequestCompleter && !friendRequestCompleter->isCompleted()) {
    friendRequestCompleter->complete(std::string(client_text::kNoServerAnswer));
  }
}

}  // namespace quatrima
