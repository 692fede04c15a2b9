// The outbox against the fake server: acknowledgement, time-outs and retries, rejections,
// account scope, the stored queue and the limits of a message and of the queue.
#include <regex>
#include <stdexcept>

#include "app/services/client/outbox/outbox_item.h"
#include "tests/client_chat/chat_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using Access = QuatrimaClientTestAccess;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The tests put messages into the outbox by queuing them or by writing a stored queue, then judge
// it by its pending list, the stored JSON and the frames the fake server received. Replies are
// scripted per test; where none is scripted, a send stays unacknowledged and runs into its
// time-out. A stored queue has to be written under the account's scope key before signIn, because
// signing in leads to its loading and sending. storedItem builds such an entry with no attempt
// made; its content is JSON, so a test can also store a malformed one.
json storedItem(const std::string& id, const std::string& type, json content, std::int64_t queuedAt) {
  json payload = {{"type", type}, {"clientMessageId", id}, {"content", std::move(content)}, {"queuedAt", queuedAt}};
  if (type == "sendFriendMessage") payload["userId"] = "f1";
  return {{"payload", payload}, {"failed", false}, {"error", ""}, {"attempts", 0}};
}

// Takes the time from the current scheduler instead of the system clock, so a stored queuedAt
// agrees with the clock the tests run under.
std::int64_t wallMs() {
  return std::chrono::duration_cast<milliseconds>(qtk::Scheduler::current().wallNow().time_since_epoch()).count();
}

TEST_F(ChatTest, AnAcknowledgedMessageLeavesTheStoredQueueAndWasStoredBeforeItWasSent) {
  signIn();
  // The stored queue is sampled inside the reply handler, at the moment the frame arrives. A size
  // of 1 there shows that the write came before the send; after the acknowledgement the queue is
  // empty again and could no longer show it.
  std::vector<std::size_t> storedWhenReceived;
  server->answer("sendFriendMessage", [&](test::FakeConnection& connection, const json& frame) {
    storedWhenReceived.push_back(storedQueue().size());
    connection.send({{"type", "messageAccepted"}, {"clientMessageId", frame["clientMessageId"]}});
  });
  auto queued = queueDirect("  merhaba  ");
  ASSERT_TRUE(pumpUntil([&] { return queued.isReady() && outbox().pendingMessages().empty(); }));
  EXPECT_TRUE(queued.get());

  const auto sent = server->framesOfType("sendFriendMessage");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["content"], "merhaba");
  EXPECT_EQ(sent[0]["userId"], "f1");
  // The third group must begin with the version digit 4 and the fourth with 8, 9, a or b for the
  // variant. Upper-case digits would not match.
  const std::regex uuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(sent[0]["clientMessageId"].get<std::string>(), uuidV4)) << sent[0].dump();
  EXPECT_EQ(storedWhenReceived, std::vector<std::size_t>{1});
  EXPECT_EQ(storedQueue(), json::array());
}

TEST_F(ChatTest, AnUnacknowledgedMessageIsResentAfterTheDelayAndFailsAfterTheThirdAttempt) {
  signIn();  // the server never answers "sendFriendMessage"
  auto queued = queueDirect("sessiz");
  ASSERT_TRUE(pumpUntil([&] { return server->countOfType("sendFriendMessage") == 1; }));
  ASSERT_EQ(outbox().pendingMessages().size(), 1u);
  EXPECT_TRUE(outbox().pendingMessages()[0].inFlight);

  // Ten seconds without an answer end the first attempt. The item then leaves the in-flight state
  // but has not failed, as two more attempts remain.
  advance(seconds(10), milliseconds(250));
  // This refers into the pending list, so it is used only until the clock moves again; later
  // checks read the list anew.
  const OutboxItem& waiting = outbox().pendingMessages()[0];
  EXPECT_FALSE(waiting.inFlight);
  EXPECT_FALSE(waiting.failed);
  EXPECT_EQ(waiting.error, "Sunucu onayı alınamadı. Metin cihazda korunuyor.");
  // Due again 15 s after the time-out, at the next pump tick.
  advance(seconds(14), milliseconds(250));
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 1u);
  // At 14 s after the time-out the 15 s delay is not over and the count stays at 1. These 4 s
  // bring it to 18 s, which leaves 3 s for the pump to come round and send the second copy.
  advance(seconds(4), milliseconds(250));
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 2u);

  // A minute covers the second time-out, the wait after it and the third attempt with its own
  // time-out. The count must then stop at 3.
  advance(seconds(60), milliseconds(500));
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 3u);
  ASSERT_EQ(outbox().pendingMessages().size(), 1u);
  EXPECT_TRUE(outbox().pendingMessages()[0].failed);
  EXPECT_EQ(outbox().pendingMessages()[0].attempts, 3);
  // The failure is checked in the store as well as in memory, because the stored entry is what a
  // restarted client begins with.
  EXPECT_EQ(storedQueue()[0]["failed"], true);
  EXPECT_EQ(storedQueue()[0]["error"], "Sunucu onayı alınamadı. Metin cihazda korunuyor.");
  // Every copy carried the same id, so the server could tell them apart from new messages.
  const auto copies = server->framesOfType("sendFriendMessage");
  EXPECT_EQ(copies[0]["clientMessageId"], copies[2]["clientMessageId"]);

  // A retry from the panel counts from zero again.
  acceptMessages();
  auto retried = outbox().retryPendingMessage(copies[0]["clientMessageId"]);
  ASSERT_TRUE(pumpUntil([&] { return outbox().pendingMessages().empty(); }));
  EXPECT_EQ(server->countOfType("sendFriendMessage"), 4u);
}

// The connection drops while the mark of a send is being stored, or the mark cannot be stored:
// the send never went out, so the item is due again with that attempt not counted, and the next
// pass sends it.
TEST_F(ChatTest, ASendMarkedButNeverMadeGoesOutAtTheNextPass) {
  signIn();
  acceptMessages();
  releaseHeldWritesOnLoss();
  bool armed = false;
  bool dropWhileStoring = false;
  prefs->answerFlush([&]() -> qtk::Future<void> {
    // A stored total of zero attempts means this write only adds the new item, so it passes. The
    // first write with an attempt counted is the mark of a send, and that is the one to disturb.
    if (!armed || storedAttempts(storedQueue()) == 0) return qtk::Future<void>::ready();
    // Disarming before the outcome is chosen limits the disturbance to one write per round, so the
    // mark of the repeated send is stored normally.
    armed = false;
    if (dropWhileStoring) return dropDuringWrite();
    return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
  });
  for (const bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "the connection drops while the mark is stored" : "the mark is not stored");
    dropWhileStoring = drop;
    armed = true;
    // The count is taken anew in each round, since the first round has already delivered a message
    // when the second begins.
    const std::size_t sentBefore = server->countOfType("sendFriendMessage");
    auto queued = queueDirect("işaretli");
    // Waiting for the disarming proves that the mark was really attempted. A freshly queued item
    // is also alone and not in flight, so without this wait the checks below could pass before any
    // send was tried.
    ASSERT_TRUE(pumpUntil([&] { return !armed && queued.isReady(); })) << "the write of the mark";
    ASSERT_TRUE(pumpUntil([&] {
      const auto& pending = outbox().pendingMessages();
      return pending.size() == 1 && !pending[0].inFlight;
    })) << "the item left in flight";
    EXPECT_EQ(outbox().pendingMessages()[0].attempts, 0);
    EXPECT_FALSE(outbox().pendingMessages()[0].failed);
    EXPECT_EQ(server->countOfType("sendFriendMessage"), sentBefore);

    advanceUntil([&] { return outbox().pendingMessages().empty(); }, std::chrono::minutes(2), milliseconds(250));
    EXPECT_TRUE(outbox().pendingMessages().empty()) << "still queued after two minutes";
    // Exactly one more frame may arrive: the disturbed attempt must not leave a copy that goes out
    // beside the repeated one.
    EXPECT_EQ(server->countOfType("sendFriendMessage"), sentBefore + 1);
    EXPECT_EQ(storedQueue(), json::array());
  }
}

TEST_F(ChatTest, RejectionsFailTheItemAndOnlyEpochCodesOfRoomMessagesArePreparedAgain) {
  struct Case {
    const char* name;
    bool room;
    std::string code;
    std::size_t sends;
    // One flag for each time the encryption prepared the message, in order. A stale epoch gives
    // false for the first send and true for the two that follow, while a message that is not
    // prepared again has the single false.
    std::vector<bool> refresh;
  };
  // The server rejects each copy, so every row ends as failed and the rows differ in how often
  // they were sent. An epoch code on a room message allows three sends; another code, or an epoch
  // code on a direct message, ends the item after one.
  const Case cases[] = {
      {"room message, stale epoch", true, "channel_epoch_stale", 3, {false, true, true}},
      {"room message, rotation", true, "channel_rotate_required", 3, {false, true, true}},
      {"room message, other code", true, "rate_limited", 1, {false}},
      {"direct message, epoch conflict", false, "channel_epoch_conflict", 1, {false}},
  };
  signIn();
  ScriptedEncryption encryption;
  Access::useChatEncryption(*client, encryption);
  // A room message is held until its room is open, so without this step the room cases would never
  // reach the server.
  enterRoom("ROOM1", "c1", "v1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frames and flags pile up over the table, so both are cleared for the counts to describe this
    // case alone.
    server->clearFrames();
    encryption.refreshFlags.clear();
    rejectMessages(c.code);
    json payload = c.room ? json{{"type", "sendMessage"}, {"roomId", "ROOM1"}, {"channelId", "c1"}, {"content", "x"}}
                          : json{{"type", "sendFriendMessage"}, {"userId", "f1"}, {"content", "x"}};
    const std::string type = payload["type"];
    auto queued = outbox().queueChatMessage(payload);
    // The emptiness check comes first because back() must not be called on an empty list while the
    // item is still being queued.
    ASSERT_TRUE(pumpUntil([&] { return !outbox().pendingMessages().empty() && outbox().pendingMessages().back().failed; }));
    EXPECT_EQ(server->countOfType(type), c.sends);
    EXPECT_EQ(encryption.refreshFlags, c.refresh);
    EXPECT_EQ(outbox().pendingMessages().back().error, "Kanal anahtarı eski.");
    // A failed item stays in the queue until it is discarded. Left there, it would make the next
    // case's wait succeed at once on the old failure.
    auto discarded = outbox().discardPendingMessage(outbox().pendingMessages().back().clientMessageId());
    ASSERT_TRUE(pumpUntil([&] { return outbox().pendingMessages().empty(); }));
  }
}

TEST_F(ChatTest, ARoomMessageWaitsUntilItsRoomIsOpen) {
  signIn();
  // Keys are not what this waits for: encryption answers at once.
  ScriptedEncryption encryption;
  Access::useChatEncryption(*client, encryption);
  acceptMessages();
  // Being in some room is not enough: the open room has to be the one the message names.
  enterRoom("OTHER01", "c9", "v9");
  auto queued = outbox().queueChatMessage({{"type", "sendMessage"}, {"roomId", "ROOM1"}, {"channelId", "c1"}, {"content", "x"}});
  // Four seconds in the right room are enough below for the message to go out and be acknowledged,
  // so six seconds without a frame mean that it was held back and not merely slow.
  advance(seconds(6));
  EXPECT_EQ(server->countOfType("sendMessage"), 0u);
  enterRoom("ROOM1", "c1", "v1");
  advance(seconds(4));
  EXPECT_EQ(server->countOfType("sendMessage"), 1u);
  EXPECT_TRUE(outbox().pendingMessages().empty());
}

TEST_F(ChatTest, AnotherAccountsStoredItemsAreNeverSent) {
  // Both queues exist before the sign-in, each under a key made from the server address and the
  // account id. That puts b's entry within reach for the whole of a's session.
  prefs->set(outboxScopeKey(server->url(), "b"), json::array({storedItem("b-1", "sendFriendMessage", "b'nin", wallMs())}));
  prefs->set(outboxScopeKey(server->url(), "a"), json::array({storedItem("a-1", "sendFriendMessage", "a'nın", wallMs())}));
  acceptMessages();
  signIn();
  ASSERT_TRUE(pumpUntil([&] { return outbox().pendingMessages().empty(); }));
  EXPECT_EQ(acceptedOnce, std::vector<std::string>{"a-1"});
  // The other account's entry must also survive in the store; removing it would lose b's message
  // even though it was never sent.
  EXPECT_EQ(storedQueue("b").size(), 1u);
  EXPECT_EQ(storedQueue("a"), json::array());
}

TEST_F(ChatTest, TheTextIsMeasuredInUtf16UnitsAfterTrimming) {
  struct Case {
    std::string text;
    bool queued;
  };
  const std::string emoji = "😀";  // two UTF-16 units
  // With 1998 letters the emoji makes exactly 2000 units, with 1999 it makes 2001. Counting bytes
  // would refuse the first (1998 + 4 = 2002) and counting code points would accept the second
  // (1999 + 1 = 2000). The padded text is 2004 characters long before trimming and 2000 after it.
  const Case cases[] = {
      {std::string(2000, 'a'), true},           {std::string(2001, 'a'), false},
      {std::string(1998, 'a') + emoji, true},   {std::string(1999, 'a') + emoji, false},
      {" \n" + std::string(2000, 'a') + "  ", true}, {"   ", false},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    QuatrimaStateChanges reset;
    // The dash gives an accepted text something to leave untouched, and keeps the refusal text of
    // an earlier case from passing for a new one.
    reset.status = std::string("-");
    Access::update(*client, reset);
    auto queued = queueDirect(c.text);
    ASSERT_TRUE(pumpUntil([&] { return queued.isReady(); }));
    EXPECT_EQ(queued.get(), c.queued);
    EXPECT_EQ(client->state().status(), c.queued ? "-" : "Mesaj 1–2000 karakter olmalı.");
  }
}

TEST_F(ChatTest, TheQueueHoldsAHundredItems) {
  signIn();  // nothing is acknowledged, so everything stays queued
  for (int index = 0; index < 100; ++index) {
    auto queued = queueDirect("mesaj " + std::to_string(index));
    ASSERT_TRUE(pumpUntil([&] { return queued.isReady(); }));
    ASSERT_TRUE(queued.get()) << index;
  }
  // The refusal must not push out an older item or leave a partial entry, which is why the stored
  // size is compared with 100 afterwards.
  auto refused = queueDirect("yüz birinci");
  ASSERT_TRUE(pumpUntil([&] { return refused.isReady(); }));
  EXPECT_FALSE(refused.get());
  EXPECT_EQ(client->state().status(), "Mesaj kaydedilemedi veya bekleyen mesaj sınırı doldu. Metin korundu.");
  EXPECT_EQ(storedQueue().size(), 100u);
}

TEST_F(ChatTest, AStoredQueueLoadsItsFirstHundredValidEntriesAndGivesUpAfterSevenDays) {
  // This has to agree with the scheduler's wall time when the queue is examined, or the edge would
  // shift. Seven days are 7 × 86,400,000 = 604,800,000 ms: an entry of exactly that age is still
  // sent, one a millisecond older is not.
  const std::int64_t now = 1'750'000'000'000;
  json stored = json::array({storedItem("edit", "editMessage", "x", now), storedItem("number", "sendFriendMessage", 7, now),
                             storedItem("too-long", "sendFriendMessage", std::string(2001, 'a'), now),
                             storedItem("week", "sendFriendMessage", "tam bir hafta", now - 604'800'000),
                             storedItem("week+1ms", "sendFriendMessage", "bir hafta ve 1 ms", now - 604'800'001)});
  // With the five entries above, 150 are stored, and the first hundred end at n94. Three malformed
  // ones drop out, leaving 97, and the acknowledgement of week brings the list to 96.
  for (int index = 0; index < 145; ++index) stored.push_back(storedItem("n" + std::to_string(index), "sendFriendMessage", "x", now));
  prefs->set(outboxScopeKey(server->url(), "a"), stored);
  // Only week is acknowledged, so the second frame gets no answer and its item remains pending.
  server->answer("sendFriendMessage", [&](test::FakeConnection& connection, const json& frame) {
    if (frame["clientMessageId"] == "week") connection.send({{"type", "messageAccepted"}, {"clientMessageId", "week"}});
  });
  signIn();
  // Of the first 100 entries three are malformed; the one older than a week fails unsent.
  ASSERT_TRUE(pumpUntil([&] {
    const auto& pending = outbox().pendingMessages();
    return pending.size() == 96 && pending[0].failed && server->countOfType("sendFriendMessage") == 2;
  }));
  const auto& items = outbox().pendingMessages();
  EXPECT_EQ(items.size(), 96u);
  EXPECT_EQ(items[0].clientMessageId(), "week+1ms");
  EXPECT_TRUE(items[0].failed);
  EXPECT_EQ(items[0].error, "Mesaj çok eski; metni kopyalayıp yeniden gönder.");
  // The malformed entries still use up places in the first hundred, so n95 to n97 are not drawn in
  // to replace them.
  EXPECT_EQ(items.back().clientMessageId(), "n94");
  EXPECT_EQ(server->framesOfType("sendFriendMessage")[0]["clientMessageId"], "week");
}

}  // namespace
}  // namespace quatrima
