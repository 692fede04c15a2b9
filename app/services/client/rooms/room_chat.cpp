/*
 * Turns the server's chat frames into changes of the selected channel's message list, and the
 * user's chat actions into outgoing requests. Plain messages are applied within the handler;
 * envelopes are opened in a coroutine first and applied later, only if the client is not disposed
 * and the keys are unchanged. New messages are handed to the outbox, while an edit without
 * encryption waits on a completer that the server's updated message completes. The list itself
 * lives in the context's state and is replaced by a new one on each change.
 */
#include "app/services/client/rooms/room_chat.h"

#include <utility>
#include <vector>

#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/client/core/message_dispatcher.h"

namespace quatrima {

namespace {

// Whether any message of the list still carries an envelope.
bool anyEnvelope(const std::vector<ChatMessage>& list) {
  for (const ChatMessage& message : list) {
    if (isRoomEnvelope(message.content)) return true;
  }
  return false;
}

// The frame's "message" object (a missing view, which reads as an empty object, when it has
// none or it is no object).
json_read::View payloadOf(json_read::View frame) {
  const json_read::View message = json_read::firstPresent(frame, {"message"});
  return message.isObject() ? message : json_read::View();
}

}  // namespace

// Only position 0 is tried, so this is a prefix test: "e2g1.abc" is an envelope, while the same
// text further inside a message is not, nor is an empty content.
bool isRoomEnvelope(const std::string& content) { return content.rfind("e2g1.", 0) == 0; }

RoomChat::~RoomChat() = default;

void RoomChat::registerHandlers(MessageDispatcher& dispatcher) {
  // Chat messages stream in, and their reactions show in the order the server wrote them: every
  // frame that carries messages is read in place, where that order is kept.
  dispatcher.onView("messageList", [this](json_read::View frame) { handleMessageList(frame); });
  dispatcher.onView("message", [this](json_read::View frame) { handleMessage(frame); });
  dispatcher.onView("messageUpdated", [this](json_read::View frame) { handleMessageUpdated(frame); });
  dispatcher.onView("messageDeleted", [this](json_read::View frame) { handleMessageDeleted(frame); });
  dispatcher.onView("messagePinned", [this](json_read::View frame) { handleMessagePinned(frame); });
  dispatcher.onView("messageReactions", [this](json_read::View frame) { handleMessageReactions(frame); });
  // The outbox's answers; neither is awaited by the frame.
  dispatcher.on("messageAccepted", [this](const nlohmann::json& frame) {
    if (outbox_ != nullptr) outbox_->confirmQueued(json_read::readText(frame, {"clientMessageId"}));
  });
  dispatcher.on("messageRejected", [this](const nlohmann::json& frame) {
    if (outbox_ == nullptr) return;
    outbox_->rejectQueued(json_read::readText(frame, {"clientMessageId"}),
                          json_read::readText(frame, {"message"}, "Mesaj gönderilemedi."),
                          json_read::readText(frame, {"code"}));
  });
}

ChatMessage RoomChat::readMessage(json_read::View value, bool throughProfiles) {
  // Anything but an object reads as an empty one.
  const json_read::View object = value.isObject() ? value : json_read::View();
  const DateTime now = context_.scheduler().wallNow();
  if (!throughProfiles) return ChatMessage::read(object, now);
  return ChatMessage::read(object, now, context_.profiles());
}

void RoomChat::handleMessageList(json_read::View frame) {
  const std::string channel = json_read::readText(frame, {"channelId"});
  // An answer for a channel that is no longer selected is dropped.
  if (std::optional<std::string>(channel) != context_.state().selectedChannelId()) return;
  std::vector<ChatMessage> list;
  json_read::forEachObject(json_read::firstPresent(frame, {"messages"}),
                           [&](json_read::View item) { list.push_back(readMessage(item, true)); });
  // Without encryption, envelopes are listed as they came. With it, one envelope is enough to send
  // the whole list through openList, so that the history appears in one step.
  if (!anyEnvelope(list) || encryption_ == nullptr) {
    QuatrimaStateChanges changes;
    changes.messages = ImmutableList<ChatMessage>(std::move(list));
    context_.update(changes);
    return;
  }
  openList(std::move(list), channel);
}

qtk::Future<void> RoomChat::openList(std::vector<ChatMessage> list, std::string channel) {
  // Held locally so that after the wait the dispose flag can be read before any member is touched.
  auto life = context_.life();
  // Compared again after the wait: a different generation means that the keys changed meanwhile,
  // and the opened result is not shown.
  const std::uint64_t generation = encryption_->generation();
  // Begun before the wait, so that applyMessage can note the live messages that arrive during it.
  // If m3 arrives while h1 and h2 are being opened, the finished list is h1, h2, m3; replacing the
  // list with the history alone would lose m3.
  const auto noted = historyOpenings_.begin(channel);
  auto opening = encryption_->openRoomHistory(std::move(list));
  std::vector<ChatMessage> opened = co_await opening;
  if (life->disposed) co_return;
  if (encryption_->generation() != generation ||
      std::optional<std::string>(channel) != context_.state().selectedChannelId()) {
    historyOpenings_.drop(noted);
    co_return;
  }
  QuatrimaStateChanges changes;
  changes.messages = ImmutableList<ChatMessage>(historyOpenings_.finish(noted, std::move(opened), context_.state().messages()));
  context_.update(changes);
  context_.notify();
}

// Needs no channel check of its own after the wait: applyMessage compares the selected channel,
// and replaceMessage does nothing when the id is not listed.
qtk::Future<void> RoomChat::openAndApply(ChatMessage message, bool replace) {
  auto life = context_.life();
  const std::uint64_t generation = encryption_->generation();
  auto opening = encryption_->openRoomMessage(message);
  ChatMessage result = co_await opening;
  if (life->disposed || encryption_->generation() != generation) co_return;
  if (replace) {
    replaceMessage(result);
  } else {
    applyMessage(std::move(result));
  }
  context_.notify();
}

void RoomChat::handleMessage(json_read::View frame) {
  ChatMessage message = readMessage(json_read::firstPresent(frame, {"message"}), true);
  if (!isRoomEnvelope(message.content) || encryption_ == nullptr) {
    // Applied at once, even while an earlier envelope is still being opened.
    applyMessage(std::move(message));
    return;
  }
  openAndApply(std::move(message), false);
}

void RoomChat::handleMessageUpdated(json_read::View frame) {
  ChatMessage message = readMessage(payloadOf(frame), false);
  const auto waiter = editWaiters_.find(message.id);
  if (waiter != editWaiters_.end()) {
    // The completer is copied out and its entry erased before it is completed, so that an edit
    // resumed by the completion finds no stale entry. The copy shares its state with the one
    // editMessage waits on.
    const qtk::Completer<EditResult> taken = waiter->second;
    editWaiters_.erase(waiter);
    if (!taken.isCompleted()) taken.complete(EditResult{.errorCode = std::nullopt, .ok = true});
  }
  if (encryption_ != nullptr) encryption_->roomEditEchoed(message.id);
  if (!isRoomEnvelope(message.content) || encryption_ == nullptr) {
    replaceMessage(message);
    return;
  }
  openAndApply(std::move(message), true);
}

void RoomChat::handleMessageDeleted(json_read::View frame) {
  const json_read::View object = payloadOf(frame);
  if (json_read::readTrueOnly(object, {"expired"})) {
    // A timed message ran out: it leaves the list.
    const std::string id = json_read::readText(object, {"id"});
    std::vector<ChatMessage> kept;
    for (const ChatMessage& message : context_.state().messages()) {
      if (message.id != id) kept.push_back(message);
    }
    QuatrimaStateChanges changes;
    changes.messages = ImmutableList<ChatMessage>(std::move(kept));
    context_.update(changes);
    return;
  }
  // Deleted by someone: it stays, shown as deleted (the merge empties its content).
  replaceMessage(readMessage(object, false));
}

void RoomChat::handleMessagePinned(json_read::View frame) {
  const json_read::View object = payloadOf(frame);
  patchMessage(json_read::readText(object, {"id"}), json_read::readTrueOnly(object, {"pinned"}), std::nullopt);
}

void RoomChat::handleMessageReactions(json_read::View frame) {
  const json_read::View object = payloadOf(frame);
  const json_read::View reactions = json_read::firstPresent(object, {"reactions"});
  // Only an object is a reaction map here; anything else clears the reactions.
  ReactionMap map = reactions.isObject() ? readReactions(reactions) : ReactionMap();
  patchMessage(json_read::readText(object, {"id"}), std::nullopt, std::move(map));
}

void RoomChat::applyMessage(ChatMessage&& message) {
  // The alerts get the message before the selection is checked, so one for another channel is
  // reported here although it is not listed below.
  if (alerts_ != nullptr) {
    const std::string& title = message.accountName.empty() ? message.name : message.accountName;
    alerts_->chatMessageArrived(message.userId, message.channelId, title, message.content);
  }
  const QuatrimaState& state = context_.state();
  if (state.selectedChannelId() != message.channelId) return;
  // Noted before the append, because the next line moves the message away.
  historyOpenings_.arrived(message.channelId, message);
  context_.updateMessages(state.messages().withAppended(std::move(message)));
}

void RoomChat::replaceMessage(const ChatMessage& message) {
  const auto& current = context_.state().messages();
  for (std::size_t index = 0; index < current.size(); ++index) {
    if (current[index].id != message.id) continue;
    QuatrimaStateChanges changes;
    changes.messages = current.withReplaced(index, current[index].merge(message));
    // The method returns right after this, because the loop reads current, which refers to the
    // state that the update changes.
    context_.update(changes);
    return;
  }
}

// An empty optional leaves its field as it is, so a pin does not touch the reactions and a
// reaction frame does not touch the pin. Reactions are replaced whole, not added to. An id that is
// not listed changes nothing.
void RoomChat::patchMessage(const std::string& id, std::optional<bool> pinned, std::optional<ReactionMap> reactions) {
  const auto& current = context_.state().messages();
  for (std::size_t index = 0; index < current.size(); ++index) {
    if (current[index].id != id) continue;
    ChatMessage patched = current[index];
    if (pinned) patched.pinned = *pinned;
    if (reactions) patched.reactions = std::move(*reactions);
    QuatrimaStateChanges changes;
    changes.messages = current.withReplaced(index, std::move(patched));
    context_.update(changes);
    return;
  }
}

// True means that the message was queued, not that the server has it. The parameters are taken by
// value because the coroutine may outlive the caller's strings.
qtk::Future<bool> RoomChat::sendMessage(std::string text, std::optional<std::string> replyTo) {
  const QuatrimaState& state = context_.state();
  const auto& channel = state.selectedChannelId();
  if (!channel || isBlank(text)) co_return false;
  const bool muted = restriction_ != nullptr && restriction_->communicationMuted();
  if (muted || roomFrozen_ || !state.canSendMessages()) {
    context_.setStatusMessage("Mesaj gönderme şu anda kapalı. Metin korundu.");
    co_return false;
  }
  if (outbox_ == nullptr) co_return false;
  // The text goes in as typed, untrimmed and unsealed; sealing is left to the outbox. What is
  // needed from the state is copied into the payload before the wait.
  nlohmann::json payload = {{"type", "sendMessage"},
                            {"roomId", state.currentRoomId().value_or("")},
                            {"channelId", *channel},
                            {"content", text}};
  if (replyTo) payload["replyTo"] = *replyTo;
  auto queueing = outbox_->queueChatMessage(std::move(payload));
  const bool queued = co_await queueing;
  co_return queued;
}

qtk::Future<EditResult> RoomChat::editMessage(std::string messageId, std::string text) {
  const std::string trimmed(trimWhitespace(text));
  if (messageId.empty() || trimmed.empty()) co_return EditResult{};
  // Counts UTF-16 units, not characters, and only after trimming. A character outside the basic
  // plane takes two units, so 1000 of them just fit, while 1001 make 2002 units and are refused.
  if (utf16Length(trimmed) > 2000) {
    context_.setStatusMessage("Mesaj 1–2000 karakter olmalı.");
    co_return EditResult{};
  }
  if (encryption_ != nullptr) {
    // An edit in an encrypted channel must never leave as plain text.
    auto editing = encryption_->editRoomMessage(std::move(messageId), trimmed);
    const EditResult result = co_await editing;
    co_return result;
  }
  // A newer edit of the same message replaces the older one's wait.
  if (const auto older = editWaiters_.find(messageId); older != editWaiters_.end()) {
    if (!older->second.isCompleted()) older->second.complete(EditResult{});
    editWaiters_.erase(older);
  }
  const qtk::Completer<EditResult> waiter;
  // Registered before the send, so that the answer cannot come before its waiter is known.
  editWaiters_[messageId] = waiter;
  // An ordered object keeps the keys in the order they are added; the default one sorts them by
  // name.
  nlohmann::ordered_json edit;
  edit["type"] = "editMessage";
  edit["messageId"] = messageId;
  edit["content"] = trimmed;
  // A failed send can bring no answer, so the waiter goes at once instead of running into the 10 s
  // limit.
  if (!context_.sendOrdered(edit)) {
    editWaiters_.erase(messageId);
    co_return EditResult{};
  }
  auto life = context_.life();
  EditResult result;
  try {
    auto answered = qtk::withTimeout(waiter.future(), kEditWait);
    // On a time-out the result keeps its initial value, an edit that did not go through. The
    // update may still arrive later; handleMessageUpdated then shows it without a waiter.
    result = co_await answered;
  } catch (const qtk::TimeoutError&) {
  }
  if (life->disposed) co_return result;
  const auto still = editWaiters_.find(messageId);
  if (still != editWaiters_.end() && !still->second.isCompleted()) editWaiters_.erase(still);
  co_return result;
}

// Returns only what the send reported. Like a pin or a reaction, the deletion reaches the list
// when the server's own frame comes in, not here.
bool RoomChat::deleteMessage(const std::string& messageId) {
  return context_.send({{"type", "deleteMessage"}, {"messageId", messageId}});
}

bool RoomChat::pinMessage(const std::string& messageId, bool pinned) {
  return context_.send({{"type", "pinMessage"}, {"messageId", messageId}, {"pinned", pinned}});
}

bool RoomChat::reactMessage(const std::string& messageId, const std::string& emoji) {
  return context_.send({{"type", "reactMessage"}, {"messageId", messageId}, {"emoji", emoji}});
}

void RoomChat::endWaits() {
  // Taken out of the member first, because a completion may resume an edit that looks itself up in
  // editWaiters_ while the loop runs.
  auto waiters = std::move(editWaiters_);
  editWaiters_.clear();
  for (auto& [id, waiter] : waiters) {
    if (!waiter.isCompleted()) waiter.complete(EditResult{});
  }
}

}  // namespace quatrima
