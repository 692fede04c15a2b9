// The friend call's session on the recording fake engine: building it when a call is accepted,
// the early signals, the offers of each side, a second call replacing the first, the end, and
// the routing of the peer's media and the call's volumes.
#include "app/services/client/settings/settings_module.h"
#include "tests/client_voice/voice_fixture.h"

namespace quatrima {
namespace {

// Each test drives the client as "c1" by handing it server frames, then checks three sides: the
// frames it sent back, the client's state, and the fake engine's peers, microphones and renderers.
// The engine's lists keep closed and stopped entries, so an index such as peers.at(0) still means
// the first one created after a second call has begun.
class FriendCallSessionTest : public VoiceTest {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so no test goes on with a client
  // that failed to start. The id "c1" matters later: the speaking test looks for it in
  // speakingClientIds().
  void SetUp() override { ASSERT_TRUE(start("c1")); }

  // The user id is derived from the client id, so "c2" becomes "u-c2". The stored volumes are
  // keyed by that user id, while signals are addressed by the client id.
  static json party(const std::string& id) {
    return {{"id", id}, {"userId", "u-" + id}, {"name", "Ad " + id}};
  }
  // The initiator flag decides who makes the first offer: with true this client offers, with false
  // it waits for the peer's offer.
  static json accepted(const std::string& callId, const std::string& peer, bool initiator) {
    return {{"type", "friendCallAccepted"}, {"callId", callId}, {"peer", party(peer)}, {"initiator", initiator}};
  }
  static json friendSignal(const std::string& callId, const std::string& from, const json& data) {
    return {{"type", "friendSignal"}, {"callId", callId}, {"from", from}, {"data", data}};
  }
  // Hands a frame to the client without letting anything that waits run.
  void arrive(const json& frame) { Access::receive(*client, frame); }

  // The "data" of each "friendSignal" sent, in order.
  std::vector<json> signalsSent() {
    std::vector<json> data;
    for (const json& frame : server->framesOfType("friendSignal")) data.push_back(frame["data"]);
    return data;
  }
  // The first key of each signal sent ("micState", "description", ...), with the type of a
  // description.
  std::vector<std::string> signalShapes() {
    std::vector<std::string> shapes;
    for (const json& data : signalsSent()) {
      // Reading the first key needs a non-empty object. It is also the alphabetically first key,
      // since json objects are sorted, which is harmless as long as a signal carries one key.
      const std::string key = data.begin().key();
      // A description is listed by its type, so {"description": {"type": "offer"}} becomes "offer"
      // while {"micState": ...} stays "micState".
      shapes.push_back(key == "description" ? data[key]["type"].get<std::string>() : key);
    }
    return shapes;
  }
  std::vector<std::string> endsSent() {
    std::vector<std::string> ids;
    for (const json& frame : server->framesOfType("friendCallEnd")) ids.push_back(frame["callId"]);
    return ids;
  }
  FriendCallSession& call() { return mesh().friendCall(); }
  // The cast is unchecked and holds because these tests run on the fake engine. It also needs a
  // built session, since peer() is null until the connection exists.
  test::FakePeerConnection& callConnection() {
    return *static_cast<test::FakePeerConnection*>(call().peer()->connection.get());
  }
  // A call "call-1" with c2, built, its first offer and answer exchanged.
  void talking(bool initiator) {
    // A failed ASSERT here returns from this helper and not from the test that called it, so the
    // calling test would carry on.
    receive(accepted("call-1", "c2", initiator));
    ASSERT_NE(call().peer(), nullptr) << "the session was built";
    if (initiator) {
      receive(friendSignal("call-1", "c2", answer()));
    } else {
      // The client answers this offer, which brings the answering side to the same stable state as
      // the initiator.
      receive(friendSignal("call-1", "c2", offer()));
    }
    ASSERT_EQ(callConnection().signalingState(), media::SignalingState::Stable);
    // The signals of the set-up are dropped, so the tests that follow compare just what their own
    // steps sent.
    server->clearFrames();
  }
  std::shared_ptr<media::MediaStream> camera() {
    auto opening = engine->openVideo({});
    return opening.get();
  }
};

TEST_F(FriendCallSessionTest, TheInitiatorOffersAfterTheEarlySignalsAndOnlyThePeersSignalsCount) {
  // These frames go through arrive() so that they meet a session still without a connection. With
  // receive() the connection would be built first and the keeping of early signals would go
  // untested.
  arrive(accepted("call-1", "c2", true));
  // Between the acceptance and the connection: kept and replayed, or dropped.
  arrive(friendSignal("call-1", "c2", candidate("early-1")));
  // This candidate differs from a valid one in its call id and the next in its sender, so each of
  // the two checks is tested by itself.
  arrive(friendSignal("call-0", "c2", candidate("other-call")));
  arrive(friendSignal("call-1", "c9", candidate("other-sender")));
  arrive(friendSignal("call-1", "c2", {{"micState", {{"muted", true}}}}));
  settle();

  EXPECT_EQ(client->state().activeCallId(), "call-1");
  EXPECT_EQ(client->state().activeCallPeer()->id, "c2");
  EXPECT_EQ(client->state().callStatus(), "Özel görüşme bağlanıyor…");
  EXPECT_TRUE(client->state().callPeerMuted()) << "the early microphone report was replayed";
  // The microphone state goes out before the offer, and replaying the early signals adds nothing
  // to what is sent.
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"micState", "offer"}));
  EXPECT_EQ(server->framesOfType("friendSignal")[0]["target"], "c2");
  EXPECT_EQ(server->framesOfType("friendSignal")[0]["callId"], "call-1");
  EXPECT_EQ(engine->peers.size(), 1u);

  // Later signals: another call's and another sender's still count for nothing.
  receive(friendSignal("call-1", "c9", answer("stranger")));
  receive(friendSignal("call-1", "c2", answer()));
  receive(friendSignal("call-1", "c2", candidate("late-1")));
  receive(friendSignal("call-2", "c2", candidate("other-call-later")));
  std::vector<std::string> added;
  for (const auto& c : callConnection().addedCandidates) added.push_back(c.candidate);
  // The early candidate comes first and the late one second; the three candidates and answers
  // meant for others left no trace here.
  EXPECT_EQ(added, (std::vector<std::string>{"early-1", "late-1"}));
  EXPECT_EQ(callConnection().remoteDescription()->sdp, "remote-answer");

  // A peer whose microphone is closed is never shown speaking.
  receive(friendSignal("call-1", "c2", {{"speaking", true}}));
  EXPECT_FALSE(client->state().callPeerSpeaking());
  receive(friendSignal("call-1", "c2", {{"micState", {{"muted", false}}}}));
  receive(friendSignal("call-1", "c2", {{"speaking", true}}));
  EXPECT_TRUE(client->state().callPeerSpeaking());

  // Connected, then lost: no restart and no new connection, only the status.
  callConnection().raiseConnectionState(media::PeerConnectionState::Connected);
  EXPECT_TRUE(client->state().callConnected());
  EXPECT_EQ(client->state().callStatus(), "Özel görüşme bağlı");
  callConnection().raiseConnectionState(media::PeerConnectionState::Failed);
  settle();
  EXPECT_FALSE(client->state().callConnected());
  EXPECT_EQ(client->state().callStatus(), "Özel görüşme bağlantısı yenileniyor…");
  EXPECT_EQ(engine->peers.size(), 1u);
  // The frames were not cleared since the acceptance, so this list covers the whole test and a
  // restart offer would show as a third entry.
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"micState", "offer"})) << "no offer after the failure";
}

TEST_F(FriendCallSessionTest, TheAnsweringSideNeverOffersFirstAndAnnouncesItsCameraBeforeTheOffer) {
  // The mode is set before the acceptance because the first microphone state sent to the peer
  // depends on it.
  Access::update(*client, {.voiceMode = "ptt"});
  receive(accepted("call-1", "c2", false));
  // Push-to-talk starts the call with the microphone closed, and the peer is told.
  EXPECT_EQ(signalsSent(), (std::vector<json>{{{"micState", {{"muted", true}}}}}));
  EXPECT_FALSE(engine->microphones.at(0)->enabled());

  // The camera starts before the first offer came: announced now, offered only after answering.
  const auto stream = camera();
  call().addCamera(stream);
  // No offer has come yet, so this request must wait: the announcement goes out now, and the offer
  // follows once the peer's offer is answered.
  auto renegotiating = call().renegotiate();
  settle();
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"micState", "mediaKind"}));
  receive(friendSignal("call-1", "c2", offer()));
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"micState", "mediaKind", "answer", "offer"}));
  EXPECT_EQ(signalsSent()[1], (json{{"mediaKind", {{"streamId", stream->id()}, {"kind", "camera"}, {"active", true}}}}));

  // Stopping it: announced inactive before the track goes, then offered.
  receive(friendSignal("call-1", "c2", answer()));
  server->clearFrames();
  call().removeCamera(stream);
  auto again = call().renegotiate();
  settle();
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"mediaKind", "offer"}));
  EXPECT_EQ(signalsSent()[0]["mediaKind"]["active"], false);
}

TEST_F(FriendCallSessionTest, CrossingOffersKeepTheInitiatorsWithoutRebuildingTheConnection) {
  // One collision of offers: who started the call, whether the connection can take its own offer
  // back, and what must result.
  struct Case {
    std::string name;
    bool initiator;
    bool rollback;
    std::vector<std::string> sent;  // the signals sent after the crossing offer arrived
    std::string remote;             // the remote description afterwards
  };
  // "remote-answer" and "remote-offer" are what talking() left as the remote description, so
  // finding them afterwards proves the crossing offer was not applied. "crossing" proves that it
  // was.
  const std::vector<Case> cases = {
      {"the initiator ignores the other offer", true, false, {}, "remote-answer"},
      {"the other side takes its offer back and answers, then offers again", false, true, {"answer", "offer"}, "crossing"},
      {"the other side cannot take it back: the crossing offer is dropped", false, false, {}, "remote-offer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    talking(c.initiator);
    // This can be set only after talking(), which creates the connection it belongs to.
    callConnection().supportsRollback = c.rollback;
    // This offer is left unanswered on purpose, so the peer's offer below collides with it.
    auto renegotiating = call().renegotiate();
    settle();
    ASSERT_EQ(signalShapes(), (std::vector<std::string>{"offer"}));
    server->clearFrames();
    receive(friendSignal("call-1", "c2", offer("crossing")));
    EXPECT_EQ(signalShapes(), c.sent);
    EXPECT_EQ(callConnection().remoteDescription()->sdp, c.remote);
    EXPECT_EQ(engine->peers.size(), 1u) << "never rebuilt";
    // Every case reuses "call-1", and accepting a running call again changes nothing, so the call
    // must end before the next case. Clearing the peers lets the next case count from zero.
    auto ending = client->voice().endFriendCall();
    settle();
    engine->peers.clear();
    server->clearFrames();
  }
}

TEST_F(FriendCallSessionTest, ASecondCallEndsTheFirstOnTheServerAndSurvivesItsLateEnd) {
  talking(true);
  receive(accepted("call-2", "c3", true));
  // The end names the replaced call and not the new one, which would otherwise be cut off as it
  // starts.
  EXPECT_EQ(endsSent(), (std::vector<std::string>{"call-1"})) << "the old call ends on the server";
  EXPECT_TRUE(engine->peers.at(0)->closed());
  EXPECT_EQ(client->state().activeCallId(), "call-2");
  EXPECT_EQ(call().peer()->clientId, "c3");

  // The late end is told apart by its call id: "call-1" no longer matches the active "call-2", so
  // it is ignored.
  receive({{"type", "friendCallEnded"}, {"callId", "call-1"}});
  EXPECT_EQ(client->state().activeCallId(), "call-2") << "the old call's end is stale";
  EXPECT_FALSE(engine->peers.at(1)->closed());
  // A repeated acceptance of the running call changes nothing.
  receive(accepted("call-2", "c3", true));
  // Two connections in all, one for each call; a third would mean the repeated acceptance rebuilt
  // the session.
  EXPECT_EQ(engine->peers.size(), 2u);

  receive({{"type", "friendCallEnded"}, {"callId", "call-2"}});
  EXPECT_FALSE(client->state().activeCallId());
  EXPECT_TRUE(engine->peers.at(1)->closed());
  EXPECT_EQ(client->state().status(), "Özel görüşme sona erdi.");
  // Nothing was cleared since the second call began, so the single entry shows that neither end
  // sent by the server caused another one in reply.
  EXPECT_EQ(endsSent(), (std::vector<std::string>{"call-1"})) << "the server's end is not answered";
}

TEST_F(FriendCallSessionTest, EndingResetsMuteAndDeafenAndFreesTheMicrophone) {
  talking(true);
  // Both flags are switched on first, so finding them off after the end shows a real reset.
  Access::update(*client, {.muted = true, .deafened = true});
  auto ending = client->voice().endFriendCall();
  settle();
  EXPECT_EQ(endsSent(), (std::vector<std::string>{"call-1"}));
  EXPECT_FALSE(client->state().muted());
  EXPECT_FALSE(client->state().deafened());
  EXPECT_FALSE(client->state().inFriendCall());
  EXPECT_EQ(client->state().status(), "Özel görüşme sona erdi.");
  EXPECT_EQ(engine->liveMicrophones(), 0);
  // No track of the peer was raised in this test, so the voice's renderer exists from the building
  // of the session and must be disposed even if it never played.
  EXPECT_TRUE(engine->renderers.at(0)->disposed);

  // A session that cannot be built ends the call for the peer too, with the reason.
  server->clearFrames();
  // The failure is armed after the first call has ended, so it strikes the building of "call-3".
  // Its text reappears in the status as the reason.
  engine->failures.failOn("createPeerConnection", "no network");
  receive(accepted("call-3", "c2", true));
  EXPECT_EQ(endsSent(), (std::vector<std::string>{"call-3"}));
  EXPECT_EQ(client->state().status(), "Özel görüşme başlatılamadı: no network");
  EXPECT_FALSE(client->state().inFriendCall());
  EXPECT_EQ(engine->liveMicrophones(), 0);
}

TEST_F(FriendCallSessionTest, TheOwnVoiceIsMeasuredAndToldToThePeerWhileTheCallRuns) {
  talking(true);
  test::FakeMediaTrack& microphone = *engine->microphones.at(0);
  // One 90 ms meter tick at a time, the microphone measuring `meanSquare` meanwhile.
  const auto tick = [&](double meanSquare, int ticks) {
    for (int i = 0; i < ticks; ++i) {
      // Energy and duration both grow, as running totals, so the level of a tick is the ratio of
      // the two increases. For 1e-4 that is 9e-6 over 0.09 s, a mean square of 1e-4 or an
      // amplitude of 0.01; the quiet 1e-6 gives 0.001.
      microphone.energy.total += meanSquare * 0.09;
      microphone.energy.seconds += 0.09;
      // The clock moves one tick at a time and the client settles in between, so each measurement
      // sees just the energy added for it.
      time->advance(std::chrono::milliseconds(90));
      settle();
    }
  };
  // Two quiet ticks give the meter a silent start before the frames are cleared.
  tick(1e-6, 2);
  server->clearFrames();
  tick(1e-4, 3);
  EXPECT_GT(client->state().micLevel(), 0.1);
  EXPECT_TRUE(client->state().speakingClientIds().contains("c1"));
  tick(1e-6, 4);
  EXPECT_FALSE(client->state().speakingClientIds().contains("c1"));
  // Seven ticks, three loud and four quiet, produce two signals: the peer is told of changes and
  // not of each measurement.
  EXPECT_EQ(signalsSent(), (std::vector<json>{{{"speaking", true}}, {{"speaking", false}}}));
  EXPECT_TRUE(server->framesOfType("setSpeaking").empty()) << "no voice channel to tell";

  auto ending = client->voice().endFriendCall();
  settle();
  EXPECT_EQ(client->state().micLevel(), 0.0);
  EXPECT_TRUE(client->state().speakingClientIds().empty());
}

TEST_F(FriendCallSessionTest, StartingACallStopsARunningMicrophoneTest) {
  auto testing = client->settings().startMicTest();
  settle();
  // Without this check the later count of zero would also pass if the test had never started.
  ASSERT_EQ(micLoopbacks.running(), 1u);
  receive(accepted("call-1", "c2", true));
  EXPECT_EQ(micLoopbacks.running(), 0u) << "the test gave the microphone up to the call";
  ASSERT_NE(call().peer(), nullptr);
  // One live microphone remains, the call's own; the one of the microphone test is no longer held
  // open.
  EXPECT_EQ(engine->liveMicrophones(), 1);
}

TEST_F(FriendCallSessionTest, ACameraStartedWhileTheConnectionIsBuiltJoinsItBeforeTheFirstOffer) {
  for (const bool initiator : {true, false}) {
    SCOPED_TRACE(initiator ? "the initiator" : "the answering side");
    // The ids differ so that the second pass is a new call.
    const std::string callId = initiator ? "call-1" : "call-2";
    // arrive() leaves the building of the connection waiting, so the camera is requested while
    // there is no connection to add it to. settle() then lets both finish.
    arrive(accepted(callId, "c2", initiator));
    ASSERT_TRUE(client->state().inFriendCall());
    ASSERT_EQ(call().peer(), nullptr) << "the connection is still being built";
    auto starting = client->voice().video().startCamera();
    settle();
    ASSERT_TRUE(client->state().cameraEnabled());
    ASSERT_NE(call().peer(), nullptr);
    if (!initiator) receive(friendSignal(callId, "c2", offer()));
    // The initiator sends a single offer that already includes the camera. The answering side must
    // first answer the peer's offer and then needs an offer of its own for the camera.
    const std::vector<std::string> expected =
        initiator ? std::vector<std::string>{"micState", "mediaKind", "offer"}
                  : std::vector<std::string>{"micState", "mediaKind", "answer", "offer"};
    EXPECT_EQ(signalShapes(), expected);
    EXPECT_EQ(call().peer()->cameraSenders.size(), 1u) << "the camera's track is on the call's connection";
    auto ending = client->voice().endFriendCall();
    settle();
    server->clearFrames();
  }
}

// The settings' microphone or output device changes during a call.
TEST_F(FriendCallSessionTest, ANewMicrophoneAndOutputDeviceReachTheCall) {
  talking(true);
  callConnection().raiseTrack(media::MediaKind::Audio, {"peer-mic"});
  auto replacing = mesh().replaceLocalAudioTrack();
  settle();
  // The stopped microphone stays in the list, so the new one is at index 1.
  ASSERT_EQ(engine->microphones.size(), 2u);
  const auto senders = callConnection().senders();
  // There is still one sender: the new track took the old one's place on it, so no offer was
  // needed and only the microphone state was sent.
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders.front()->track(), engine->microphones.at(1)) << "the call still sent the stopped microphone";
  EXPECT_EQ(signalShapes(), (std::vector<std::string>{"micState"}));

  Access::update(*client, {.outputDeviceId = "kulaklik"});
  auto routing = mesh().applyOutputDevice();
  settle();
  EXPECT_EQ(engine->renderers.at(0)->outputDevice, "kulaklik") << "the peer's voice moved with the setting";
}

TEST_F(FriendCallSessionTest, AcceptingWhileInAVoiceChannelLeavesItFirst) {
  join();
  server->clearFrames();
  receive(accepted("call-1", "c2", true));
  // The channel is left before the first signal of the call; the two signals are the microphone
  // state and the offer.
  EXPECT_EQ(sentOf({"leaveChannel", "friendSignal"}), (std::vector<std::string>{"leaveChannel", "friendSignal", "friendSignal"}));
  EXPECT_FALSE(client->state().voiceChannelId());
  EXPECT_EQ(engine->liveMicrophones(), 1);
}

TEST_F(FriendCallSessionTest, ThePeersMediaFindsItsSlotsByTheAnnouncedKindAndPlaysAtItsVolume) {
  // The volume is stored as a percentage under the user id "u-c2", so 150 must become a renderer
  // volume of 1.5.
  Access::update(*client, {.userVolumes = UserVolumeMap().with("u-c2", 150.0)});
  talking(true);
  auto& connection = callConnection();
  connection.raiseTrack(media::MediaKind::Audio, {"peer-mic"});
  const auto voice = engine->renderers.at(0);
  EXPECT_EQ(voice->source()->id(), "peer-mic");
  EXPECT_DOUBLE_EQ(voice->volume(), 1.5);

  // Video before its announcement is taken for the first screen, then moves to the camera slot.
  connection.raiseTrack(media::MediaKind::Video, {"peer-cam"});
  EXPECT_EQ(call().peer()->screen->id(), "peer-cam");
  receive(friendSignal("call-1", "c2", {{"mediaKind", {{"streamId", "peer-cam"}, {"kind", "camera"}, {"active", true}}}}));
  EXPECT_FALSE(call().peer()->screen);
  EXPECT_EQ(call().peer()->camera->id(), "peer-cam");

  // An announced second screen goes to its own slot; an inactive one leaves it.
  receive(friendSignal("call-1", "c2", {{"mediaKind", {{"streamId", "peer-s2"}, {"kind", "screen2"}, {"active", true}}}}));
  connection.raiseTrack(media::MediaKind::Video, {"peer-s2"});
  EXPECT_EQ(call().peer()->secondaryScreen->id(), "peer-s2");
  receive(friendSignal("call-1", "c2", {{"mediaKind", {{"streamId", "peer-s2"}, {"kind", "screen2"}, {"active", false}}}}));
  EXPECT_FALSE(call().peer()->secondaryScreen);
  EXPECT_EQ(call().peer()->camera->id(), "peer-cam");

  // Deafened: silent; undeafened: the stored volume again.
  Access::update(*client, {.deafened = true});
  // The state was changed directly, so the test itself asks the session to carry the new volume to
  // the renderer.
  call().applyVolume();
  EXPECT_DOUBLE_EQ(voice->volume(), 0.0);
  Access::update(*client, {.deafened = false});
  call().applyVolume();
  EXPECT_DOUBLE_EQ(voice->volume(), 1.5);

  // The screen's audio follows the user's switch for this peer.
  connection.raiseTrack(media::MediaKind::Video, {"peer-screen"});
  connection.raiseTrack(media::MediaKind::Audio, {"peer-screen"});
  ASSERT_NE(call().peer()->screenAudioRenderer, nullptr);
  EXPECT_FALSE(call().screenAudioMuted());
  call().setScreenAudioMuted(true);
  // This set holds client ids, here "c2", unlike the volumes, which are kept by user id.
  EXPECT_TRUE(client->state().mutedScreenAudioIds().contains("c2"));
  EXPECT_DOUBLE_EQ(call().peer()->screenAudioRenderer->volume(), 0.0);
  call().setScreenAudioMuted(false);
  // Unmuted, the screen's audio plays at 1.0 and not at 1.5: the peer's stored volume is for the
  // voice.
  EXPECT_DOUBLE_EQ(call().peer()->screenAudioRenderer->volume(), 1.0);
  EXPECT_EQ(voice->source()->id(), "peer-mic") << "the screen's audio does not replace the voice";
}

}  // namespace
}  // namespace quatrima
