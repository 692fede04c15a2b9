// A thousand direct messages while the connection drops at random points, store writes among
// them, a write that marks a send sometimes fails, and the client is once destroyed and
// recreated from its stored queue: every message reaches the server, which stores each
// clientMessageId once, and nothing stays pending, in flight or is dropped on the way.
#include <algorithm>
#include <random>
#include <stdexcept>

#include "tests/client_chat/chat_fixture.h"

namespace quatrima {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST_F(ChatTest, NothingIsLostWhenTheConnectionDropsAndTheClientRestarts) {
  constexpr int kMessages = 1000;
  constexpr int kBatch = 50;
  std::mt19937 random(20250611);
  std::uniform_int_distribution<int> roll(0, 99);
  int lostFrames = 0, unanswered = 0, droppedAfterAck = 0, retriedByUser = 0;
  // Where the connection drops, per received copy: before the frame reaches the server, after it
  // was stored but before the acknowledgement, or right after the acknowledgement.
  server->answer("sendFriendMessage", [&](test::FakeConnection& connection, const json& frame) {
    const int dice = roll(random);
    if (dice < 3) {
      ++lostFrames;
      connection.drop();
      return;
    }
    const std::string id = frame.value("clientMessageId", "");
    if (++copiesReceived[id] == 1) acceptedOnce.push_back(id);
    if (dice < 6) {
      ++unanswered;
      connection.drop();
      return;
    }
    connection.send({{"type", "messageAccepted"}, {"clientMessageId", id}});
    if (dice < 9) {
      ++droppedAfterAck;
      connection.drop();
    }
  });
  signIn();

  // At some store writes the connection drops while the write is under way: the write ends once
  // the client saw the loss. A write that marks a send (the queue as before, one attempt more)
  // sometimes fails, as a full disk would make it.
  bool holdWrites = true;
  int dropsAtWrites = 0, failedSendMarks = 0;
  json lastStored = storedQueue();
  releaseHeldWritesOnLoss();
  prefs->answerFlush([&]() -> qtk::Future<void> {
    const json stored = storedQueue();
    const bool marksSend = stored.is_array() && lastStored.is_array() && stored.size() == lastStored.size() &&
                           storedAttempts(stored) > storedAttempts(lastStored);
    lastStored = stored;
    const int dice = roll(random);
    if (marksSend && dice < 3) {
      ++failedSendMarks;
      return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
    }
    if (holdWrites && dice >= 94 && client->state().connected()) {
      ++dropsAtWrites;
      return dropDuringWrite();
    }
    return qtk::Future<void>::ready();
  });

  std::set<std::string> texts;
  for (int first = 0; first < kMessages; first += kBatch) {
    std::vector<qtk::Future<bool>> queued;
    for (int index = first; index < first + kBatch; ++index) {
      const std::string text = "mesaj " + std::to_string(index);
      texts.insert(text);
      queued.push_back(queueDirect(text));
    }
    // A queue refused while the client restarts would lose the text: none may be refused.
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(queued.begin(), queued.end(), [](auto& f) { return f.isReady(); }); }));
    for (auto& result : queued) ASSERT_TRUE(result.get()) << "batch " << first;

    if (first == kMessages / 2) {
      // The client goes away mid-batch and a new one starts from the stored queue.
      holdWrites = false;
      releaseHeldWrites();
      advance(milliseconds(40), milliseconds(20));
      client.reset();
      startClient();
      releaseHeldWritesOnLoss();
      holdWrites = true;
      client->connect();
      ASSERT_TRUE(pumpUntil([&] { return client->state().user().has_value(); }));
    }
    // Three lost answers in a row fail an item visibly; the user retries it from the panel.
    for (int round = 0; round < 4 && !client->outbox().pendingMessages().empty(); ++round) {
      advanceUntil([&] {
        const auto& pending = client->outbox().pendingMessages();
        return std::all_of(pending.begin(), pending.end(), [](const OutboxItem& item) { return item.failed; });
      }, std::chrono::minutes(30), seconds(1));
      std::vector<std::string> failed;
      for (const OutboxItem& item : client->outbox().pendingMessages()) {
        ASSERT_FALSE(item.inFlight) << "stranded in flight: " << item.content() << " after " << item.attempts;
        ASSERT_TRUE(item.failed) << item.content();
        EXPECT_EQ(item.error, "Sunucu onayı alınamadı. Metin cihazda korunuyor.");
        failed.push_back(item.clientMessageId());
      }
      retriedByUser += static_cast<int>(failed.size());
      for (const std::string& id : failed) client->outbox().retryPendingMessage(id);
    }
    ASSERT_TRUE(client->outbox().pendingMessages().empty());
  }

  EXPECT_EQ(acceptedOnce.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(copiesReceived.size(), static_cast<std::size_t>(kMessages));
  std::set<std::string> received;
  for (const auto& frame : server->framesOfType("sendFriendMessage")) received.insert(frame["content"]);
  EXPECT_EQ(received, texts);
  EXPECT_EQ(storedQueue(), json::array());
  // The script really dropped at each of the three points.
  EXPECT_GT(lostFrames, 0);
  EXPECT_GT(unanswered, 0);
  EXPECT_GT(droppedAfterAck, 0);
  EXPECT_GT(dropsAtWrites, 0);
  EXPECT_GT(failedSendMarks, 0);
  RecordProperty("retriedByUser", retriedByUser);
  RecordProperty("dropsAtWrites", dropsAtWrites);
  RecordProperty("failedSendMarks", failedSendMarks);
}

}  // namespace
}  // namespace quatrima
