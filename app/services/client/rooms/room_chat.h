// The chat of the selected text channel: the messages the server sends for it (the list, new
// messages, edits, deletions, pins, reactions), the answers to queued messages, and the chat
// commands. Envelopes are opened through the encryption port before they reach the list;
// sending goes through the outbox.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/chat_message.h"
#include "app/services/client/core/client_context.h"
#include "app/services/client/core/history_openings.h"
#include "app/services/client/core/module_ports.h"
#include "toolkit/async/future.h"

namespace quatrima {

class MessageDispatcher;

// The outcome of an edit: the server's reject code, if any, and whether it went through.
using EditResult = RequestOutcome;

class RoomChat {
 public:
  // How long an edit waits for its "messageUpdated".
  static constexpr std::chrono::seconds kEditWait{10};

  // `roomFrozen` is the room module's flag: an administrator froze the open room.
  RoomChat(ClientContext& context, const bool& roomFrozen) : context_(context), roomFrozen_(roomFrozen) {}
  ~RoomChat();

  void registerHandlers(MessageDispatcher& dispatcher);

  // ---- Commands ----
  // Queues a message for the selected channel. False without a status for no channel or a blank
  // text; false with "Mesaj gönderme şu anda kapalı. Metin korundu." while sending is closed
  // (muted, frozen room, no right to write).
  qtk::Future<bool> sendMessage(std::string text, std::optional<std::string> replyTo = std::nullopt);
  // Hands the edit to the encryption, which seals, sends and retries it; without one, sends it
  // as it is and waits at most 10 s for its "messageUpdated".
  qtk::Future<EditResult> editMessage(std::string messageId, std::string text);
  bool deleteMessage(const std::string& messageId);
  bool pinMessage(const std::string& messageId, bool pinned);
  bool reactMessage(const std::string& messageId, const std::string& emoji);

  // Ends every waiting edit as not done (dispose, a new connection).
  void endWaits();

 private:
  // The room module hands its wiring on.
  friend class RoomsModule;

  void useOutbox(OutboxQueue& outbox) { outbox_ = &outbox; }
  void useEncryption(ChatEncryption& encryption) { encryption_ = &encryption; }
  void useAlerts(AppAlerts& alerts) { alerts_ = &alerts; }
  void useCommunicationRestriction(const CommunicationRestriction& restriction) { restriction_ = &restriction; }

  void handleMessageList(json_read::View frame);
  void handleMessage(json_read::View frame);
  void handleMessageUpdated(json_read::View frame);
  void handleMessageDeleted(json_read::View frame);
  void handleMessagePinned(json_read::View frame);
  void handleMessageReactions(json_read::View frame);

  ChatMessage readMessage(json_read::View value, bool throughProfiles);
  // Stores a received message in the selected channel's list and tells the user.
  void applyMessage(ChatMessage&& message);
  // Replaces the message with the same id by the merge of both; nothing when it is not listed.
  void replaceMessage(const ChatMessage& message);
  void patchMessage(const std::string& id, std::optional<bool> pinned, std::optional<ReactionMap> reactions);
  // Opens the envelopes as one job, then shows the list, with the live messages that arrived
  // meanwhile after it, when the channel is still selected and the keys did not change.
  qtk::Future<void> openList(std::vector<ChatMessage> list, std::string channel);
  qtk::Future<void> openAndApply(ChatMessage message, bool replace);

  ClientContext& context_;
  OutboxQueue* outbox_ = nullptr;
  ChatEncryption* encryption_ = nullptr;
  AppAlerts* alerts_ = nullptr;
  const CommunicationRestriction* restriction_ = nullptr;
  const bool& roomFrozen_;
  // Edits waiting for their "messageUpdated", by message id.
  std::map<std::string, qtk::Completer<EditResult>> editWaiters_;
  // Channel histories being opened, by channel, with the live messages applied meanwhile.
  HistoryOpenings<ChatMessage> historyOpenings_;
};

// Whether a room message content is an end-to-end envelope.
bool isRoomEnvelope(const std::string& content);

}  // namespace quatrima
