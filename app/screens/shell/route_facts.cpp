/*
 * Gathers what the router needs from the client into one comparable record. State-held facts are
 * guarded by the revision number; the rest are read on each call.
 */
#include "app/screens/shell/route_facts.h"

#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

// With 7 stored and the client at 7, the six state facts stay as they were; at 8 they are read
// again and 8 is stored.
void readRouteFacts(QuatrimaClient& client, RouteFacts& facts, std::uint64_t& stateRevision) {
  RouteInputs& inputs = facts.inputs;
  if (client.stateRevision() != stateRevision) {
    stateRevision = client.stateRevision();
    const QuatrimaState& state = client.state();
    inputs.signedIn = state.user().has_value();
    inputs.homeVisible = state.homeVisible();
    inputs.hasCurrentRoom = state.currentRoomId().has_value();
    inputs.hasActiveCallId = state.activeCallId().has_value();
    inputs.hasActiveCallPeer = state.activeCallPeer().has_value();
    inputs.hasPendingInvite = state.pendingInviteRoomId().has_value();
  }
  // These live outside the state, so its revision says nothing about them and they must stay out
  // of the check above.
  inputs.forceUpdateRequired = client.session().forceUpdateRequired();
  inputs.hasPendingProfileQuery = client.social().pendingProfileQuery().has_value();
  inputs.connectionLost = client.connectionLost();
  facts.reconnecting = client.isConnecting();
}

RouteFacts routeFactsOf(QuatrimaClient& client) {
  RouteFacts facts;
  // Zero stands for no reading yet, so any other client revision triggers the full read.
  std::uint64_t never = 0;
  readRouteFacts(client, facts, never);
  return facts;
}

}  // namespace quatrima
