// The app shell's router: which base screen shows and which panels and overlays stack above it,
// decided from a few facts of the client's state. Pure: the shell rebuilds on every client
// notification and asks again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quatrima {

enum class RouteKey { RequiredUpdate, Auth, Home, Room };

// The key the base screen is kept under: "required-update", "auth", "home", "room".
const char* routeKeyName(RouteKey key);

// Layers over the base screen, bottom to top.
enum class ShellLayer {
  FriendCall,       // the friend call screen while a call runs with a known peer
  CallPanel,        // always present; draws nothing unless a call rings or is being placed
  InvitePanel,      // signed in and an invitation waits
  ProfileLinkPanel, // signed in and a profile link waits
  RemoteAudio,      // one hidden view per remote audio renderer
  YoutubeMusic,     // each music overlay while its player session is open
  Spotify,
  AppleMusic,
  RemoteControl,    // signed in
  ConnectionLost,   // connection lost and no update forced
};

struct RouteInputs {
  bool forceUpdateRequired = false;
  bool signedIn = false;
  bool homeVisible = false;
  bool hasCurrentRoom = false;
  bool hasActiveCallId = false;
  bool hasActiveCallPeer = false;
  bool hasPendingInvite = false;
  bool hasPendingProfileQuery = false;
  std::size_t remoteAudioRenderers = 0;
  bool youtubeMusicActive = false;
  bool spotifyActive = false;
  bool appleMusicActive = false;
  bool connectionLost = false;
  bool operator==(const RouteInputs&) const = default;
};

struct RoutePlan {
  RouteKey base = RouteKey::Auth;
  // Bottom to top; RemoteAudio appears once per renderer.
  std::vector<ShellLayer> layers;
};

RoutePlan route(const RouteInputs& inputs);

}  // namespace quatrima
