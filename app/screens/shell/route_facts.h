// The facts of the client the shell routes by, read in one go, so a notification that changes
// none of them (a heartbeat, a chat message) leaves the route and its layers alone.
#pragma once

#include <cstdint>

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
// Reads them into `facts`, the record of the previous reading: the facts held in the state are
// read again only when the state was written since `stateRevision`, which then moves with it.
void readRouteFacts(QuatrimaClient& client, RouteFacts& facts, std::uint64_t& stateRevision);

}  // namespace quatrima
