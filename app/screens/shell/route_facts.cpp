#include "app/screens/shell/route_facts.h"

#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

RouteFacts routeFactsOf(QuatrimaClient& client) {
  const QuatrimaState& state = client.state();
  RouteFacts facts;
  RouteInputs& inputs = facts.inputs;
  inputs.forceUpdateRequired = client.session().forceUpdateRequired();
  inputs.signedIn = state.user().has_value();
  inputs.homeVisible = state.homeVisible();
  inputs.hasCurrentRoom = state.currentRoomId().has_value();
  inputs.hasActiveCallId = state.activeCallId().has_value();
  inputs.hasActiveCallPeer = state.activeCallPeer().has_value();
  inputs.hasPendingInvite = state.pendingInviteRoomId().has_value();
  inputs.hasPendingProfileQuery = client.social().pendingProfileQuery().has_value();
  inputs.connectionLost = client.connectionLost();
  facts.reconnecting = client.isConnecting();
  return facts;
}

}  // namespace quatrima
