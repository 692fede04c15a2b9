// The peer mesh on the recording fake engine: who gets a connection and who offers, the order
// signals are applied in, held signals of senders no roster named, ICE server freshness, and the
// failures that must leave the rest of the mesh working.
#include "tests/client_voice/voice_fixture.h"

#include <algorithm>

namespace quatrima {
namespace {

using test::MediaCall;

class VoiceMeshTest : public VoiceTest {
 protected:
  // A fresh client signed in as `ownId` and seated in "voice-1".
  void restart(const std::string& ownId, json capabilities = json::object()) {
    client.reset();
    server = std::make_unique<test::FakeServer>();
    engine = std::make_shared<test::FakeMediaEngine>();
    ASSERT_TRUE(start(ownId, std::move(capabilities)));
    join();
  }

  // The descriptions sent to `target`, as "type:sdp".
  std::vector<std::string> descriptionsTo(const std::string& target) {
    std::vector<std::string> sent;
    for (const json& data : signalsTo(target)) {
      if (data.contains("description")) sent.push_back(data["description"]["type"].get<std::string>() + ":" + data["description"]["sdp"].get<std::string>());
    }
    return sent;
  }

  std::vector<std::string> recordedVoiceEvents() {
    std::vector<std::string> messages;
    for (const auto& event : log.recentEvents()) {
      if (event.category == "voice") messages.push_back(event.message);
    }
    return messages;
  }

  std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time->wallNow().time_since_epoch()).count();
  }
};

TEST_F(VoiceMeshTest, TheWantedMembersGetOneConnectionEachAndTheLowerIdOffers) {
  struct Case {
    std::string own;
    std::vector<std::string> inChannel;
    std::vector<std::string> hidden;
    std::vector<std::string> peers;
    std::vector<std::string> offeredTo;
  };
  const std::vector<Case> cases = {
      {"a1", {"a1", "b2"}, {}, {"b2"}, {"b2"}},
      {"b2", {"a1", "b2"}, {}, {"a1"}, {}},
      // Character codes: capitals sort before small letters.
      {"a", {"a", "B"}, {}, {"B"}, {}},
      {"B", {"a", "B"}, {}, {"a"}, {"a"}},
      // Invisible voice members are wanted too; the own id never is.
      {"c3", {"c3", "a1"}, {"h9", "c3"}, {"a1", "h9"}, {"h9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    restart(c.own);
    // Someone in the other voice channel is no peer.
    roster(c.inChannel, "voice-1", c.hidden);
    std::vector<std::string> expected = c.peers;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(peerIds(), expected);
    EXPECT_EQ(engine->peers.size(), c.peers.size()) << "one connection per peer";
    for (const std::string& peer : c.peers) {
      const bool offered = std::find(c.offeredTo.begin(), c.offeredTo.end(), peer) != c.offeredTo.end();
      EXPECT_EQ(descriptionsTo(peer).size(), offered ? 1u : 0u) << peer;
    }
  }
}

TEST_F(VoiceMeshTest, OverlappingRostersOfferToAMissingPeerOnce) {
  restart("a1");
  for (int i = 0; i < 3; ++i) {
    Access::receive(*client, {{"type", "roster"},
                              {"users", {{{"id", "a1"}, {"channelId", "voice-1"}}, {{"id", "b2"}, {"channelId", "voice-1"}}}}});
  }
  settle();
  EXPECT_EQ(engine->peers.size(), 1u);
  EXPECT_EQ(descriptionsTo("b2"), (std::vector<std::string>{"offer:fake-offer 1.1"}));
}

TEST_F(VoiceMeshTest, EarlyCandidatesWaitForTheRemoteDescriptionThenTheOfferIsAnswered) {
  restart("b2");
  roster({"a1", "b2"});
  signal("a1", candidate("candidate:1"));
  signal("a1", candidate("candidate:2"));
  EXPECT_TRUE(connectionTo("a1")->addedCandidates.empty());
  engine->log.clear();
  signal("a1", offer());
  EXPECT_EQ(engineOperations(), (std::vector<std::string>{"peer1.setRemoteDescription", "peer1.addIceCandidate",
                                                          "peer1.addIceCandidate", "peer1.createAnswer",
                                                          "peer1.setLocalDescription"}));
  ASSERT_EQ(connectionTo("a1")->addedCandidates.size(), 2u);
  EXPECT_EQ(connectionTo("a1")->addedCandidates[0].candidate, "candidate:1");
  EXPECT_EQ(descriptionsTo("a1"), (std::vector<std::string>{"answer:fake-answer 1.1"}));
  // Later candidates go straight in; the own ones are sent as they come, the end of gathering not.
  signal("a1", candidate("candidate:3"));
  EXPECT_EQ(connectionTo("a1")->addedCandidates.size(), 3u);
  connectionTo("a1")->raiseIceCandidate(media::IceCandidate{"candidate:own", "0", 0});
  connectionTo("a1")->raiseIceCandidate(std::nullopt);
  settle();
  const std::vector<json> sent = signalsTo("a1");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (json{{"candidate", {{"candidate", "candidate:own"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}}));
}

TEST_F(VoiceMeshTest, AMemberWhoLeavesLosesTheConnectionAtTheNextRoster) {
  restart("a1");
  roster({"a1", "b2", "c3"});
  ASSERT_EQ(peerIds(), (std::vector<std::string>{"b2", "c3"}));
  test::FakePeerConnection* leaver = connectionTo("b2");
  roster({"a1", "c3"});
  EXPECT_EQ(peerIds(), (std::vector<std::string>{"c3"}));
  EXPECT_TRUE(leaver->closed());
  EXPECT_TRUE(engine->renderers.at(0)->disposed);
  EXPECT_FALSE(connectionTo("c3")->closed());
}

TEST_F(VoiceMeshTest, ASignalFromAClientNoRosterNamedGetsNoMediaUntilOneDoes) {
  restart("b2");
  roster({"b2"});
  signal("a1", offer());
  signal("a1", candidate("candidate:1"));
  EXPECT_TRUE(engine->peers.empty()) << "no connection, so no microphone, for an unnamed sender";
  EXPECT_EQ(mesh().heldSignalCounts(), (std::map<std::string, std::size_t>{{"a1", 2}}));

  // The roster that names it arrives after the offer: the pair still connects.
  roster({"a1", "b2"});
  ASSERT_EQ(engine->peers.size(), 1u);
  EXPECT_EQ(connection(1).remoteDescription(), (media::SessionDescription{"offer", "remote-offer"}));
  EXPECT_EQ(connection(1).addedCandidates.size(), 1u);
  EXPECT_EQ(descriptionsTo("a1"), (std::vector<std::string>{"answer:fake-answer 1.1"}));
  EXPECT_TRUE(mesh().heldSignalCounts().empty());
}

TEST_F(VoiceMeshTest, HeldSignalsAreBoundedAndDroppedWhenNoRosterNamesTheSender) {
  restart("b2");
  roster({"b2"});
  for (int i = 0; i < 70; ++i) signal("x9", candidate("candidate:" + std::to_string(i)));
  for (int i = 0; i < 9; ++i) signal("s" + std::to_string(i), offer());
  auto held = mesh().heldSignalCounts();
  EXPECT_EQ(held.size(), VoiceMesh::kHeldSenders);
  EXPECT_EQ(held["x9"], VoiceMesh::kHeldSignalsPerSender);
  // A roster that does not name them leaves them waiting; the time limit drops them.
  roster({"b2", "c3"});
  EXPECT_EQ(mesh().heldSignalCounts().size(), VoiceMesh::kHeldSenders);
  advance(std::chrono::seconds(11));
  EXPECT_TRUE(mesh().heldSignalCounts().empty());
  roster({"b2", "x9"});
  ASSERT_NE(connectionTo("x9"), nullptr);
  EXPECT_TRUE(connectionTo("x9")->addedCandidates.empty()) << "dropped signals are never applied";
  EXPECT_TRUE(mesh().peers().at("x9")->pendingCandidates.empty());
  const auto events = recordedVoiceEvents();
  EXPECT_GE(std::count(events.begin(), events.end(), std::string("Tanınmayan istemcinin ses sinyali bırakıldı.")), 8);
}

TEST_F(VoiceMeshTest, WithoutAnOpenMicrophoneSignalsAreDropped) {
  ASSERT_TRUE(start("b2"));
  roster({"a1", "b2"});
  signal("a1", offer());
  EXPECT_TRUE(engine->peers.empty());
  join();
  EXPECT_TRUE(descriptionsTo("a1").empty()) << "the dropped offer is not applied later";
}

TEST_F(VoiceMeshTest, APeerThatCannotBeCreatedLeavesTheOthersConnected) {
  restart("a1");
  engine->failures.failOn("createPeerConnection", "no ports");
  roster({"a1", "b2", "c3"});
  EXPECT_EQ(peerIds(), (std::vector<std::string>{"c3"}));
  EXPECT_EQ(descriptionsTo("c3").size(), 1u);
  const auto events = recordedVoiceEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "Ses bağlantısı kurulamadı."), events.end());
  // The next roster tries again.
  roster({"a1", "b2", "c3"});
  EXPECT_EQ(peerIds(), (std::vector<std::string>{"b2", "c3"}));
}

TEST_F(VoiceMeshTest, IceServersAreRefreshedWithinAMinuteOfExpiryAndAtMostFifteenSecondsAreAwaited) {
  restart("a1", {{"iceRefresh", true}});
  const json fresh = json::array({{{"urls", "stun:stun.example:3478"}}});
  server->answer("refreshIceServers", [&](test::FakeConnection& connection, const json&) {
    connection.send({{"type", "iceServers"}, {"iceServers", fresh}, {"expiresAt", nowMs() + 120'000}});
  });
  // No expiry known after "welcome": the first connection waits for a refresh.
  roster({"a1", "b2"});
  ASSERT_TRUE(pumpUntil([&] { return engine->peers.size() == 1; })) << "waited for the first connection";
  // Connected connections are not rebuilt by the quality passes while time moves on.
  const auto connectAll = [&] {
    for (const auto& peer : engine->peers) peer->raiseConnectionState(media::PeerConnectionState::Connected);
  };
  connectAll();
  EXPECT_EQ(server->countOfType("refreshIceServers"), 1u);
  EXPECT_EQ(engine->log.at(1), (MediaCall{"createPeerConnection", {fresh}}));

  // Fresh for more than a minute: no refresh. Within the minute: one.
  advance(std::chrono::seconds(59));
  roster({"a1", "b2", "c3"});
  ASSERT_TRUE(pumpUntil([&] { return engine->peers.size() == 2; }));
  connectAll();
  EXPECT_EQ(server->countOfType("refreshIceServers"), 1u);
  advance(std::chrono::seconds(2));
  roster({"a1", "b2", "c3", "d4"});
  ASSERT_TRUE(pumpUntil([&] { return engine->peers.size() == 3; }));
  connectAll();
  EXPECT_EQ(server->countOfType("refreshIceServers"), 2u);

  // A server that never answers fails the creation after 15 s; the next roster tries again.
  server->removeAnswer("refreshIceServers");
  advance(std::chrono::seconds(61));
  roster({"a1", "b2", "c3", "d4", "e5"});
  advance(std::chrono::seconds(14));
  EXPECT_EQ(engine->peers.size(), 3u) << "still waiting within the limit";
  advance(std::chrono::seconds(2));
  const auto events = recordedVoiceEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "Ses bağlantısı kurulamadı."), events.end());
  EXPECT_EQ(peerIds(), (std::vector<std::string>{"b2", "c3", "d4"}));
}

TEST_F(VoiceMeshTest, CrossingOffersKeepTheLowerIdsOffer) {
  // The lower side ignores the other's offer and waits for the answer to its own.
  restart("a1");
  roster({"a1", "b2"});
  engine->log.clear();
  signal("b2", offer("crossing"));
  EXPECT_TRUE(std::find(engine->log.begin(), engine->log.end(), MediaCall{"peer1.setRemoteDescription", {"offer", "crossing"}}) ==
              engine->log.end());
  signal("b2", answer());
  EXPECT_EQ(connection(1).signalingState(), media::SignalingState::Stable);

  // The higher side takes its own offer back where the engine can, and answers.
  restart("b2");
  roster({"a1", "b2"});
  connection(1).supportsRollback = true;
  auto renegotiating = mesh().renegotiateAll();
  settle();
  ASSERT_EQ(connection(1).signalingState(), media::SignalingState::HaveLocalOffer);
  signal("a1", offer());
  EXPECT_EQ(engine->peers.size(), 1u);
  EXPECT_EQ(connection(1).signalingState(), media::SignalingState::Stable);
  EXPECT_EQ(descriptionsTo("a1").back(), "answer:fake-answer 1.2");
}

TEST_F(VoiceMeshTest, NewIceServersReachNewAndRebuiltConnectionsOnly) {
  restart("b2", {{"iceRefresh", true}});
  const json first = json::array({{{"urls", "stun:first.example:3478"}}});
  const json second = json::array({{{"urls", "turn:second.example:3478"}, {"username", "u"}, {"credential", "p"}}});
  server->answer("refreshIceServers", [&](test::FakeConnection& connection, const json&) {
    connection.send({{"type", "iceServers"}, {"iceServers", first}, {"expiresAt", nowMs() + 600'000}});
  });
  roster({"a1", "b2"});
  ASSERT_TRUE(pumpUntil([&] { return engine->peers.size() == 1; }));
  receive({{"type", "iceServers"}, {"iceServers", second}, {"expiresAt", nowMs() + 600'000}});
  // The live connection keeps the list it was built with: its ICE cannot restart on this engine.
  EXPECT_EQ(connection(1).configuration().iceServers, first);

  // A crossing offer on an engine without rollback rebuilds the connection, on the new list,
  // and gives it the candidates the kept side sent before.
  signal("a1", candidate("candidate:early"));
  auto renegotiating = mesh().renegotiateAll();
  settle();
  signal("a1", offer());
  ASSERT_EQ(engine->peers.size(), 2u);
  EXPECT_TRUE(connection(1).closed());
  EXPECT_EQ(connection(2).configuration().iceServers, second);
  EXPECT_EQ(connection(2).remoteDescription(), (media::SessionDescription{"offer", "remote-offer"}));
  ASSERT_EQ(connection(2).addedCandidates.size(), 1u);
  EXPECT_EQ(connection(2).addedCandidates[0].candidate, "candidate:early");
  EXPECT_EQ(descriptionsTo("a1").back(), "answer:fake-answer 2.1");
}

}  // namespace
}  // namespace quatrima
