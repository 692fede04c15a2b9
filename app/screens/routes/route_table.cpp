/*
 * Ties the shell's route keys to the factories that build their screens; the table is made on the
 * first call and shared by reference afterwards.
 */
#include "app/screens/routes/route_table.h"

#include "app/screens/auth/auth_screen.h"
#include "app/screens/chat/room_screen.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/update/required_update_screen.h"

namespace quatrima {

const RouteTable& routeTable() {
  static const RouteTable table = {
      {RouteKey::RequiredUpdate, makeRequiredUpdateScreen},
      {RouteKey::Auth, makeAuthScreen},
      {RouteKey::Home, makeHomeScreen},
      {RouteKey::Room, makeRoomScreen},
  };
  return table;
}

}  // namespace quatrima
