/*
 * Shows the open room's id on a placeholder titled "Oda", read from the client's state whenever
 * the screen asks for it.
 */
#include "app/screens/chat/room_screen.h"

#include "app/screens/screen_kit/placeholder_screen.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeRoomScreen(const ScreenContext& context) {
  QuatrimaClient& client = context.client;
  return std::make_unique<PlaceholderScreen>(
      "Oda", client,
      [&client]() -> const std::string& {
        // The function returns a reference, so the empty id for "no room" must outlive the call.
        static const std::string noRoom;
        const std::optional<std::string>& roomId = client.state().currentRoomId();
        return roomId ? *roomId : noRoom;
      },
      context.pendingLink);
}

}  // namespace quatrima
