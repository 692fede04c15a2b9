/*
 * Scripts both sides of a chat client: an encryption whose room messages open on demand, and
 * server answers that accept or reject queued messages. Opening a room message parks it with its
 * completer, and releaseRoom completes the oldest, so the test decides when it becomes readable
 * and with what text; direct messages open at once. Edits wait in a map by message id until their
 * echo. Store writes can be held across a lost connection: dropDuringWrite parks one, and
 * releaseHeldWrites finishes all that are parked.
 */
#include "tests/client_chat/chat_fixture.h"

#include <numeric>
#include <utility>

#include "app/services/client/outbox/outbox_item.h"

namespace quatrima {

qtk::Future<std::optional<nlohmann::json>> ScriptedEncryption::prepareOutgoing(const nlohmann::json& payload,
                                                                                bool refresh) {
  // Recorded before the key check, so a prepare that yields nothing is counted too.
  refreshFlags.push_back(refresh);
  if (waitForKeys) return qtk::Future<std::optional<nlohmann::json>>::ready(std::nullopt);
  return qtk::Future<std::optional<nlohmann::json>>::ready(payload);
}

qtk::Future<ChatMessage> ScriptedEncryption::openRoomMessage(ChatMessage message) {
  qtk::Completer<ChatMessage> opened;
  rooms_.emplace_back(message, opened);
  return opened.future();
}

qtk::Future<FriendMessage> ScriptedEncryption::openDirectMessage(FriendMessage message, std::string) {
  return qtk::Future<FriendMessage>::ready(message.withContent("açık"));
}

qtk::Future<std::vector<ChatMessage>> ScriptedEncryption::openRoomHistory(std::vector<ChatMessage> messages) {
  std::vector<qtk::Future<ChatMessage>> openings;
  // All messages are queued before the first wait; awaiting inside this loop would keep the second
  // out of the queue until the first was released.
  for (ChatMessage& message : messages) openings.push_back(openRoomMessage(std::move(message)));
  std::vector<ChatMessage> opened;
  for (const qtk::Future<ChatMessage>& opening : openings) opened.push_back(co_await opening);
  co_return opened;
}

qtk::Future<std::vector<FriendMessage>> ScriptedEncryption::openDirectHistory(std::vector<FriendMessage> messages,
                                                                              std::string) {
  for (FriendMessage& message : messages) message = message.withContent("açık");
  return qtk::Future<std::vector<FriendMessage>>::ready(std::move(messages));
}

qtk::Future<RequestOutcome> ScriptedEncryption::editRoomMessage(std::string messageId, std::string text) {
  edits.emplace_back(messageId, text);
  return editEchoes_[messageId].future();
}

// An echo for an id with no waiting edit is ignored.
void ScriptedEncryption::roomEditEchoed(const std::string& messageId) {
  if (const auto found = editEchoes_.find(messageId); found != editEchoes_.end()) {
    found->second.complete(RequestOutcome{std::nullopt, true});
    editEchoes_.erase(found);
  }
}

void ScriptedEncryption::releaseRoom(const std::string& text) {
  auto [message, opened] = rooms_.front();
  // Needs a waiting envelope. The entry is copied out and removed before completing, so code
  // resumed by the completion already sees the next one in front.
  rooms_.pop_front();
  opened.complete(message.withContent(text));
}

void ChatTest::signIn() {
  ASSERT_TRUE(startSignedIn({{"reliableMessages", true}}));
  settle();
}

void ChatTest::acceptMessages() {
  const auto answer = [this](test::FakeConnection& connection, const nlohmann::json& frame) {
    const std::string id = frame.value("clientMessageId", "");
    ++copiesReceived[id];
    // If one id arrives twice, copiesReceived holds 2 and acceptedOnce lists it once, yet both
    // copies are acknowledged.
    if (copiesReceived[id] == 1) acceptedOnce.push_back(id);
    connection.send({{"type", "messageAccepted"}, {"clientMessageId", id}});
  };
  server->answer("sendFriendMessage", answer);
  server->answer("sendMessage", answer);
}

void ChatTest::rejectMessages(const std::string& code, const std::string& message) {
  // Captured by value because the answer runs after this call's arguments are gone.
  const auto answer = [code, message](test::FakeConnection& connection, const nlohmann::json& frame) {
    connection.send({{"type", "messageRejected"},
                     {"clientMessageId", frame.value("clientMessageId", "")},
                     {"message", message},
                     {"code", code}});
  };
  server->answer("sendFriendMessage", answer);
  server->answer("sendMessage", answer);
}

qtk::Future<bool> ChatTest::queueDirect(const std::string& text, const std::string& to) {
  return outbox().queueChatMessage({{"type", "sendFriendMessage"}, {"userId", to}, {"content", text}});
}

nlohmann::json ChatTest::storedQueue(const std::string& userId) const {
  return prefs->get(outboxScopeKey(server->url(), userId)).value_or(nlohmann::json());
}

qtk::Future<void> ChatTest::dropDuringWrite() {
  // Parked before the drop so there is a write to release; the loss must reach the listener after
  // this returns, as releasing empties the list read below.
  heldWrites.emplace_back();
  server->dropAll();
  return heldWrites.back().future();
}

void ChatTest::releaseHeldWritesOnLoss() {
  client->addListener([this] {
    if (!client->state().connected()) releaseHeldWrites();
  });
}

void ChatTest::releaseHeldWrites() {
  // The list is emptied first, so a completion that parks a new write does not disturb this loop.
  for (const auto& write : std::exchange(heldWrites, {})) write.complete();
}

int ChatTest::storedAttempts(const nlohmann::json& stored) {
  // storedQueue gives null when nothing is stored, which counts as 0; items with attempts 1, 2 and
  // none sum to 3.
  if (!stored.is_array()) return 0;
  return std::accumulate(stored.begin(), stored.end(), 0,
                         [](int sum, const nlohmann::json& item) { return sum + item.value("attempts", 0); });
}

}  // namespace quatrima
