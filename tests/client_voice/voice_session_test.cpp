// The voice session's life on the recording fake engine: the join's guards and refusals, the
// microphone, the acceptance's frames, and the stop's steps.
#include "tests/client_voice/voice_fixture.h"

namespace quatrima {
namespace {

// A fatal failure in SetUp keeps the test body from running, so the tests use the client, server
// and engine without checking them again. Each test starts outside voice and joins by itself.
class VoiceSessionTest : public VoiceTest {
 protected:
  void SetUp() override { ASSERT_TRUE(start("client-1")); }
};

TEST_F(VoiceSessionTest, JoinOpensTheMicrophoneThenSeatsAndAnnouncesTheMicState) {
  // The listener runs on every notification, also those about other state, so a status is added
  // only when it differs from the last one. The list then holds the transitions and can be
  // compared exactly.
  std::vector<VoiceStatus> seen;
  client->addListener([&] {
    if (seen.empty() || seen.back() != client->state().voiceStatus()) seen.push_back(client->state().voiceStatus());
  });
  // Push-to-talk is set before the join because it decides how the microphone starts: opened, but
  // not enabled until the key is held.
  Access::update(*client, {.voiceMode = "ptt"});
  // The channel id is a temporary the join outlives, as the room screen's is.
  auto joining = client->voice().joinVoice(std::string("voice-") + "1");
  ASSERT_TRUE(pumpUntil([&] { return client->state().voiceStatus() == VoiceStatus::connected; })) << "waited for the seat";
  settle();
  EXPECT_EQ(client->state().voiceChannelId(), "voice-1");
  EXPECT_EQ(seen, (std::vector<VoiceStatus>{VoiceStatus::preparingMicrophone, VoiceStatus::joining, VoiceStatus::connected}));
  // The processed capture with the settings' gain, never raw.
  ASSERT_EQ(engine->log.front(), (test::MediaCall{"openMicrophone", {"", true, true, true, true, 1.0}}));
  ASSERT_EQ(engine->microphones.size(), 1u);
  EXPECT_FALSE(engine->microphones[0]->enabled()) << "push-to-talk holds the microphone back";
  // The order counts: the seat is asked for first, and the microphone and deafened states follow
  // it.
  EXPECT_EQ(sentOf({"joinChannel", "setMicState", "setDeafenedState"}),
            (std::vector<std::string>{"joinChannel", "setMicState", "setDeafenedState"}));
  // The user never pressed mute here. Idle push-to-talk alone is announced as muted, with pttIdle
  // set beside it.
  const json mic = server->framesOfType("setMicState")[0];
  EXPECT_EQ(mic["muted"], true);
  EXPECT_EQ(mic["pttIdle"], true);
  EXPECT_EQ(server->framesOfType("joinChannel")[0]["channelId"], "voice-1");
  // The first quality pass runs with the acceptance; alone in the channel there is no link.
  EXPECT_EQ(client->state().qualityText(), "Kalite: tek kullanıcı");
  EXPECT_TRUE(client->state().voiceJoinedAtMs().has_value());
}

TEST_F(VoiceSessionTest, JoinGuardsAndRefusalsSendNothing) {
  // The lambdas capture the fixture and read its client only when called, so each arranges the
  // client made for its own case and not the one that existed when the table was built.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string status;  // the status line afterwards; empty: unchanged
  };
  const std::vector<Case> cases = {
      {"already in that channel", [this] { Access::update(*client, {.voiceChannelId = "voice-1"}); }, ""},
      {"a join is pending", [this] { Access::update(*client, {.voiceStatus = VoiceStatus::joining}); }, ""},
      {"no right to join",
       [this] {
         QuatrimaStateChanges member;
         member.users = RoomUserList(std::vector<RoomUser>{RoomUser::fromJson({{"id", "client-1"}, {"userId", "a"}, {"joinVoiceAllowed", false}})});
         Access::update(*client, member);
       },
       "Ses kanallarına katılma yetkiniz kapalı."},
      {"communication muted", [this] { receive({{"type", "accountMuted"}, {"reason", "spam"}}); },
       "Susturma süreniz boyunca ses kanalına katılamazsınız."},
      {"room frozen", [this] { receive({{"type", "roomModerationUpdated"}, {"frozen", true}}); },
       "Bu oda yönetici tarafından donduruldu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old client goes before the server and engine it was started with are replaced. Each case
    // then begins with an empty frame list, no microphones and none of the state an earlier case
    // arranged.
    client.reset();
    server = std::make_unique<test::FakeServer>();
    engine = std::make_shared<test::FakeMediaEngine>();
    ASSERT_TRUE(start("client-1"));
    c.arrange();
    // Read after arranging, so a status line written by the arranged frame itself does not count
    // as the join's.
    const std::string before = client->state().status();
    server->clearFrames();
    auto joining = client->voice().joinVoice("voice-1");
    settle();
    // A refused join completes at once instead of waiting for a seat, even when the guard is
    // another join still pending.
    EXPECT_TRUE(joining.isReady());
    EXPECT_EQ(client->state().status(), c.status.empty() ? before : c.status);
    EXPECT_TRUE(sentOf({"joinChannel", "leaveChannel", "setMicState"}).empty());
    EXPECT_TRUE(engine->microphones.empty()) << "no microphone opens";
  }
}

TEST_F(VoiceSessionTest, AMicrophoneThatCannotOpenEndsTheJoinOnTheStatusLine) {
  // The error's text must come through to the end of the status line. The microphone opens before
  // the seat is asked for, so no joinChannel may have been sent.
  engine->failures.failOn("openMicrophone", "Aygıt meşgul");
  auto joining = client->voice().joinVoice("voice-1");
  settle();
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::microphoneFailed);
  EXPECT_EQ(client->state().status(), "Ses kanalına katılınamadı: Aygıt meşgul");
  EXPECT_FALSE(client->state().voiceChannelId());
  EXPECT_TRUE(sentOf({"joinChannel"}).empty());
}

TEST_F(VoiceSessionTest, ASecondAcceptanceOfTheSameChannelKeepsTheSessionAndRepeatsTheStates) {
  join();
  roster({"client-1", "client-2"});
  const auto joinedAt = client->state().voiceJoinedAtMs();
  // Without these three seconds of virtual time a wrongly restarted session time would equal the
  // old one and the check would prove nothing.
  advance(std::chrono::seconds(3));
  server->clearFrames();
  // The acceptance is fed in without a new joinVoice, as if the server repeated it. The peers and
  // the session time must stay, while both states are sent again.
  receive({{"type", "channelJoined"}, {"channelId", "voice-1"}});
  EXPECT_EQ(client->state().voiceJoinedAtMs(), joinedAt);
  EXPECT_EQ(peerIds(), (std::vector<std::string>{"client-2"}));
  EXPECT_EQ(sentOf({"setMicState", "setDeafenedState"}), (std::vector<std::string>{"setMicState", "setDeafenedState"}));

  // Another channel closes the old peers and starts a new session time.
  receive({{"type", "channelJoined"}, {"channelId", "voice-2"}});
  EXPECT_TRUE(connection(1).closed());
  EXPECT_NE(client->state().voiceJoinedAtMs(), joinedAt);
  EXPECT_EQ(engine->liveMicrophones(), 1) << "the microphone is kept across channels";
}

TEST_F(VoiceSessionTest, LeavingWhileDeafenedUndeafensThenLeavesAndResetsEverything) {
  join();
  roster({"client-1", "client-2"});
  // Written straight into the state, so the session is muted and deafened without the toggles.
  // Frames are cleared before the leave, so those checked below come from leaving alone.
  Access::update(*client, {.muted = true, .deafened = true});
  Access::voicePushToTalk(*client, true, true);
  server->clearFrames();
  auto leaving = client->voice().leaveVoice();
  settle();
  ASSERT_TRUE(leaving.isReady());
  // Undeafening is sent while the seat is still held, so it must come before leaveChannel.
  EXPECT_EQ(sentOf({"setDeafenedState", "leaveChannel"}), (std::vector<std::string>{"setDeafenedState", "leaveChannel"}));
  EXPECT_EQ(server->framesOfType("setDeafenedState")[0]["deafened"], false);
  const QuatrimaState& state = client->state();
  EXPECT_FALSE(state.voiceChannelId());
  EXPECT_FALSE(state.muted());
  EXPECT_FALSE(state.deafened());
  EXPECT_EQ(state.voiceStatus(), VoiceStatus::off);
  EXPECT_EQ(state.qualityText(), "Ses bağlantısı kapalı");
  EXPECT_EQ(engine->liveMicrophones(), 0);
  EXPECT_TRUE(connection(1).closed());
  EXPECT_TRUE(engine->renderers.at(0)->disposed);
  EXPECT_FALSE(mesh().pushToTalkPressed());
  EXPECT_FALSE(mesh().pushToTalkToggle());
}

TEST_F(VoiceSessionTest, TwoStopsTearDownOnceAndAStopTheServerAskedForSendsNothing) {
  join();
  roster({"client-1", "client-2"});
  server->clearFrames();
  auto first = client->voice().leaveVoice();
  // Called before the first stop has had a chance to finish, so the two overlap. Both futures must
  // complete, yet the channel is left once and the peer connection closed once.
  auto second = client->voice().leaveVoice();
  settle();
  EXPECT_TRUE(first.isReady() && second.isReady());
  EXPECT_EQ(sentOf({"leaveChannel"}).size(), 1u);
  EXPECT_EQ(std::count(engine->log.begin(), engine->log.end(), test::MediaCall{"peer1.close", json::array()}), 1);

  // Joining again also shows that the finished stops do not block a later session.
  join();
  server->clearFrames();
  // The server has already taken the seat away, so the client only tears down on its own side and
  // sends neither frame.
  receive({{"type", "channelLeft"}, {"message", "Kanaldan çıkarıldın."}});
  EXPECT_TRUE(sentOf({"leaveChannel", "setDeafenedState"}).empty());
  EXPECT_EQ(engine->liveMicrophones(), 0);
}

TEST_F(VoiceSessionTest, AFailingCloseStillFreesTheMicrophoneAndPushToTalk) {
  join();
  roster({"client-1", "client-2", "client-3"});
  ASSERT_EQ(engine->peers.size(), 2u);
  // Only the first connection's close fails. The teardown must still go on to the second
  // connection, the microphone and push-to-talk, and the failed peer must not stay in the mesh.
  connection(1).failures.failOn("close", "kapanmadı");
  Access::voicePushToTalk(*client, true, true);
  auto leaving = client->voice().leaveVoice();
  settle();
  EXPECT_TRUE(leaving.isReady());
  EXPECT_EQ(engine->liveMicrophones(), 0);
  EXPECT_FALSE(mesh().pushToTalkPressed());
  EXPECT_TRUE(connection(2).closed()) << "the other connection still closes";
  EXPECT_TRUE(mesh().peers().empty());
}

TEST_F(VoiceSessionTest, ARefusedJoinReleasesTheMicrophoneOnlyOutsideASession) {
  // With seatJoins off the join stays unanswered, which leaves the microphone open with no seat
  // held. The refusal must release it, and there is no channel to leave.
  seatJoins = false;
  auto joining = client->voice().joinVoice("voice-1");
  settle();
  ASSERT_EQ(engine->liveMicrophones(), 1);
  receive({{"type", "error"}, {"code", "voice_capacity"}, {"message", "Kanal dolu."}});
  EXPECT_EQ(engine->liveMicrophones(), 0);
  EXPECT_TRUE(sentOf({"leaveChannel"}).empty());

  seatJoins = true;
  join();
  seatJoins = false;
  // This time the refused join starts from a running session. That session still uses the
  // microphone, so the refusal returns the status to connected in voice-1 and leaves the
  // microphone open.
  joining = client->voice().joinVoice("voice-2");
  settle();
  receive({{"type", "error"}, {"code", "voice_capacity"}, {"message", "Kanal dolu."}});
  EXPECT_EQ(client->state().voiceChannelId(), "voice-1");
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::connected);
  EXPECT_EQ(engine->liveMicrophones(), 1);
}

TEST_F(VoiceSessionTest, ANewInputDeviceSwapsOnlyTheMicrophoneTrackOfEveryConnection) {
  join();
  roster({"client-1", "client-2", "client-3"});
  ASSERT_EQ(engine->peers.size(), 2u);
  Access::update(*client, {.inputDeviceId = "usb-mic", .micVolume = 50.0});
  // A replacement that fails leaves the old microphone in use on every connection, also on those
  // switched before the failure, and releases the new one.
  const auto old = engine->microphones[0];
  // The second connection's sender fails, after the first one may already have been switched. That
  // is why the old track is checked on connection 1 below: it must have been put back.
  std::static_pointer_cast<test::FakeRtpSender>(connection(2).senders().front())->failures.failOn("replaceTrack");
  auto failing = mesh().replaceLocalAudioTrack();
  settle();
  ASSERT_TRUE(failing.isReady());
  EXPECT_TRUE(failing.hasError());
  EXPECT_TRUE(old->live());
  EXPECT_EQ(engine->liveMicrophones(), 1);
  EXPECT_EQ(connection(1).senders().front()->track(), old);

  server->clearFrames();
  auto replacing = mesh().replaceLocalAudioTrack();
  settle();
  ASSERT_TRUE(replacing.isReady());
  EXPECT_FALSE(replacing.hasError());
  const auto& fresh = engine->microphones.back();
  // Peer calls such as peer1.close land in the same log, so openMicrophone as the last entry also
  // means that no new offer followed the swap.
  EXPECT_EQ(engine->log.back().operation, "openMicrophone");
  EXPECT_EQ(engine->log.back().arguments[0], "usb-mic");
  // The setting is a percentage and the track takes a factor: 50.0 becomes 0.5.
  EXPECT_DOUBLE_EQ(fresh->volume, 0.5);
  for (std::size_t number : {1u, 2u}) {
    EXPECT_EQ(connection(number).senders().front()->track(), fresh) << number;
    EXPECT_FALSE(connection(number).closed());
  }
  EXPECT_EQ(engine->liveMicrophones(), 1);
  // The microphone state is announced once for the swap, not once for each of the two connections.
  EXPECT_EQ(sentOf({"setMicState"}).size(), 1u);
}

}  // namespace
}  // namespace quatrima
