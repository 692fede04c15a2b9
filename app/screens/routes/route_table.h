// Which screen each route of the shell shows: one entry per route, in `route_table.cpp`.
#pragma once

#include "app/screens/screen_kit/routed_screen.h"

namespace quatrima {

const RouteTable& routeTable();

}  // namespace quatrima
