#include "app/services/parts/quatrima_client_screen_share.h"

#include "app/services/parts/message_dispatcher.h"

namespace quatrima {

void QuatrimaClientScreenShare::registerHandlers(MessageDispatcher& dispatcher) {
  // The screen-share messages arrive with screen sharing; until then they change nothing.
  for (const char* type : {"screenShareStarted", "screenShareViewers"}) {
    dispatcher.on(type, [](const nlohmann::json&) {});
  }
}

}  // namespace quatrima
