// Heartbeat, reconnect back-off and the restore after a reconnect (room and chat history), on
// virtual time.
#include "app/services/client/core/client_core.h"
#include "app/services/client/social/social_module.h"
#include "tests/client/client_fixture.h"
#include "tests/support/silent_listener.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

using ReconnectTest = VirtualTimeClientTest;

// Waits for the loss that follows attempt `count` (1-based), with socket traffic flowing.
#define EXPECT_LOSS_COUNT(count) ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == (count); }))

// Attempt n+1 is measured from loss n. Six refused attempts give five waits; the seventh attempt
// is welcomed but not signed in, so the wait after its loss is still 16 seconds. The eighth signs
// in, and the wait after its loss is back to two.
TEST_F(ReconnectTest, BackOffGrowsToSixteenSecondsAndOnlyAuthSuccessResetsIt) {
  server->refuseConnections();
  startClient();
  recordTimeline();
  client->connect();

  const std::chrono::seconds expectedBase[] = {2s, 4s, 8s, 16s, 16s};
  for (std::size_t i = 0; i < std::size(expectedBase); ++i) {
    SCOPED_TRACE("loss " + std::to_string(i + 1));
    EXPECT_LOSS_COUNT(i + 1);
    // The limit of 20 virtual seconds must stay above the longest accepted wait, 16.9 seconds, or
    // the last rounds would stop before their attempt starts.
    advanceUntil([&] { return timeline.attemptStarts.size() == i + 2; }, 20s, 100ms);
    ASSERT_EQ(timeline.attemptStarts.size(), i + 2);
    const auto waited = timeline.attemptStarts[i + 1] - timeline.losses[i];
    EXPECT_GE(waited, expectedBase[i]);
    // The client may add a little to the base wait, but less than 900 ms. The accepted windows,
    // such as 2 to 2.9 and 4 to 4.9 seconds, never overlap, so a wrong step cannot pass as the
    // right one.
    EXPECT_LT(waited, expectedBase[i] + 900ms);
  }
  EXPECT_LOSS_COUNT(6u);
  EXPECT_EQ(client->reconnectAttempt(), 6);

  // A welcome without a sign-in does not reset the back-off.
  server->acceptConnections();
  welcomeWith();
  advanceUntil([&] { return client->state().connected(); }, 20s, 100ms);
  ASSERT_TRUE(client->state().connected());
  // The welcome clears the lost flag while the back-off count stays, so the two must be kept
  // apart.
  EXPECT_FALSE(client->connectionLost());
  server->dropAll();
  EXPECT_LOSS_COUNT(7u);

  // The next attempt signs in: the loss after it waits two seconds again.
  secrets->write("quatrima_session", "token-a");
  signInAs("a", "token-a");
  advanceUntil([&] { return timeline.attemptStarts.size() == 8; }, 20s, 100ms);
  // Index 7 is the eighth attempt and index 6 the seventh loss, the one after the bare welcome.
  EXPECT_GE(timeline.attemptStarts[7] - timeline.losses[6], 16s);
  ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
  EXPECT_EQ(client->reconnectAttempt(), 0);
  server->dropAll();
  EXPECT_LOSS_COUNT(8u);
  advanceUntil([&] { return timeline.attemptStarts.size() == 9; }, 20s, 100ms);
  const auto waited = timeline.attemptStarts[8] - timeline.losses[7];
  EXPECT_GE(waited, 2s);
  EXPECT_LT(waited, 2900ms);
}

// The client checks for silence only on its 12-second ticks. With the last acknowledgement at
// about 0 s, the tick at 36 s is still under the 38-second limit, so the loss is noticed at 48 s
// and not at 38.
TEST_F(ReconnectTest, AServerSilentAfterAnAckIsNoticedByTheFirstTickAfterThirtyEightSeconds) {
  secrets->write("quatrima_session", "token-a");
  welcomeWith({{"heartbeat", true}});
  signInAs("a", "token-a");
  server->answer("heartbeat", [](test::FakeConnection& connection, const json&) {
    connection.send({{"type", "heartbeatAck"}});
  });
  startClient();
  recordTimeline();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("heartbeat") == 1; }));
  const auto signedInAt = time->now();
  // The acknowledgement has to be recorded before the server goes silent, because the silence is
  // measured from it.
  ASSERT_TRUE(pumpUntil([&] { return !client->diagnosticSnapshot()["lastHeartbeatAckAt"].is_null(); }));
  server->setSilent(true);

  advanceUntil([&] { return !timeline.losses.empty(); }, 60s, 500ms);
  ASSERT_EQ(timeline.losses.size(), 1u);
  // Ticks at 12, 24 and 36 s still send; the one at 48 s gives up.
  EXPECT_EQ(timeline.losses[0] - signedInAt, 48s);
  // One heartbeat goes out at sign-in and three on the ticks at 12, 24 and 36 s; the tick that
  // gives up sends none.
  EXPECT_EQ(server->countOfType("heartbeat"), 4u);
  EXPECT_EQ(timeline.lossReasons[0], "Bağlantı yanıt vermiyor. Yeniden bağlanılıyor…");
  // The closed socket's end adds no second reconnect.
  ASSERT_TRUE(pumpUntil([&] { return server->openConnectionCount() == 0; }));
  test::pumpFor(20ms, time.get());
  // The heartbeat timeout already counted this loss. If the end of the socket were handled as
  // another one, the count would be 2 and the next wait twice as long.
  EXPECT_EQ(client->reconnectAttempt(), 1);
  EXPECT_EQ(timeline.losses.size(), 1u);
}

TEST_F(ReconnectTest, AServerWithoutTheHeartbeatCapabilityGetsNoHeartbeat) {
  ASSERT_TRUE(startSignedIn());
  // Sixty seconds is past the 48 at which a silent server is given up, so this also shows that
  // missing acknowledgements do not end a connection without the capability.
  advance(60s);
  EXPECT_EQ(server->countOfType("heartbeat"), 0u);
  EXPECT_TRUE(client->state().connected());
}

TEST_F(ReconnectTest, ADropInARoomWithVoiceReopensTheRoomAfterTheNextSignIn) {
  ASSERT_TRUE(startSignedIn());
  enterRoom("ROOM001", "text-1", "voice-1");

  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 1; }));
  // The drop itself fixes the restore target, taken from the state at that moment: room, both
  // channels and the mute setting. The room is asked for only after the next sign-in.
  EXPECT_TRUE(client->restorePending());
  EXPECT_FALSE(client->state().connected());
  EXPECT_TRUE(client->connectionLost());
  EXPECT_EQ(Access::restoreTarget(*client).voiceChannelId, "voice-1");
  EXPECT_EQ(Access::restoreTarget(*client).channelId, "text-1");
  EXPECT_TRUE(Access::restoreTarget(*client).muted);

  // The server does not answer "openRoom".
  advanceUntil([&] { return server->countOfType("openRoom") == 1; }, 5s, 100ms);
  ASSERT_EQ(server->countOfType("openRoom"), 1u);
  EXPECT_EQ(server->framesOfType("openRoom").front()["roomId"], "ROOM001");
  EXPECT_EQ(client->state().status(), "Önceki oda ve ses bağlantısı geri yükleniyor…");
  EXPECT_FALSE(client->connectionLost());

  // The two advances, 17.5 and 0.6 seconds, fall on either side of the 18-second limit for the
  // restore.
  advance(17500ms, 100ms);
  EXPECT_TRUE(client->restorePending());
  advance(600ms, 100ms);
  EXPECT_FALSE(client->restorePending());
  EXPECT_EQ(client->state().status(), "Bağlantı kuruldu ancak önceki oda geri açılamadı.");
  // Giving up on the room ends only the restore; the connection and the session stay.
  EXPECT_TRUE(client->state().connected());
  EXPECT_TRUE(client->state().user().has_value());
}

TEST_F(ReconnectTest, ASecondLossBeforeTheRestoreKeepsTheFirstRoom) {
  ASSERT_TRUE(startSignedIn());
  enterRoom("ROOM001", "text-1", "voice-1");
  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 1; }));

  server->refuseConnections();
  // The state now names another room, so a target taken afresh at the second loss would be
  // ROOM002. A pending target must not be overwritten until its restore ends.
  enterRoom("ROOM002", "text-2", "voice-2");
  advanceUntil([&] { return timeline.losses.size() == 2; }, 5s, 100ms);
  EXPECT_EQ(Access::restoreTarget(*client).roomId, "ROOM001");
}

// A history request counts as awaited until its list arrives. A drop before that repeats it once
// after the next sign-in; a drop after it repeats nothing.
TEST_F(ReconnectTest, AChatHistoryStillAwaitedAtADropIsAskedForOnceAfterTheNextSignIn) {
  ASSERT_TRUE(startSignedIn());
  client->social().selectFriend("b");
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("getFriendMessages") == 1; }));

  // The history never arrives before the drop; the new connection asks once more.
  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 1; }));
  advanceUntil([&] { return server->countOfType("getFriendMessages") == 2; }, 5s, 100ms);
  ASSERT_EQ(server->countOfType("getFriendMessages"), 2u) << "the awaited history was not asked for again";
  EXPECT_EQ(server->framesOfType("getFriendMessages").back()["userId"], "b");
  // The extra three seconds would show a second repeat, for instance one sent by both the sign-in
  // and a timer.
  advance(3s, 100ms);
  EXPECT_EQ(server->countOfType("getFriendMessages"), 2u);

  json message = {{"id", "m1"}, {"userId", "b"}, {"receiverId", "a"}, {"content", "geldi"}};
  // The answer must go over the newest connection, since the one that carried the first request is
  // closed.
  server->latest().send({{"type", "friendMessageList"}, {"userId", "b"}, {"messages", json::array({message})}});
  ASSERT_TRUE(pumpUntil([&] {
    const FriendMessageList* list = client->state().friendMessages().find("b");
    return list != nullptr && list->size() == 1;
  }));

  // Once answered, a later drop asks for nothing.
  server->dropAll();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 2; }));
  // The user stays set across a drop, so it cannot show that the new sign-in happened. Each
  // sign-in sends one listFriends, and the third belongs to the third sign-in.
  advanceUntil([&] { return client->state().user().has_value() && server->countOfType("listFriends") >= 3; }, 5s, 100ms);
  advance(1s, 100ms);
  EXPECT_EQ(server->countOfType("getFriendMessages"), 2u);
}

TEST_F(ReconnectTest, AHandshakeWithoutAnswerFailsAfterFifteenSeconds) {
  test::SilentListener silent;
  startClient(config(silent.url()));
  recordTimeline();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return client->state().status() == "Sunucuya bağlanılıyor…"; }));
  const auto openedAt = time->now();
  advanceUntil([&] { return !timeline.losses.empty(); }, 20s, 100ms);
  ASSERT_EQ(timeline.losses.size(), 1u);
  // Virtual time moves in 100 ms steps that divide 15 seconds evenly, which allows an exact
  // comparison.
  EXPECT_EQ(timeline.losses[0] - openedAt, 15s);
  // Only the prefix is compared, as the text after it depends on the error.
  EXPECT_EQ(timeline.lossReasons[0].rfind("Bağlantı kurulamadı: ", 0), 0u);
  EXPECT_EQ(client->reconnectAttempt(), 1);
}

TEST_F(ReconnectTest, ReconnectNowSkipsTheBackOff) {
  server->refuseConnections();
  startClient();
  recordTimeline();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 1; }));
  EXPECT_EQ(client->connectionPhase(), ConnectionPhase::lost);
  server->acceptConnections();
  welcomeWith();
  client->reconnectNow();
  ASSERT_TRUE(pumpUntil([&] { return client->state().connected(); }));
  EXPECT_TRUE(pumpUntil([&] { return client->connectionPhase() == ConnectionPhase::open; }));
  EXPECT_EQ(timeline.attemptStarts.size(), 2u);
  // Pumping the loop leaves virtual time where it is, so equal times mean that reconnectNow
  // started the attempt without any wait.
  EXPECT_EQ(timeline.attemptStarts[1], timeline.losses[0]);
  // The back-off timer it replaced never fires.
  advance(5s);
  EXPECT_EQ(timeline.attemptStarts.size(), 2u);
}

// Attempt 1 fails and starts a wait, attempt 2 comes from the direct connect call, and attempt 3
// must come from the back-off. A connect call that cancelled the wait without its own failure
// scheduling another would leave the client offline.
TEST_F(ReconnectTest, AConnectCallDuringTheBackOffStillLeadsToTheNextReconnect) {
  server->refuseConnections();
  startClient();
  recordTimeline();
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 1; }));
  // Another caller connects while the reconnect waits; that attempt fails as well.
  client->connect();
  ASSERT_TRUE(pumpUntil([&] { return timeline.losses.size() == 2; }));
  EXPECT_EQ(client->reconnectAttempt(), 2);
  // Two losses make the base wait 4 seconds, well inside the limit of 10.
  advanceUntil([&] { return timeline.attemptStarts.size() == 3; }, 10s, 100ms);
  EXPECT_EQ(timeline.attemptStarts.size(), 3u);
}

TEST_F(ReconnectTest, TheReopenedRoomCompletesTheRestore) {
  ASSERT_TRUE(startSignedIn());
  enterRoom("ROOM001", "text-1", "voice-1");
  server->dropAll();
  advanceUntil([&] { return server->countOfType("openRoom") == 1; }, 5s, 100ms);
  // The server leaves openRoom unanswered, so the restore is still pending here. It matches by
  // room id: opening some other room must not complete it.
  ASSERT_TRUE(Access::restoresRoom(*client, "ROOM001"));
  EXPECT_FALSE(Access::restoresRoom(*client, "ROOM002"));

  Access::completeRestore(*client, "ROOM001", {"text-1", "voice-1"});
  EXPECT_FALSE(client->restorePending());
  ASSERT_TRUE(pumpUntil([&] {
    const auto events = log.recentEvents();
    return !events.empty() && events.back().message == "Oda geri yüklendi; ses bağlantısı yeniden kuruluyor.";
  }));
  // The 18-second limit was cancelled with it.
  advance(20s);
  EXPECT_NE(client->state().status(), "Bağlantı kuruldu ancak önceki oda geri açılamadı.");
}

TEST_F(ReconnectTest, AMessageOverTheSizeLimitIsRecordedAsSuchAndTheClientReconnects) {
  constexpr int kCloseTooBig = 1009;
  struct Case {
    const char* name;
    std::function<void(test::FakeConnection&)> send;
  };
  // The limit applies to the whole message, so it must hold both for a single large frame and for
  // fragments added up as they arrive, without waiting for a last one.
  const Case cases[] = {
      {"one frame",
       [](test::FakeConnection& connection) {
         // The content alone is as long as the limit, so the JSON around it pushes the message
         // over.
         connection.sendText(R"({"type":"message","content":")" + std::string(kMaxIncomingMessageBytes, 'x') + R"("})");
       }},
      // Each frame is small; the message they make never ends.
      {"endless fragments", [](test::FakeConnection& connection) { connection.sendFragments(1 << 20, 64, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server and an empty timeline let each case count its connections and losses from
    // zero.
    server = std::make_unique<test::FakeServer>();
    timeline = {};
    welcomeWith();
    startClient();
    recordTimeline();
    connectAndWelcome();
    c.send(server->latest());

    EXPECT_LOSS_COUNT(1u);
    // The server answered; calling it unreachable would send the user after the wrong fault.
    EXPECT_EQ(timeline.lossReasons.front(), client_text::kConnectionDropped);
    ASSERT_TRUE(pumpUntil([&] {
      for (const auto& event : log.recentEvents()) {
        if (event.message == "Sunucudan gelen mesaj izin verilen boyutu aştı; bağlantı yenileniyor." &&
            event.level == "error") {
          return true;
        }
      }
      return false;
    }));
    for (const auto& event : log.recentEvents()) EXPECT_NE(event.message, "WebSocket bağlantısı kurulamadı.");
    // The server hears why: the close status for a message too big.
    EXPECT_TRUE(pumpUntil([&] { return server->connection(0).peerCloseCode() == kCloseTooBig; }))
        << "waited for close status 1009, got " << server->connection(0).peerCloseCode();

    advanceUntil([&] { return server->connectionCount() == 2 && client->state().connected(); }, 5s, 100ms);
    EXPECT_TRUE(client->state().connected());
    // The client goes before the next round replaces the server, the same order as in the
    // fixture's destructor.
    client.reset();
  }
}

// A session that ends while a restore waits must not hand the previous user's room to the
// next account that signs in.
TEST_F(ReconnectTest, ASessionEndedByTheServerForgetsThePendingRestore) {
  const json endings[] = {{{"type", "accountBanned"}},
                          {{"type", "error"}, {"code", "session_expired"}, {"message", "Oturum süresi doldu."}}};
  for (const json& ending : endings) {
    SCOPED_TRACE(ending.dump());
    // startClient hands the current store to the client, so it has to be replaced before that
    // call; the previous round's client removed its token.
    secrets = std::make_shared<platform::InMemorySecureStore>();
    secrets->write("quatrima_session", "token-a");
    server = std::make_unique<test::FakeServer>();
    welcomeWith({{"heartbeat", true}});
    signInAs("a", "token-a");
    startClient();
    recordTimeline();
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    enterRoom("ROOM001", "text-1", "voice-1");
    server->dropAll();
    ASSERT_TRUE(pumpUntil([&] { return client->restorePending(); }));

    // The stored session is refused after the reconnect.
    server->answer("resume", [ending](test::FakeConnection& connection, const json&) { connection.send(ending); });
    // The user survives the drop itself, so its disappearance marks the moment the refused resume
    // was handled.
    advanceUntil([&] { return !client->state().user().has_value(); }, 5s, 100ms);
    ASSERT_FALSE(client->state().user().has_value());
    EXPECT_TRUE(client->state().connected());
    EXPECT_FALSE(client->restorePending());
    EXPECT_TRUE(Access::sessionToken(*client).empty());
    // The token leaves the store some loop turns after the session ends in memory, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return secrets->entries().count("quatrima_session") == 0; }));

    // Another account signs in on the same connection.
    signInAs("b", "token-b");
    Access::send(*client, {{"type", "login"}, {"username", "b"}});
    ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    EXPECT_EQ(client->state().user()->userId, "b");
    // A restore wrongly carried over would send its openRoom right after this sign-in; the short
    // pump gives that frame time to arrive before the count.
    test::pumpFor(20ms, time.get());
    EXPECT_EQ(server->countOfType("openRoom"), 0u);
    EXPECT_EQ(client->state().status(), "Giriş başarılı.");
    // Twenty seconds passes the 18-second restore limit, so a timer left from the first user would
    // show up as the failure status.
    advance(20s);
    EXPECT_NE(client->state().status(), "Bağlantı kuruldu ancak önceki oda geri açılamadı.");
    client.reset();
  }
}

}  // namespace
}  // namespace quatrima
