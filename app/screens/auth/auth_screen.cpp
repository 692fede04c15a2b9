#include "app/screens/auth/auth_screen.h"

#include "app/screens/screen_kit/placeholder_screen.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeAuthScreen(const ScreenContext& context) {
  QuatrimaClient& client = context.client;
  return std::make_unique<PlaceholderScreen>("Giriş", client, [&client]() -> const std::string& { return client.state().status(); },
                                             context.pendingLink);
}

}  // namespace quatrima
