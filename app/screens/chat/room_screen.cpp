#include "app/screens/chat/room_screen.h"

#include "app/screens/screen_kit/placeholder_screen.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeRoomScreen(const ScreenContext& context) {
  QuatrimaClient& client = context.client;
  return std::make_unique<PlaceholderScreen>(
      "Oda", client, [&client] { return client.state().currentRoomId().value_or(""); }, context.pendingLink);
}

}  // namespace quatrima
