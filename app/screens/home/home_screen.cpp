#include "app/screens/home/home_screen.h"

#include "app/screens/screen_kit/placeholder_screen.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

std::unique_ptr<RoutedScreen> makeHomeScreen(const ScreenContext& context) {
  return std::make_unique<PlaceholderScreen>("Ana Sayfa", context.client, nullptr, context.pendingLink);
}

}  // namespace quatrima
