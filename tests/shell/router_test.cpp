// The router: which base screen wins and how the layers stack, row by row.
#include <gtest/gtest.h>

#include "app/shell/router.h"

namespace quatrima {
namespace {

using L = ShellLayer;

// The layers are listed from the bottom up and compared as a whole vector, so a wrong order or a
// missing repeat fails a row just as a missing layer does.
struct RouteCase {
  const char* name;
  RouteInputs inputs;
  RouteKey base;
  std::vector<ShellLayer> layers;
};

RouteInputs signedIn() {
  RouteInputs in;
  in.signedIn = true;
  return in;
}

// Takes the inputs by value, so the change works on a copy and a row can be written as one
// expression. The auto parameter makes this a template, because each lambda has a type of its own.
RouteInputs with(RouteInputs in, auto change) {
  change(in);
  return in;
}

TEST(RouterTest, BaseScreenAndLayersFollowThePrecedence) {
  const std::vector<RouteCase> cases = {
      {"nobody signed in", {}, RouteKey::Auth, {L::CallPanel}},
      {"signed in, no room", signedIn(), RouteKey::Home, {L::CallPanel, L::RemoteControl}},
      {"signed in, in a room", with(signedIn(), [](auto& in) { in.hasCurrentRoom = true; }), RouteKey::Room,
       {L::CallPanel, L::RemoteControl}},
      {"room open but home shown",
       with(signedIn(), [](auto& in) { in.hasCurrentRoom = in.homeVisible = true; }), RouteKey::Home,
       {L::CallPanel, L::RemoteControl}},
      {"forced update beats a signed-in user in a room and hides the lost connection",
       with(signedIn(), [](auto& in) { in.forceUpdateRequired = in.hasCurrentRoom = in.connectionLost = true; }),
       RouteKey::RequiredUpdate, {L::CallPanel, L::RemoteControl}},
      {"lost connection while signed out", with(RouteInputs{}, [](auto& in) { in.connectionLost = true; }),
       RouteKey::Auth, {L::CallPanel, L::ConnectionLost}},
      {"call id without a peer shows no call screen",
       with(signedIn(), [](auto& in) { in.hasActiveCallId = true; }), RouteKey::Home, {L::CallPanel, L::RemoteControl}},
      {"invite and profile link need a signed-in user",
       with(RouteInputs{}, [](auto& in) { in.hasPendingInvite = in.hasPendingProfileQuery = true; }), RouteKey::Auth,
       {L::CallPanel}},
      {"every layer, bottom to top",
       with(signedIn(),
            [](auto& in) {
              // The call's id and peer are both set here; the row with the id alone expects no
              // FriendCall layer.
              in.hasActiveCallId = in.hasActiveCallPeer = in.hasPendingInvite = in.hasPendingProfileQuery = true;
              // Two renderers are expected to give two RemoteAudio entries, one for each, next to
              // each other in the stack.
              in.remoteAudioRenderers = 2;
              in.youtubeMusicActive = in.spotifyActive = in.appleMusicActive = in.connectionLost = true;
            }),
       RouteKey::Home,
       {L::FriendCall, L::CallPanel, L::InvitePanel, L::ProfileLinkPanel, L::RemoteAudio, L::RemoteAudio,
        L::YoutubeMusic, L::Spotify, L::AppleMusic, L::RemoteControl, L::ConnectionLost}},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name in the message tells
  // which one it was.
  for (const auto& c : cases) {
    const RoutePlan plan = route(c.inputs);
    EXPECT_EQ(plan.base, c.base) << c.name;
    EXPECT_EQ(plan.layers, c.layers) << c.name;
  }
}

// EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
TEST(RouterTest, RouteKeysAreTheScreensNames) {
  EXPECT_STREQ(routeKeyName(RouteKey::RequiredUpdate), "required-update");
  EXPECT_STREQ(routeKeyName(RouteKey::Auth), "auth");
  EXPECT_STREQ(routeKeyName(RouteKey::Home), "home");
  EXPECT_STREQ(routeKeyName(RouteKey::Room), "room");
}

}  // namespace
}  // namespace quatrima
