// Room-message encryption: sealing outgoing messages and edits under the channel's current
// epoch, opening incoming envelopes, and replacing placeholders once their keys arrive.
#include "app/models/game_server_share.h"
#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/client/e2e/e2e_module.h"

namespace quatrima {
namespace {

// Turns outgoing room text into envelopes and incoming envelopes back into text. Sending and
// editing both go through encryptForChannel, which fetches keys or creates an epoch until the
// channel has a usable one. Opening runs on the room job chain, so key answers queued earlier are
// applied first. A message whose key is absent shows a placeholder while its envelope is set
// aside, and redecryptRoomPending swaps in the text once the key is there.
constexpr const char* kKeyNotReadyText = "Şifreleme anahtarı hazırlanıyor, birazdan tekrar dene.";
constexpr const char* kChannelKeyWaitText = "Kanal şifreleme anahtarı bekleniyor, birazdan tekrar dene.";
constexpr const char* kEditLengthText = "Mesaj 1–2000 karakter olmalı.";
constexpr const char* kWaitingText = "🔒 Anahtar bekleniyor";
// The highest attempt number, counted from zero: attempts 0, 1 and 2 make three tries.
constexpr int kMaxEpochAttempt = 2;

// A game-server share stays readable to every member's client, so it can show the server card:
// a new message that is one goes out as it is. Edits are always sealed.
bool isExemptShare(std::string_view content, bool allowed) {
  return allowed && content.starts_with("QUATRIMA-SERVER:") && GameServerShare::parse(content).has_value();
}

// Codes after which sealing again under refreshed keys can succeed. No code at all, as after a
// timeout, gives false.
bool retriesEpoch(const std::optional<std::string>& code) {
  return code == "channel_epoch_conflict" || code == "channel_epoch_stale" || code == "channel_rotate_required";
}

}  // namespace

// Skips a text that is already shown, so repeated failures don't set the same status over and
// over.
void E2eModule::setStatusOnce(const std::string& text) {
  if (context_.state().status() != text) context_.setStatusMessage(text);
}

bool E2eModule::channelUsesEncryption(const std::string& channel) const {
  const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
  return state != nullptr && state->currentEpoch.has_value();
}

// Returns the sealed envelope, the content itself if it is an exempt share, or nothing if it can't
// be sealed now. With refresh the stored key state is not relied on until it has been fetched
// anew.
qtk::Future<std::optional<std::string>> E2eModule::encryptForChannel(std::string channelId, std::string content,
                                                                     bool allowExempt, bool refresh) {
  if (isExemptShare(content, allowExempt)) co_return content;
  const ClientLifeToken life = context_.life();
  const std::string own = ownUserId();
  if (own.empty() || !keyManager_->current() || !ready_) {
    setStatusOnce(kKeyNotReadyText);
    co_return std::nullopt;
  }
  const std::string channel = channelKeyOf(channelId);
  const std::size_t length = utf16Length(content);
  // Length counts UTF-16 units, so a character outside the basic plane, such as 🔒, counts as two
  // and 1000 of them reach the limit.
  if (length == 0 || length > 2000 || channel.empty()) co_return std::nullopt;

  // Has to be asked after every wait, as the client, connection or user may have changed. The
  // disposed flag is tested first, before anything else is touched.
  const auto usable = [&] { return !life->disposed && context_.state().connected() && ownUserId() == own; };
  // An epoch marked for rotation doesn't count as current, so the loop goes on to create the next
  // one.
  const auto hasCurrent = [&] {
    const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
    return state != nullptr && state->currentEpoch && !state->rotateRequired;
  };
  // Example: a loaded channel has no epoch. Attempt 0 fetches again, still finds none and offers
  // epoch 1, but another member was faster and the server reports a conflict. Attempt 1 then
  // fetches first, finds that member's epoch and leaves the loop.
  for (int attempt = 0;; ++attempt) {
    if (attempt > kMaxEpochAttempt || !usable()) co_return std::nullopt;
    const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
    if (refresh || state == nullptr || !state->loaded) {
      auto fetching = fetchChannelKeys(channel);
      const bool fetched = co_await fetching;
      if (!fetched || !usable()) co_return std::nullopt;
    }
    if (hasCurrent()) break;
    // The stored state may be out of date, so it is fetched once more before a new epoch is
    // offered. A refresh has just done that in this pass.
    if (!refresh) {
      auto fetching = fetchChannelKeys(channel);
      const bool fetched = co_await fetching;
      if (!usable()) co_return std::nullopt;
      if (fetched && hasCurrent()) break;
    }
    auto creating = createEpoch(channel);
    const E2eRequestResult result = co_await creating;
    if (!usable()) co_return std::nullopt;
    if (result.ok) {
      if (roomKeys_.stateFor(channel) == nullptr) co_return std::nullopt;
      break;
    }
    if (attempt < kMaxEpochAttempt &&
        (result.errorCode == "channel_epoch_conflict" || result.errorCode == "invalid_channel_share")) {
      refresh = true;
      continue;
    }
    co_return std::nullopt;
  }
  // Looked up again, because pointers into the key store don't survive the waits above.
  const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
  if (state == nullptr || !state->currentEpoch) co_return std::nullopt;
  if (const crypto::SecretBytes* key = roomKeys_.keyFor(channel, *state->currentEpoch)) {
    co_return e2e::encryptRoomEnvelope(channel, key->view(), *state->currentEpoch, content, own);
  }
  // The epoch is known but its key has not reached this client. The text is held back and the
  // members are asked for the key.
  requestMissingKeys(channel);
  setStatusOnce(kChannelKeyWaitText);
  co_return std::nullopt;
}

// Prepares a queued message for sending. The payload comes back unchanged or with sealed content;
// an empty result means it must not go out now. A failure while sealing also gives the empty
// result, never the plain payload.
qtk::Future<std::optional<nlohmann::json>> E2eModule::prepareRoom(nlohmann::json payload, bool refresh) {
  try {
    // Without a started session, a ready state or any own key, encryption isn't in use yet and the
    // payload passes through.
    if (!sessionStarted_ && !ready_ && (!keyManager_->keys() || keyManager_->keys()->empty())) co_return payload;
    const std::string channel = json_read::readText(payload, {"channelId"});
    const std::string content = json_read::readText(payload, {"content"});
    if (channel.empty() || content.empty()) co_return std::nullopt;
    auto sealing = encryptForChannel(channel, content, true, refresh);
    const std::optional<std::string> sealed = co_await sealing;
    if (!sealed) co_return std::nullopt;
    // Equal text means the content was exempt from sealing.
    if (*sealed == content) co_return payload;
    payload["content"] = *sealed;
    co_return payload;
  } catch (const std::exception&) {
    diag("Oda mesajı şifrelenemedi; mesaj kuyrukta bırakıldı.");
    co_return std::nullopt;
  }
}

// Seals the new text and sends it as an edit, trying up to three times when the server rejects the
// epoch. Each retry fetches the keys again and seals anew, since the old envelope names the
// rejected epoch.
qtk::Future<RequestOutcome> E2eModule::editRoomMessage(std::string messageId, std::string text) {
  const ClientLifeToken life = context_.life();
  text = std::string(trimWhitespace(text));
  if (messageId.empty() || text.empty()) co_return RequestOutcome{};
  if (utf16Length(text) > 2000) {
    setStatusOnce(kEditLengthText);
    co_return RequestOutcome{};
  }
  if (!sessionStarted_ && !ready_ && (!keyManager_->keys() || keyManager_->keys()->empty())) {
    auto sending = sendEdit(messageId, text);
    const RequestOutcome plain = co_await sending;
    co_return plain;
  }
  std::string channel;
  for (const ChatMessage& message : context_.state().messages()) {
    if (message.id == messageId) {
      channel = message.channelId;
      break;
    }
  }
  // A message not in the loaded list is taken to be in the selected channel.
  if (channel.empty()) channel = context_.state().selectedChannelId().value_or("");
  RequestOutcome result;
  if (channel.empty()) co_return result;
  for (int attempt = 0; attempt <= kMaxEpochAttempt; ++attempt) {
    if (life->disposed || !context_.state().connected() || ownUserId().empty()) co_return result;
    auto sealing = encryptForChannel(channel, text, false, attempt > 0);
    const std::optional<std::string> envelope = co_await sealing;
    if (!envelope || life->disposed || !context_.state().connected()) co_return result;
    auto sending = sendEdit(messageId, *envelope);
    result = co_await sending;
    if (life->disposed || result.ok || !retriesEpoch(result.errorCode)) co_return result;
  }
  co_return result;
}

// Sends one edit and waits for roomEditEchoed or a server error. The waiter is registered before
// sending so that a quick echo finds it, and removed if the send fails or the time runs out.
qtk::Future<RequestOutcome> E2eModule::sendEdit(std::string messageId, std::string content) {
  const ClientLifeToken life = context_.life();
  // A newer edit of the same message ends the older one's wait.
  if (const auto old = editWaiters_.find(messageId); old != editWaiters_.end()) old->second.complete(RequestOutcome{});
  const qtk::Completer<RequestOutcome> waiter;
  editWaiters_.insert_or_assign(messageId, waiter);
  nlohmann::ordered_json edit;
  edit["type"] = "editMessage";
  edit["messageId"] = messageId;
  edit["content"] = content;
  if (!context_.sendOrdered(edit)) {
    editWaiters_.erase(messageId);
    co_return RequestOutcome{};
  }
  auto answer = qtk::withTimeout(waiter.future(), kRequestLimit);
  try {
    const RequestOutcome result = co_await answer;
    co_return result;
  } catch (const qtk::TimeoutError&) {
    if (!life->disposed) editWaiters_.erase(messageId);
  }
  co_return RequestOutcome{};
}

// Success is matched by message id alone. The entry is erased first, so a second echo finds
// nothing.
void E2eModule::roomEditEchoed(const std::string& messageId) {
  const auto found = editWaiters_.find(messageId);
  if (found == editWaiters_.end()) return;
  const qtk::Completer<RequestOutcome> waiter = found->second;
  editWaiters_.erase(found);
  waiter.complete(RequestOutcome{std::nullopt, true});
}

// Opens one message as a room job. The shared copy starts out as the original, so if the job is
// dropped because the generation changed, the caller gets the message back unopened.
qtk::Future<ChatMessage> E2eModule::openRoomMessage(ChatMessage message) {
  auto opened = std::make_shared<ChatMessage>(message);
  auto job = [this, opened]() -> qtk::Future<void> {
    *opened = decryptRoom(*opened).message;
    return qtk::Future<void>::ready();
  };
  auto queued = enqueueRoom(std::move(job));
  const qtk::Future<void> done = queued;
  co_await done;
  co_return *opened;
}

qtk::Future<std::vector<ChatMessage>> E2eModule::openRoomHistory(std::vector<ChatMessage> messages) {
  auto opened = std::make_shared<std::vector<ChatMessage>>(std::move(messages));
  auto job = [this, opened]() -> qtk::Future<void> {
    // The whole page is opened in one job, so all its messages are read against the same key
    // state.
    for (ChatMessage& message : *opened) message = decryptRoom(message).message;
    return qtk::Future<void>::ready();
  };
  auto queued = enqueueRoom(std::move(job));
  const qtk::Future<void> done = queued;
  co_await done;
  co_return std::move(*opened);
}

// Opens one message and reports how it went. Deleted messages and plain text pass through, a
// damaged envelope becomes unreadable, and one without its key is shown as waiting while the key
// is sought.
E2eModule::Opened<ChatMessage> E2eModule::decryptRoom(const ChatMessage& message) {
  const std::string channel = channelKeyOf(message.channelId);
  if (message.deletedAt) return {message, OpenedAs::plain};
  if (message.content.rfind("e2g1.", 0) != 0) {
    ChatMessage plain = message;
    // Plain text is marked as not encrypted only where the channel already has an epoch.
    plain.notEncrypted = channelUsesEncryption(channel);
    return {std::move(plain), OpenedAs::plain};
  }
  const std::optional<e2e::E2eRoomEnvelope> envelope = e2e::parseRoomEnvelope(message.content);
  // An envelope names its own channel, so one that turns up under a different channel is not
  // opened.
  if (!envelope || envelope->channelId != channel) {
    pendingRoomEnvelopes_.erase(message.id);
    return {message.withContent(kUnreadableText), OpenedAs::unreadable};
  }
  const crypto::SecretBytes* key = roomKeys_.keyFor(channel, envelope->epoch);
  if (key == nullptr) {
    // Envelopes are kept for later only for the selected channel; elsewhere the placeholder is all
    // that remains of this call.
    if (message.channelId == context_.state().selectedChannelId().value_or("")) {
      pendingRoomEnvelopes_[message.id] = message.content;
    }
    const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
    // Who is asked depends on what is behind. With current epoch 5 and a message from epoch 3, the
    // state is fresh and a member must share the key. With a message from epoch 6 the state itself
    // is old, so the server is asked.
    if (state == nullptr || !state->loaded) {
      requestChannelKeys(channel);
    } else if (!state->currentEpoch || *state->currentEpoch >= envelope->epoch) {
      requestMissingKeys(channel);
    } else {
      requestChannelKeys(channel);
    }
    return {message.withContent(kWaitingText), OpenedAs::waitingForKey};
  }
  const std::optional<std::string> plain =
      e2e::decryptRoomEnvelope(key->view(), *envelope, channel, envelope->epoch, message.userId);
  // Dropped whether or not it opened, as the same key would fail again.
  pendingRoomEnvelopes_.erase(message.id);
  if (!plain) return {message.withContent(kUnreadableText), OpenedAs::unreadable};
  return {message.withContent(*plain), OpenedAs::text};
}

// Opens the channel's waiting messages in a copy of the list and publishes them in a single
// update. If none changed, no update is sent.
void E2eModule::redecryptRoomPending(const std::string& channelId) {
  if (pendingRoomEnvelopes_.empty()) return;
  const std::uint64_t generation = generation_;
  const std::string channel = channelKeyOf(channelId);
  std::vector<ChatMessage> messages(context_.state().messages().begin(), context_.state().messages().end());
  bool kept = false;
  for (ChatMessage& message : messages) {
    if (channelKeyOf(message.channelId) != channel) continue;
    const auto waiting = pendingRoomEnvelopes_.find(message.id);
    if (waiting == pendingRoomEnvelopes_.end()) continue;
    ChatMessage sealed = message;
    // The list holds the placeholder text, so the stored envelope is put back before opening.
    sealed.content = waiting->second;
    Opened<ChatMessage> opened = decryptRoom(sealed);
    // Still without its key: the placeholder stays, and decryptRoom has already asked again within
    // the throttles.
    if (opened.as == OpenedAs::waitingForKey) continue;
    message = std::move(opened.message);
    kept = true;
  }
  if (!kept || context_.disposed() || generation_ != generation) return;
  QuatrimaStateChanges changes;
  changes.messages = ChatMessageList(std::move(messages));
  context_.update(changes);
  context_.notify();
}

}  // namespace quatrima
