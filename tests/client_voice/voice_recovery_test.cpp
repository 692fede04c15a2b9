// Recovery of failed and stuck voice connections on virtual time with the fake engine: one
// notice when voice goes down and one when it is back, a rebuild offered by the lower id, the
// restored status only once the new connection connects, and an offer with new ICE credentials
// answered on a new connection.
#include "tests/client_voice/voice_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using media::PeerConnectionState;

class VoiceRecoveryTest : public VoiceTest {
 protected:
  void SetUp() override { ASSERT_TRUE(start("client-5")); }

  int connections() { return static_cast<int>(engine->peers.size()); }
  std::int64_t noticeSerial() { return client->voice().voiceRecoveryNotice().serial; }
};

TEST_F(VoiceRecoveryTest, FailuresGiveOneNoticeEachWayAndTheRestoredStatusOnlyOnceConnected) {
  join();
  roster({"client-1", "client-5", "client-9"});
  ASSERT_EQ(connections(), 2);  // 1: to client-1 (it offers), 2: to client-9 (this side offers)
  connection(1).raiseConnectionState(PeerConnectionState::Connected);
  connection(2).raiseConnectionState(PeerConnectionState::Connected);
  settle();
  EXPECT_EQ(noticeSerial(), 0);

  connection(1).raiseConnectionState(PeerConnectionState::Failed);
  connection(2).raiseConnectionState(PeerConnectionState::Disconnected);
  settle();
  EXPECT_EQ(noticeSerial(), 1);
  EXPECT_EQ(client->voice().voiceRecoveryNotice().text, "Ses bağlantısı koptu, yeniden bağlanılıyor…");
  EXPECT_FALSE(client->voice().voiceRecoveryNotice().restored);
  EXPECT_TRUE(connection(1).closed() && connection(2).closed());
  ASSERT_EQ(connections(), 4) << "one rebuild each";
  EXPECT_EQ(connectionTo("client-1"), &connection(3));
  EXPECT_EQ(connectionTo("client-9"), &connection(4));
  const std::vector<std::string> operations = engineOperations();
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "peer3.createOffer"), 0) << "the higher id waits";
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "peer4.createOffer"), 1) << "the lower id offers";
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::renewing) << "not restored before it connects";

  connection(4).raiseConnectionState(PeerConnectionState::Connected);
  settle();
  EXPECT_EQ(client->state().voiceStatus(), VoiceStatus::renewed);
  EXPECT_EQ(noticeSerial(), 1) << "client-1 is still down";
  connection(3).raiseConnectionState(PeerConnectionState::Connected);
  settle();
  EXPECT_EQ(noticeSerial(), 2);
  EXPECT_EQ(client->voice().voiceRecoveryNotice().text, "Ses bağlantısı yeniden kuruldu.");
  EXPECT_TRUE(client->voice().voiceRecoveryNotice().restored);
}

TEST_F(VoiceRecoveryTest, AConnectionStuckConnectingIsRebuiltAfterFourSamplesAndTenSeconds) {
  join();
  roster({"client-5", "client-9"});
  ASSERT_EQ(connections(), 1);
  connection(1).raiseConnectionState(PeerConnectionState::Connecting);
  advance(9s, 100ms);
  EXPECT_EQ(connections(), 1) << "four samples are not enough before ten seconds";
  advance(3500ms, 100ms);
  EXPECT_EQ(connections(), 2) << "rebuilt at the first pass after ten seconds";
  EXPECT_TRUE(connection(1).closed());
  EXPECT_EQ(noticeSerial(), 0) << "a peer that never connected was never down";
}

TEST_F(VoiceRecoveryTest, AnOfferFromARebuiltPeerIsAnsweredOnANewConnectionAndAnIceRestartInPlace) {
  join();
  roster({"client-1", "client-5"});
  const auto sdp = [](const char* session, const char* ufrag, const char* fingerprint) {
    return std::string("v=0\r\no=- ") + session + " 0 IN IP4 0.0.0.0\r\na=ice-ufrag:" + ufrag +
           "\r\na=fingerprint:sha-256 " + fingerprint + "\r\n";
  };
  signal("client-1", offer(sdp("111", "one", "AA")));
  connection(1).raiseConnectionState(PeerConnectionState::Connected);
  settle();
  server->clearFrames();
  // An ICE restart keeps the certificate and the session: applied on the same connection.
  signal("client-1", offer(sdp("111", "two", "AA")));
  EXPECT_EQ(connections(), 1);
  // So does a renegotiation, whatever its session id.
  signal("client-1", offer(sdp("999", "two", "AA")));
  EXPECT_EQ(connections(), 1);
  // A rebuilt connection of a peer of this program: the process's certificate, a new session.
  signal("client-1", offer(sdp("222", "three", "AA")));
  ASSERT_EQ(connections(), 2);
  EXPECT_TRUE(connection(1).closed());
  EXPECT_EQ(connection(2).remoteDescription()->sdp, sdp("222", "three", "AA"));
  // A rebuilt connection with a new certificate.
  signal("client-1", offer(sdp("222", "four", "BB")));
  ASSERT_EQ(connections(), 3);
  EXPECT_EQ(connection(3).remoteDescription()->sdp, sdp("222", "four", "BB"));
  const auto answers = signalsTo("client-1");
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[3]["description"]["type"], "answer");
}

TEST_F(VoiceRecoveryTest, LeavingStopsRecoveryAndForgetsTheDownPeers) {
  join();
  roster({"client-5", "client-9"});
  connection(1).raiseConnectionState(PeerConnectionState::Connected);
  connection(1).raiseConnectionState(PeerConnectionState::Failed);
  settle();
  auto leaving = client->voice().leaveVoice();
  settle();
  advance(15s, 500ms);
  for (const auto& peer : engine->peers) EXPECT_TRUE(peer->closed());
  EXPECT_TRUE(mesh().downPeers().empty());
}

}  // namespace
}  // namespace quatrima
