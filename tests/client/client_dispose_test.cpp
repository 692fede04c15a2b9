// Disposing the client while work is in flight: waiters end with their results, nothing is sent,
// nobody is notified, and late continuations find the client disposed.
#include "app/services/client/core/client_core.h"
#include "tests/client/client_fixture.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using Access = QuatrimaClientTestAccess;
using DisposeTest = VirtualTimeClientTest;

// The fixture signs in from a stored token, lets the frames of that sign-in arrive, then records
// the frame count and clears the notification count. expectSilence compares against that baseline
// after 30 virtual seconds, long enough for a running 12-second heartbeat to have sent twice.
class DisposeSignedInTest : public DisposeTest {
 protected:
  void SetUp() override {
    secrets->write("quatrima_session", "token-a");
    welcomeWith({{"heartbeat", true}});
    signInAs("a", "token-a");
    startClient();
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    // Sign-in sends requests of its own, which may still be on their way when the user appears.
    // Counted too early, they would look like traffic sent after dispose.
    test::pumpFor(10ms, time.get());
    framesBefore = server->frames().size();
    notifications = 0;
  }

  // Nothing reached the server and nobody heard anything since SetUp.
  void expectSilence() {
    advance(30s);
    EXPECT_EQ(server->frames().size(), framesBefore);
    EXPECT_EQ(notifications, 0);
  }

  std::size_t framesBefore = 0;
};

TEST_F(DisposeSignedInTest, AWaitingFriendRequestHearsThatTheServerDidNotAnswer) {
  qtk::Completer<std::optional<std::string>> request;
  // The client's slot and the local completer share one result, so the future taken below sees
  // what dispose answers through the slot.
  Access::friendRequest(*client) = request;
  const auto answer = request.future();

  client->dispose();
  // Nothing pumps the loop after dispose, so the waiter must be completed inside the call itself.
  ASSERT_TRUE(answer.isReady());
  EXPECT_EQ(answer.get(), "Sunucudan yanıt gelmedi. Bağlantını kontrol edip tekrar dene.");
  EXPECT_TRUE(client->disposed());
  EXPECT_EQ(client->connectionPhase(), ConnectionPhase::disposed);
  expectSilence();
}

TEST_F(DisposeSignedInTest, DisposeEndsByDroppingEveryListener) {
  // startClient registered the notification counter; without a listener here the check after
  // dispose would prove nothing.
  ASSERT_TRUE(client->hasListeners());
  client->dispose();
  EXPECT_FALSE(client->hasListeners());
}

TEST_F(DisposeSignedInTest, AnOutboxSendWaitingForItsAcknowledgementEndsAsNotAccepted) {
  qtk::Completer<OutboxAck> waiter;
  Access::outboxAcks(*client).emplace("message-1", waiter);
  const auto ack = waiter.future();

  client->dispose();
  ASSERT_TRUE(ack.isReady());
  EXPECT_FALSE(ack.get().accepted);
  EXPECT_FALSE(ack.get().rejectCode.has_value());
  EXPECT_TRUE(Access::outboxAcks(*client).empty());
  expectSilence();
}

TEST_F(DisposeSignedInTest, StopsEverythingAndClosesTheSocketAndTheStreams) {
  int streamsDone = 0;
  auto inputs = client->globalInputEvents().listen([](const GlobalInputEvent&) {}, [&] { ++streamsDone; });
  auto toggles = client->windowToggleRequests().listen([](const std::monostate&) {}, [&] { ++streamsDone; });
  auto releases = client->remoteInputReleaseRequests().listen([](const std::monostate&) {}, [&] { ++streamsDone; });
  auto files = client->fileTransferEvents().listen([](const LiveFileTransferEvent&) {}, [&] { ++streamsDone; });
  std::int64_t speakingTicks = 0;
  client->speakingTick().addListener([&] { ++speakingTicks; });

  client->dispose();
  // Closing needs loop turns to reach the server, unlike the waiters, which end inside dispose.
  ASSERT_TRUE(pumpUntil([&] { return server->openConnectionCount() == 0; }));
  EXPECT_EQ(streamsDone, 4);
  client->speakingTick().bump();
  EXPECT_EQ(speakingTicks, 0);

  // After dispose: no notification, no frame, no connection; the status still changes.
  client->setStatusMessage("kapalı");
  EXPECT_EQ(client->state().status(), "kapalı");
  EXPECT_TRUE(client->connect().isReady());
  EXPECT_FALSE(Access::send(*client, {{"type", "heartbeat"}}));
  // connectionCount includes closed connections, so 1 means that the connect call above opened no
  // second one.
  EXPECT_EQ(server->connectionCount(), 1u);
  expectSilence();
}

TEST_F(DisposeTest, ASocketThatOpensAfterDisposeIsClosedAndNothingElseChanges) {
  welcomeWith();
  startClient();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return client->state().status() == "Sunucuya bağlanılıyor…"; }));
  // Only GLib runs now: the handshake completes, but the client's continuation stays queued.
  ASSERT_TRUE(test::pumpUntil([&] { return server->connectionCount() == 1; }));
  // The later comparison is between pointers: it fails if a new state object is published, even
  // one with equal contents.
  const QuatrimaStatePtr before = client->statePtr();
  notifications = 0;

  client->dispose();
  ASSERT_TRUE(pumpUntil([&] { return server->openConnectionCount() == 0; }));
  advance(30s);
  EXPECT_EQ(client->statePtr(), before);
  EXPECT_FALSE(client->state().connected());
  EXPECT_EQ(notifications, 0);
  EXPECT_TRUE(server->frames().empty());
  // A socket closed by dispose is not a loss, so no reconnect is counted or scheduled.
  EXPECT_EQ(client->reconnectAttempt(), 0);
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(DisposeTest, DestroyingTheClientWhileItConnectsLeavesNothingBehind) {
  welcomeWith();
  startClient();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return client->state().status() == "Sunucuya bağlanılıyor…"; }));
  client.reset();
  // Both counts are needed: before the handshake there are also zero open connections, and the
  // wait would end too early.
  ASSERT_TRUE(pumpUntil([&] { return server->connectionCount() == 1 && server->openConnectionCount() == 0; }));
  advance(30s);
  EXPECT_TRUE(server->frames().empty());
}

}  // namespace
}  // namespace quatrima
