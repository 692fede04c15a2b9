#include "app/screens/home/home_screen.h"

#include "app/screens/screen_kit/placeholder_screen.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeHomeScreen(const ScreenContext& context) {
  QuatrimaClient& client = context.client;
  // The status line carries what the tray and the shell report, e.g. that the overlay is missing.
  return std::make_unique<PlaceholderScreen>("Ana Sayfa", client,
                                             [&client]() -> const std::string& { return client.state().status(); },
                                             context.pendingLink);
}

}  // namespace quatrima
