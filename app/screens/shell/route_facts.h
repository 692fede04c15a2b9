// The facts of the client the shell routes by, read in one go, so a notification that changes
// none of them (a heartbeat, a chat message) leaves the route and its layers alone.
#pragma once

#include "app/shell/router.h"

namespace quatrima {

class QuatrimaClient;

struct RouteFacts {
  RouteInputs inputs;
  // A connection attempt runs (the lost-connection layer's button says so).
  bool reconnecting = false;
  bool operator==(const RouteFacts&) const = default;
};

RouteFacts routeFactsOf(QuatrimaClient& client);

}  // namespace quatrima
