// Mute, push-to-talk and deafen, the members' voice volumes and the tournament routing of the
// microphone, on the recording fake engine: what the tracks, renderers and senders carry, and
// what the server is told.
#include "app/services/client/settings/settings_module.h"
#include "app/services/client/voice/voice_routing.h"
#include "tests/client_voice/voice_fixture.h"

namespace quatrima {
namespace {

// Gives the tests short ways to the three places where voice can be observed: a peer's arriving
// track, the renderer that plays it, and the sender that carries the own microphone to that peer.
// The peer must already be in the mesh through a roster, and its voice must have arrived before
// its renderer is read. The tests act through the client's modules, let the posted work run, and
// then compare these objects with the frames the server received.
class VoiceControlsTest : public VoiceTest {
 protected:
  void SetUp() override { ASSERT_TRUE(start("client-1")); }

  // The peer's voice arrives on its connection.
  void voiceArrives(const std::string& peerId) {
    test::FakePeerConnection* connection = connectionTo(peerId);
    ASSERT_NE(connection, nullptr) << "no connection to " << peerId;
    connection->raiseTrack(media::MediaKind::Audio, {"stream-" + peerId});
    settle();
  }
  test::FakeAudioRenderer& rendererOf(const std::string& peerId) {
    return static_cast<test::FakeAudioRenderer&>(*mesh().peers().at(peerId)->audioRenderer);
  }
  // Null when the routing withholds the microphone from this peer; the sender itself stays.
  std::shared_ptr<media::MediaStreamTrack> sentTo(const std::string& peerId) {
    return mesh().peers().at(peerId)->micSenders.at(0)->track();
  }
};

// The steps run on one client and build on each other, so their order matters: each starts from
// the mute, mode and key state the previous one left.
TEST_F(VoiceControlsTest, MuteAndPushToTalkSwitchTheTrackTellTheServerAndShowTheirStatus) {
  join();
  roster({"client-1", "client-2"});
  // A reference into the engine's list, where a replacement microphone would appear as a further
  // entry; nothing here opens one.
  const auto& microphone = engine->microphones.at(0);
  struct Step {
    std::string name;
    std::function<void()> act;
    bool transmits;
    bool mutedSent;
    bool pttIdleSent;
    VoiceStatus status;
  };
  VoiceModule& voice = client->voice();
  // In the last step the key is up, yet pttIdle is false and the status is microphoneOff: the
  // member's own mute outranks waiting for the key.
  const std::vector<Step> steps = {
      {"mute", [&] { voice.toggleMute(); }, false, true, false, VoiceStatus::microphoneOff},
      {"unmute", [&] { voice.toggleMute(); }, true, false, false, VoiceStatus::connected},
      {"push-to-talk mode, key not pressed",
       [&] {
         Access::update(*client, {.voiceMode = "ptt"});
         voice.setPushToTalkPressed(true);
         voice.setPushToTalkPressed(false);
       },
       false, true, true, VoiceStatus::awaitingPushToTalk},
      {"the key's first press opens", [&] { voice.pushToTalkKeyPressed(); }, true, false, false, VoiceStatus::speaking},
      {"its next press closes", [&] { voice.pushToTalkKeyPressed(); }, false, true, true, VoiceStatus::awaitingPushToTalk},
      {"muted in push-to-talk mode", [&] { voice.toggleMute(); }, false, true, false, VoiceStatus::microphoneOff},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A step may send several frames; after this clearing, the last one is the state that step
    // ended in.
    server->clearFrames();
    step.act();
    settle();
    // Muting switches the track's enabled flag and leaves the track on its sender, which is why no
    // new offer is needed.
    EXPECT_EQ(microphone->enabled(), step.transmits);
    EXPECT_EQ(sentTo("client-2"), microphone) << "the track stays on the connection";
    const auto frames = server->framesOfType("setMicState");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["muted"], step.mutedSent);
    EXPECT_EQ(frames.back()["pttIdle"], step.pttIdleSent);
    EXPECT_EQ(client->state().voiceStatus(), step.status);
  }
  const std::vector<std::string> operations = engineOperations();
  // The single offer is the one that set up the connection to client-2.
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "peer1.createOffer"), 1) << "nothing renegotiated";
}

TEST_F(VoiceControlsTest, PushToTalkOutsideVoiceOrInContinuousModeChangesNothing) {
  client->voice().setPushToTalkPressed(true);
  Access::update(*client, {.voiceMode = "ptt"});
  // Now the mode fits but there is no voice channel; the call before it lacked both.
  client->voice().setPushToTalkPressed(true);
  client->voice().pushToTalkKeyPressed();
  settle();
  EXPECT_TRUE(server->framesOfType("setMicState").empty());
  // A press outside voice is not remembered either, so joining later would not start with an open
  // microphone.
  EXPECT_FALSE(mesh().pushToTalkPressed());
  Access::update(*client, {.voiceMode = "continuous"});
  join();
  // Joining reports the microphone state itself; that frame must not count against the press
  // below.
  server->clearFrames();
  client->voice().setPushToTalkPressed(true);
  settle();
  EXPECT_TRUE(server->framesOfType("setMicState").empty());
}

TEST_F(VoiceControlsTest, VolumesFollowTheMembersKeyAndDeafenSilencesEveryVoiceUntilUndone) {
  join();
  // Written out because roster() gives every connection its own user id, while here client-2 and
  // client-3 share "u2" and client-4 has none.
  receive({{"type", "roster"},
           {"users",
            {{{"id", "client-1"}, {"userId", "a"}, {"name", "a"}, {"channelId", "voice-1"}},
             {{"id", "client-2"}, {"userId", "u2"}, {"name", "b"}, {"channelId", "voice-1"}},
             {{"id", "client-3"}, {"userId", "u2"}, {"name", "b again"}, {"channelId", "voice-1"}},
             {{"id", "client-4"}, {"name", "guest"}, {"channelId", "voice-1"}}}}});
  for (const char* id : {"client-2", "client-3", "client-4"}) voiceArrives(id);
  const auto gains = [&] {
    // Reads the renderers anew on each call, so the same lambda serves before and after every
    // change.
    return std::vector<double>{rendererOf("client-2").volume(), rendererOf("client-3").volume(), rendererOf("client-4").volume()};
  };
  EXPECT_EQ(gains(), (std::vector<double>{1.0, 1.0, 1.0}));
  client->settings().setUserVolume("u2", 50);
  // The member read without a user id carries its key as the room screen's volume sheet does.
  client->settings().setUserVolume(volumeKey(*roomUserByClientId(client->state(), "client-4")), 200);
  settle();
  EXPECT_EQ(gains(), (std::vector<double>{0.5, 0.5, 2.0})) << "two connections of one user share a volume";

  server->clearFrames();
  client->voice().toggleDeafen();
  settle();
  // Deafening sets the renderers to 0 but keeps the stored volumes, so undoing it brings back 0.5,
  // 0.5 and 2.0 and not 1.0.
  EXPECT_EQ(gains(), (std::vector<double>{0.0, 0.0, 0.0}));
  ASSERT_EQ(server->framesOfType("setDeafenedState").size(), 1u);
  EXPECT_EQ(server->framesOfType("setDeafenedState")[0]["deafened"], true);
  EXPECT_TRUE(engine->microphones.at(0)->enabled()) << "deafening keeps the microphone";
  // A voice that arrives while deafened stays silent.
  connectionTo("client-2")->raiseTrack(media::MediaKind::Audio, {"stream-late"});
  settle();
  // A new track must not start at the member's stored 0.5 while the client is deafened.
  EXPECT_EQ(rendererOf("client-2").volume(), 0.0);

  client->voice().toggleDeafen();
  settle();
  EXPECT_EQ(gains(), (std::vector<double>{0.5, 0.5, 2.0}));
}

TEST_F(VoiceControlsTest, DeafenOutsideVoiceChangesTheStateButTellsNobody) {
  client->voice().toggleDeafen();
  settle();
  // The choice is kept in the state even though there is no voice channel to report it for.
  EXPECT_TRUE(client->state().deafened());
  EXPECT_TRUE(server->framesOfType("setDeafenedState").empty());
}

TEST_F(VoiceControlsTest, ARefereesMicrophoneReachesOnlyManagementAndRefereesWithoutRenegotiation) {
  std::vector<ChannelInfo> channels(1);
  channels[0].id = "voice-1";
  // The roles restrict the microphone in a channel of this kind; this list replaces the one
  // start() set up.
  channels[0].kind = "tournament";
  Access::update(*client, {.channels = ChannelInfoList(std::move(channels))});
  join();
  const auto rosterWith = [&](const std::string& ownRole) {
    json users = json::array();
    json members = json::array();
    const std::vector<std::pair<std::string, std::string>> roles = {
        {"client-1", ownRole}, {"client-2", "A"}, {"client-3", "referee"}, {"client-4", "management"}, {"client-5", "B"}};
    for (const auto& [id, role] : roles) {
      // The own entry has to carry "a", the user the fixture signed in as.
      const std::string userId = id == "client-1" ? "a" : "u-" + id;
      users.push_back({{"id", id}, {"userId", userId}, {"name", id}, {"channelId", "voice-1"}});
      members.push_back({{"id", id}, {"userId", userId}, {"channelId", "voice-1"}, {"tournamentRole", role}});
    }
    receive({{"type", "roster"}, {"users", users}, {"tournamentMembers", members}});
  };
  const auto reached = [&] {
    std::vector<std::string> ids;
    for (const auto& [id, peer] : mesh().peers()) {
      // All four peers stay connected throughout; being left out shows as a sender without a
      // track.
      if (peer->micSenders.at(0)->track()) ids.push_back(id);
    }
    return ids;
  };
  // A referee is withheld from both teams, so of the four peers the players client-2 and client-5
  // drop out.
  rosterWith("referee");
  EXPECT_EQ(reached(), (std::vector<std::string>{"client-3", "client-4"}));
  rosterWith("A");
  EXPECT_EQ(reached(), (std::vector<std::string>{"client-2", "client-3", "client-4", "client-5"})) << "a player reaches everyone";
  rosterWith("management");
  EXPECT_EQ(reached(), (std::vector<std::string>{"client-3", "client-4"}));
  const std::vector<std::string> operations = engineOperations();
  for (int peer = 1; peer <= 4; ++peer) {
    // One offer per connection after three role changes: the routing puts tracks on existing
    // senders or takes them off, which needs no renegotiation.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "peer" + std::to_string(peer) + ".createOffer"), 1);
  }
  // A new microphone goes only where the old one went.
  auto replacing = mesh().replaceLocalAudioTrack();
  settle();
  ASSERT_TRUE(replacing.isReady());
  EXPECT_EQ(reached(), (std::vector<std::string>{"client-3", "client-4"}));
  // Index 1 is the newly opened microphone, so the sender got the replacement and did not keep the
  // old track.
  EXPECT_EQ(mesh().peers().at("client-3")->micSenders.at(0)->track(), engine->microphones.at(1));
}

}  // namespace
}  // namespace quatrima
