/*
 * Builds the whole screen stack from one set of facts: a first-match chain picks the base, then
 * each layer is pushed in drawing order.
 */
#include "app/shell/router.h"

namespace quatrima {

const char* routeKeyName(RouteKey key) {
  switch (key) {
    case RouteKey::RequiredUpdate:
      return "required-update";
    case RouteKey::Auth:
      return "auth";
    case RouteKey::Home:
      return "home";
    case RouteKey::Room:
      return "room";
  }
  // Reached only by a value outside the enum, since the switch returns for each enumerator.
  return "auth";
}

RoutePlan route(const RouteInputs& in) {
  RoutePlan plan;
  // The first row that holds decides the base screen.
  if (in.forceUpdateRequired) {
    plan.base = RouteKey::RequiredUpdate;
  } else if (!in.signedIn) {
    plan.base = RouteKey::Auth;
  } else if (in.homeVisible || !in.hasCurrentRoom) {
    plan.base = RouteKey::Home;
  } else {
    // Left for a signed-in user with a current room while home is not asked for.
    plan.base = RouteKey::Room;
  }

  // The push order is the stacking order, so moving a line moves its layer. Signed in with a lost
  // connection and nothing else set, the result is CallPanel, RemoteControl, ConnectionLost.
  auto& layers = plan.layers;
  if (in.hasActiveCallId && in.hasActiveCallPeer) layers.push_back(ShellLayer::FriendCall);
  layers.push_back(ShellLayer::CallPanel);
  if (in.signedIn && in.hasPendingInvite) layers.push_back(ShellLayer::InvitePanel);
  if (in.signedIn && in.hasPendingProfileQuery) layers.push_back(ShellLayer::ProfileLinkPanel);
  // Two renderers add two entries and none adds nothing, so a layer's index is not fixed.
  layers.insert(layers.end(), in.remoteAudioRenderers, ShellLayer::RemoteAudio);
  if (in.youtubeMusicActive) layers.push_back(ShellLayer::YoutubeMusic);
  if (in.spotifyActive) layers.push_back(ShellLayer::Spotify);
  if (in.appleMusicActive) layers.push_back(ShellLayer::AppleMusic);
  if (in.signedIn) layers.push_back(ShellLayer::RemoteControl);
  if (in.connectionLost && !in.forceUpdateRequired) layers.push_back(ShellLayer::ConnectionLost);
  return plan;
}

}  // namespace quatrima
