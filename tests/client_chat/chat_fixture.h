// A signed-in client on virtual time against a fake server that answers queued messages the
// way a real one must: each clientMessageId is stored once, and every copy is acknowledged.
#pragma once

#include <functional>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/services/client/core/module_ports.h"
#include "app/services/client/outbox/outbox_module.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/social/social_module.h"
#include "tests/client/client_fixture.h"

namespace quatrima {

// Stands in for end-to-end encryption: prepares by a script (default: the payload itself) and
// opens envelopes only when the test releases them, in call order.
class ScriptedEncryption final : public ChatEncryption {
 public:
  qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) override;
  std::uint64_t generation() const override { return generation_; }
  qtk::Future<ChatMessage> openRoomMessage(ChatMessage message) override;
  qtk::Future<FriendMessage> openDirectMessage(FriendMessage message, std::string peer) override;
  // Each message of the history waits for its own releaseRoom, as a single one does.
  qtk::Future<std::vector<ChatMessage>> openRoomHistory(std::vector<ChatMessage> messages) override;
  qtk::Future<std::vector<FriendMessage>> openDirectHistory(std::vector<FriendMessage> messages, std::string peer) override;
  void whenKeysArrive(std::function<void(const std::optional<std::string>&)> wake) override { wake_ = std::move(wake); }
  // Records the edit and waits for its echo.
  qtk::Future<RequestOutcome> editRoomMessage(std::string messageId, std::string text) override;
  void roomEditEchoed(const std::string& messageId) override;
  void friendListChanged() override { ++friendListChanges; }

  // Opens the oldest waiting envelope with `text`.
  void releaseRoom(const std::string& text);
  std::size_t waitingRoom() const { return rooms_.size(); }

  std::vector<bool> refreshFlags;  // one per prepare, in order
  std::vector<std::pair<std::string, std::string>> edits;  // (message id, text), in order
  int friendListChanges = 0;
  bool waitForKeys = false;        // prepare answers none
  std::uint64_t generation_ = 1;

 private:
  std::deque<std::pair<ChatMessage, qtk::Completer<ChatMessage>>> rooms_;
  std::function<void(const std::optional<std::string>&)> wake_;
  std::map<std::string, qtk::Completer<RequestOutcome>> editEchoes_;
};

class ChatTest : public VirtualTimeClientTest {
 protected:
  // A test's answer to store writes may use its locals: it goes with the test.
  ~ChatTest() override { prefs->answerFlush({}); }

  // Signs in as user "a" on a server that offers reliable messages.
  void signIn();
  // The server stores each clientMessageId once and acknowledges every copy it receives.
  void acceptMessages();
  // The server answers every queued message with "messageRejected" carrying `code`.
  void rejectMessages(const std::string& code, const std::string& message = "Kanal anahtarı eski.");

  qtk::Future<bool> queueDirect(const std::string& text, const std::string& to = "f1");
  // Lets queued work and socket traffic run without moving time.
  void settle() { pumpUntil([] { return false; }, std::chrono::milliseconds(20)); }
  // The queue as stored for user "a".
  nlohmann::json storedQueue(const std::string& userId = "a") const;
  OutboxModule& outbox() { return client->outbox(); }
  // The answer to a store write under way when the connection drops: drops every connection and
  // holds the write until the client saw the loss (see releaseHeldWritesOnLoss).
  qtk::Future<void> dropDuringWrite();
  // Makes the current client's loss of its connection release every held write.
  void releaseHeldWritesOnLoss();
  void releaseHeldWrites();
  // The attempts counted in a stored queue: they grow only when a send is marked.
  static int storedAttempts(const nlohmann::json& stored);

  std::vector<std::string> acceptedOnce;       // ids in the order the server stored them
  std::map<std::string, int> copiesReceived;   // every copy the server received, per id
  std::vector<qtk::Completer<void>> heldWrites;
};

}  // namespace quatrima
