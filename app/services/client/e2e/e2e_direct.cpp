// The keyring session of a sign-in and direct-message encryption.
#include <algorithm>

#include "app/models/json_read.h"
#include "app/models/text_units.h"
#include "app/services/client/e2e/e2e_module.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_keyring_worker.h"
#include "app/services/e2e/secret_bytes.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

// Shortest gap between two forced key requests for the same peer.
constexpr auto kForcedPeerKeyInterval = std::chrono::seconds(20);
// Most user ids put into one getE2eKeys frame.
constexpr std::size_t kKeyRequestSlice = 100;
constexpr const char* kBackupKeptText =
    "Anahtar yedeği bu şifreyle açılamadı; sunucudaki yedek korundu, üzerine yazılmadı.";

// Lengths are counted in UTF-16 units, so an emoji outside the basic plane counts as two towards
// the 2000 limit.
std::size_t contentLength(const std::string& text) { return utf16Length(text); }

}  // namespace

// Prepares the keyring for one sign-in. Without a password it relies on the local key, or makes
// one if the server holds no backup. With a password it first merges the server's backup, then
// publishes the key with a fresh backup. Each call raises generation_, which makes an earlier call
// still waiting give up at its next check.
qtk::Future<void> E2eModule::setUp(std::string userId, std::optional<std::string> password) {
  const ClientLifeToken life = context_.life();
  const std::uint64_t generation = ++generation_;
  ready_ = false;
  requestedPeerKeyIds_.clear();
  keyManager_ = std::make_unique<e2e::E2eKeyManager>(context_.sharedSecureStore());
  // Checked after each wait, because a sign-out, another setUp or the disposal may have happened
  // meanwhile and this pass must not touch the new session's keys.
  const auto stale = [&] { return life->disposed || generation_ != generation || !signedInAs(userId); };
  // The destructor wipes this coroutine's password on every way out, early returns and exceptions
  // included.
  struct PasswordWipe {
    std::optional<std::string>& held;
    ~PasswordWipe() {
      if (held) crypto::cleanse(*held);
    }
  } wipe{password};

  try {
    auto loading = keyManager_->load(userId);
    co_await loading;
    if (stale()) co_return;

    if (!password) {
      if (!keyManager_->current()) {
        auto backupAsked = fetchBackup();
        const std::optional<std::string> backup = co_await backupAsked;
        if (stale()) co_return;
        // A backup exists but cannot be opened without the password. Generating a key now would
        // put a second identity beside the one in the backup, so setup stops here with ready_
        // still false.
        if (backup) {
          diag("Yerel anahtar yok; yedek bir sonraki girişte açılacak.", "info");
          co_return;
        }
        // Reached when neither the device nor the server has a key. The new key is saved before it
        // is published, so other users are not given a key that this device failed to store.
        keyManager_->generate();
        auto saving = keyManager_->save();
        co_await saving;
        if (stale()) co_return;
      }
      const e2e::E2eKey key = *keyManager_->current();
      auto ownAsked = fetchOwnKeys();
      const std::optional<nlohmann::json> own = co_await ownAsked;
      if (stale()) co_return;
      const nlohmann::json published =
          own ? json_read::asObject(own->value("keys", nlohmann::json::object())) : nlohmann::json::object();
      // The server already lists this key, so encryption can start at once. Otherwise ready_ waits
      // until handlePublished sees the server confirm the key's id.
      if (published.contains(key.id)) {
        ready_ = true;
      } else {
        publish(key, std::nullopt);
      }
    } else {
      auto backupAsked = fetchBackup();
      const std::optional<std::string> backup = co_await backupAsked;
      if (stale()) co_return;
      // A backup this password cannot open may hold keys only another password reaches; it is
      // never replaced by one that lacks them.
      bool keepServerBackup = false;
      if (backup) {
        auto opening = e2e::e2eUnwrap(e2e::E2eUnwrapRequest(*backup, *password, userId));
        const std::optional<std::vector<e2e::E2eKey>> restored = co_await opening;
        if (stale()) co_return;
        if (!restored) {
          diag("Anahtar yedeği bu şifreyle açılamadı.");
          keepServerBackup = true;
        } else {
          // Merging comes before the check for a current key, so a restored key is reused and a
          // new one is generated only when there is still none.
          keyManager_->merge(*restored);
        }
      }
      if (!keyManager_->current()) keyManager_->generate();
      if (stale()) co_return;
      auto saving = keyManager_->save();
      co_await saving;
      if (stale()) co_return;
      std::optional<std::string> newBackup;
      if (!keepServerBackup) {
        auto wrapping = e2e::e2eWrap(e2e::E2eWrapRequest(*keyManager_->keys(), *password, userId));
        newBackup = co_await wrapping;
        if (stale()) co_return;
      } else {
        context_.setStatusMessage(kBackupKeptText);
      }
      // When the old backup is kept, newBackup is empty and publish leaves the field out of the
      // message.
      publish(*keyManager_->current(), newBackup);
    }

    // Both ways of setup end here, possibly before the server has confirmed the key.
    // handlePublished calls onOwnKeyReady again, so that method has to tolerate being run twice in
    // one sign-in.
    requestFriendKeys(acceptedFriendIds());
    redecryptDirectPending();
    onOwnKeyReady();
  } catch (const std::exception&) {
    // A pass that was overtaken reports nothing, since its failure says nothing about the session
    // that replaced it.
    if (life->disposed || generation_ != generation) co_return;
    diag("Anahtar kurulumu tamamlanamadı; mesajlar düz metin gider.");
  }
}

// Asks for the user's own published keys; handleKeys completes the waiter when an entry under the
// own id arrives. One waiter is held at a time, and a newer call ends the older one with no value.
qtk::Future<std::optional<nlohmann::json>> E2eModule::fetchOwnKeys() {
  if (ownKeysWaiter_) ownKeysWaiter_->complete(std::nullopt);
  const qtk::Completer<std::optional<nlohmann::json>> waiter;
  ownKeysWaiter_ = waiter;
  const std::string own = ownUserId();
  if (own.empty() || !sendKeyRequest(nlohmann::json::array({own}))) {
    ownKeysWaiter_.reset();
    return qtk::Future<std::optional<nlohmann::json>>::failed(
        std::make_exception_ptr(std::runtime_error("getE2eKeys not sent")));
  }
  return qtk::withTimeout(waiter.future(), kRequestLimit);
}

// An empty result means the server has no backup, while a request that could not be sent fails the
// future. The difference matters to setUp, which generates a key on the first but must not on the
// second. An older waiter is ended with an empty result too; the setUp behind it notices the new
// generation before using that.
qtk::Future<std::optional<std::string>> E2eModule::fetchBackup() {
  if (backupWaiter_) backupWaiter_->complete(std::nullopt);
  const qtk::Completer<std::optional<std::string>> waiter;
  backupWaiter_ = waiter;
  if (!context_.send({{"type", "getE2eKeyBackup"}})) {
    backupWaiter_.reset();
    return qtk::Future<std::optional<std::string>>::failed(
        std::make_exception_ptr(std::runtime_error("getE2eKeyBackup not sent")));
  }
  return qtk::withTimeout(waiter.future(), kRequestLimit);
}

// Throws when the message cannot be sent, which lands in setUp's handler. Sending does not make
// the key ready; the confirmation does.
void E2eModule::publish(const e2e::E2eKey& key, const std::optional<std::string>& backup) {
  nlohmann::ordered_json message;
  message["type"] = "publishE2eKey";
  message["keyId"] = key.id;
  message["publicKey"] = e2e::b64uEncode(key.publicKey);
  if (backup) message["backup"] = *backup;
  if (!context_.sendOrdered(message)) throw std::runtime_error("publishE2eKey not sent");
}

void E2eModule::handleBackup(const nlohmann::json& backup) {
  // The slot is emptied before the waiter is completed, so code run by the completion can start
  // another fetch without having its waiter cleared here.
  std::optional<qtk::Completer<std::optional<std::string>>> waiter = std::move(backupWaiter_);
  backupWaiter_.reset();
  if (!waiter || waiter->isCompleted()) return;
  if (backup.is_string() && !backup.get<std::string>().empty()) {
    waiter->complete(backup.get<std::string>());
  } else {
    waiter->complete(std::nullopt);
  }
}

void E2eModule::handlePublished(const nlohmann::json& keyId) {
  const std::optional<e2e::E2eKey> current = keyManager_->current();
  // A confirmation for some other key, such as one replaced since, must not mark the current key
  // as published.
  if (!keyId.is_string() || !current || keyId.get<std::string>() != current->id) return;
  ready_ = true;
  onOwnKeyReady();
}

// Takes in one answer to getE2eKeys. Peer keys are stored first, waiting messages are opened next,
// and senders waiting for the answer are released last, so they find the new keys in place.
void E2eModule::handleKeys(const nlohmann::json& keys) {
  const std::string own = ownUserId();
  bool changed = false;
  // Counted even if the answer holds no keys: an answer without a key for the peer must also end
  // the wait for it.
  ++keyAnswersSeen_;
  for (const auto& [userId, entry] : keys.items()) {
    if (!own.empty() && userId == own) {
      std::optional<qtk::Completer<std::optional<nlohmann::json>>> waiter = std::move(ownKeysWaiter_);
      ownKeysWaiter_.reset();
      if (waiter && !waiter->isCompleted()) {
        waiter->complete(entry.is_object() ? std::optional<nlohmann::json>(entry) : std::nullopt);
      }
      continue;
    }
    const std::optional<std::string> before = keyManager_->peerCurrentId(userId);
    if (keyManager_->setPeerKeys(userId, entry)) {
      changed = true;
      const std::optional<std::string> after = keyManager_->peerCurrentId(userId);
      // Both ids must exist, so the first key learned for a peer is not reported as a change.
      if (before && after && *before != *after) {
        peerKeyChanges_[userId] = {*before, *after, context_.scheduler().wallNow()};
        context_.record("e2e", "Bir kişinin kimlik anahtarı değişti.", "warning",
                        {{"userId", userId}, {"previousKeyId", *before}, {"keyId", *after}});
      }
    }
  }
  if (changed) redecryptDirectPending();
  std::vector<qtk::Completer<void>> answered;
  // Due waits are collected first and completed after the erase, so a continuation that adds a
  // wait does not alter the vector while it is being walked. With two answers seen, a wait due at
  // 2 is released and one due at 3 stays.
  std::erase_if(keyAnswerWaits_, [&](const auto& wait) {
    if (wait.first > keyAnswersSeen_) return false;
    answered.push_back(wait.second);
    return true;
  });
  for (const auto& wait : answered) wait.complete();
}

// Every key request has to go through here. Requests and answers are matched by count alone, the
// third answer belonging to the third request, so a frame that was not sent must not be counted.
bool E2eModule::sendKeyRequest(const nlohmann::json& userIds) {
  if (!context_.send({{"type", "getE2eKeys"}, {"userIds", userIds}})) return false;
  ++keyRequestsSent_;
  return true;
}

qtk::Future<void> E2eModule::peerKeysAnswered(const std::string& peer) {
  const auto due = peerKeyAnswerDue_.find(peer);
  // No wait is needed if the peer was never asked for or its answer is already in. With the peer's
  // request numbered 5 and four answers seen, the caller waits for the fifth.
  if (due == peerKeyAnswerDue_.end() || due->second <= keyAnswersSeen_) return qtk::Future<void>::ready();
  const qtk::Completer<void> waiter;
  keyAnswerWaits_.emplace_back(due->second, waiter);
  return waiter.future();
}

// Lets the waiting senders go on although no answer came. A completed wait is therefore no proof
// of a key, and callers have to look it up again.
void E2eModule::releaseKeyAnswerWaits() {
  std::vector<std::pair<std::uint64_t, qtk::Completer<void>>> waits = std::move(keyAnswerWaits_);
  keyAnswerWaits_.clear();
  for (const auto& wait : waits) wait.second.complete();
}

// A change the server announces by itself. It answers no request, so it leaves keyAnswersSeen_
// alone; counting it would release waits one answer too early.
void E2eModule::handleKeyChanged(const nlohmann::json& frame) {
  const std::string userId = json_read::readText(frame, {"userId"});
  if (userId.empty() || userId == ownUserId()) return;
  const std::optional<std::string> before = keyManager_->peerCurrentId(userId);
  if (!keyManager_->peerKeyChanged(userId, json_read::readText(frame, {"keyId"}),
                                   json_read::readText(frame, {"publicKey"}))) {
    return;
  }
  // The new key is used from now on; the change stays visible so the user can check it.
  const std::optional<std::string> after = keyManager_->peerCurrentId(userId);
  if (before && after && *before != *after) {
    peerKeyChanges_[userId] = {*before, *after, context_.scheduler().wallNow()};
    context_.record("e2e", "Bir kişinin kimlik anahtarı değişti.", "warning",
                    {{"userId", userId}, {"previousKeyId", *before}, {"keyId", *after}});
  }
  redecryptDirectPending();
}

// Without force a peer is asked for once until setUp or reset clears the record. With force the
// limit is time: after a request at second 0, one at second 19 is skipped and one at second 20
// goes out. Unforced requests set that time as well.
void E2eModule::requestFriendKeys(const std::vector<std::string>& userIds, bool force) {
  const std::string own = ownUserId();
  if (own.empty()) return;
  const auto now = context_.scheduler().now();
  std::vector<std::string> wanted;
  for (const std::string& id : userIds) {
    if (id.empty() || id == own) continue;
    if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) continue;
    if (!force) {
      if (requestedPeerKeyIds_.contains(id)) continue;
    } else if (const auto last = peerKeyRequestTimes_.find(id);
               last != peerKeyRequestTimes_.end() && now - last->second < kForcedPeerKeyInterval) {
      continue;
    }
    requestedPeerKeyIds_.insert(id);
    peerKeyRequestTimes_[id] = now;
    wanted.push_back(id);
  }
  // 250 ids go out as three requests of 100, 100 and 50.
  for (std::size_t start = 0; start < wanted.size(); start += kKeyRequestSlice) {
    const std::size_t end = std::min(wanted.size(), start + kKeyRequestSlice);
    const std::vector<std::string> slice(wanted.begin() + static_cast<std::ptrdiff_t>(start),
                                         wanted.begin() + static_cast<std::ptrdiff_t>(end));
    if (!sendKeyRequest(slice)) continue;
    // The counter now holds the number of the request just sent, which is the answer
    // peerKeysAnswered has to wait for.
    for (const std::string& id : slice) peerKeyAnswerDue_[id] = keyRequestsSent_;
  }
}

std::vector<std::string> E2eModule::acceptedFriendIds() const {
  std::vector<std::string> ids;
  for (const FriendInfo& info : context_.state().friends()) {
    if (info.accepted()) ids.push_back(info.userId);
  }
  return ids;
}

// Room messages and friend messages take their own encryption paths; any other payload passes
// through unchanged. The refresh flag concerns rooms only.
qtk::Future<std::optional<nlohmann::json>> E2eModule::prepareOutgoing(const nlohmann::json& payload, bool refresh) {
  const std::string type = json_read::readText(payload, {"type"});
  if (type == "sendMessage") return prepareRoom(payload, refresh);
  if (type != "sendFriendMessage") return qtk::Future<std::optional<nlohmann::json>>::ready(payload);
  return prepareDirectWithFreshKeys(payload);
}

qtk::Future<std::optional<nlohmann::json>> E2eModule::prepareDirectWithFreshKeys(nlohmann::json payload) {
  const ClientLifeToken life = context_.life();
  const std::string peer = json_read::readText(payload, {"userId"});
  const std::size_t length = contentLength(json_read::readText(payload, {"content"}));
  // The same conditions as in prepareDirect, so a message that would not be encrypted anyway is
  // not held up by a key request.
  const bool sealable = ready_ && !ownUserId().empty() && !peer.empty() && length >= 1 && length <= 2000;
  if (sealable && !keyManager_->peerCurrentId(peer)) {
    // Our copy of the peer's keys may predate a key published since: ask (at most once per
    // 20 s) and wait for the answer before deciding on plain text. A peer without a published
    // key still gets plain text, one answer later.
    requestFriendKeys({peer}, true);
    try {
      auto answered = qtk::withTimeout(peerKeysAnswered(peer), kRequestLimit);
      // On a time-out the message is not dropped; prepareDirect decides with the keys known by
      // then.
      co_await answered;
    } catch (const qtk::TimeoutError&) {
    }
    if (life->disposed) co_return payload;
  }
  co_return prepareDirect(payload);
}

// Returns the payload with its content encrypted, or unchanged whenever that is not possible;
// exceptions do not leave it. It does not wait, so the key lookup and the encryption see the same
// keyring.
nlohmann::json E2eModule::prepareDirect(const nlohmann::json& payload) {
  try {
    const std::string peer = json_read::readText(payload, {"userId"});
    const std::string content = json_read::readText(payload, {"content"});
    const std::string own = ownUserId();
    const std::size_t length = contentLength(content);
    if (own.empty() || peer.empty() || !ready_ || length < 1 || length > 2000) return payload;
    std::optional<e2e::E2eConversation> conversation;
    try {
      conversation = keyManager_->currentConversation(peer);
    } catch (const crypto::CryptoError&) {
      // The peer published a key no agreement can use: that peer has no usable key.
      context_.record("e2e", "Kişinin yayımladığı anahtar kullanılamıyor; mesaj düz metin gider.", "warning",
                      {{"userId", peer}});
      return payload;
    }
    if (!conversation) {
      // This message goes out as it is; the request serves the ones after it.
      requestFriendKeys({peer}, true);
      return payload;
    }
    // Only the content is replaced in the copy. The user ids and key ids go into the envelope call
    // recipient first, then sender, and openSealedDirect passes its ids in the same order.
    nlohmann::json sealed = payload;
    sealed["content"] =
        e2e::encryptE2eEnvelope(conversation->key.view(), content, conversation->peerKeyId, peer, conversation->myKeyId, own);
    return sealed;
  } catch (const std::exception&) {
    diag("Mesaj şifrelenemedi; düz metin gönderildi.");
    return payload;
  }
}

qtk::Future<FriendMessage> E2eModule::openDirectMessage(FriendMessage message, std::string peerUserId) {
  const ClientLifeToken life = context_.life();
  // Single messages and whole histories are queued on the same chain. The job may run after the
  // client was disposed, in which case the message comes back unopened.
  return directChain_.enqueue([this, life, message = std::move(message), peerUserId = std::move(peerUserId)] {
    if (life->disposed) return qtk::Future<FriendMessage>::ready(message);
    return qtk::Future<FriendMessage>::ready(decryptDirect(message, peerUserId).message);
  });
}

qtk::Future<std::vector<FriendMessage>> E2eModule::openDirectHistory(std::vector<FriendMessage> messages,
                                                                     std::string peerUserId) {
  const ClientLifeToken life = context_.life();
  return directChain_.enqueue([this, life, messages = std::move(messages),
                               peerUserId = std::move(peerUserId)]() -> qtk::Future<std::vector<FriendMessage>> {
    std::vector<FriendMessage> opened = messages;
    if (life->disposed) co_return opened;
    const std::uint64_t generation = generation_;
    // The keys are looked up here; the envelopes are opened together on a worker, so a long
    // history never holds the loop.
    std::vector<std::size_t> sealedAt;
    // Shared with the worker, so the envelopes and keys live as long as its job does.
    auto sealed = std::make_shared<std::vector<SealedDirect>>();
    for (std::size_t index = 0; index < opened.size(); ++index) {
      DirectOpening prepared = prepareDirectOpening(opened[index], peerUserId);
      if (prepared.sealed) {
        // Remembers where each envelope came from: with a plain message at 0 and sealed ones at 1
        // and 2, the worker's first result belongs to message 1.
        sealedAt.push_back(index);
        sealed->push_back(std::move(*prepared.sealed));
      } else {
        opened[index] = std::move(prepared.done->message);
      }
    }
    if (sealed->empty()) co_return opened;
    auto decrypting = qtk::runOnWorker([sealed] {
      std::vector<std::optional<std::string>> plains;
      plains.reserve(sealed->size());
      for (const SealedDirect& item : *sealed) plains.push_back(openSealedDirect(item));
      return plains;
    });
    std::vector<std::optional<std::string>> plains = co_await decrypting;
    if (life->disposed) co_return opened;
    for (std::size_t item = 0; item < sealedAt.size(); ++item) {
      FriendMessage& message = opened[sealedAt[item]];
      // The generation from before the worker ran is passed on, so a failure that straddles a
      // reset is not queued for another try.
      message = finishDirectOpening(message, std::move(plains[item]), generation).message;
    }
    co_return opened;
  });
}

// The same steps as openDirectHistory for one message, with the decryption done in place.
E2eModule::Opened<FriendMessage> E2eModule::decryptDirect(const FriendMessage& message, const std::string& peerUserId) {
  const std::uint64_t generation = generation_;
  DirectOpening prepared = prepareDirectOpening(message, peerUserId);
  if (!prepared.sealed) return std::move(*prepared.done);
  return finishDirectOpening(message, openSealedDirect(*prepared.sealed), generation);
}

// Uses nothing but its argument, which is what allows the worker to call it. Any failure becomes
// an empty result.
std::optional<std::string> E2eModule::openSealedDirect(const SealedDirect& sealed) {
  try {
    return e2e::decryptE2eEnvelope(sealed.envelope, sealed.key.view(), sealed.recipientUserId, sealed.senderUserId);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Fills exactly one half of the result: done when the outcome is already known, sealed when an
// envelope and its key are ready to be decrypted.
E2eModule::DirectOpening E2eModule::prepareDirectOpening(const FriendMessage& message, const std::string& peerUserId) {
  // Text that starts like an envelope but is not a valid one continues below and ends as
  // unreadable, instead of being shown as plain text.
  if (!e2e::isE2eEnvelope(message.content) && message.content.rfind("e2e1.", 0) != 0) {
    FriendMessage plain = message;
    // A conversation whose peer has a published key is an encrypted one: plain text in it was
    // not protected, whoever sent it.
    plain.notEncrypted = ready_ && keyManager_->peerCurrentId(peerUserId).has_value();
    return {Opened<FriendMessage>{std::move(plain), OpenedAs::plain}, std::nullopt};
  }
  const std::string own = ownUserId();
  const auto fail = [&]() -> DirectOpening {
    return {finishDirectOpening(message, std::nullopt, generation_), std::nullopt};
  };
  try {
    std::optional<e2e::E2eEnvelope> envelope = e2e::parseE2eEnvelope(message.content);
    if (!envelope || own.empty()) return fail();
    // The envelope names keys by sender and recipient, the keyring by own and peer. If we sent
    // with key A to the peer's key B, own is A and peer is B; the peer's reply from B to A gives
    // the same pair.
    const bool mine = message.userId == own;
    const std::string& ownKeyId = mine ? envelope->senderKeyId : envelope->recipientKeyId;
    const std::string& peerKeyId = mine ? envelope->recipientKeyId : envelope->senderKeyId;
    if (!keyManager_->keyById(ownKeyId)) return fail();
    // A missing peer key can still be fetched, so it is asked for, and handleKeys tries the
    // message again. A missing own key was given up above without a request.
    if (!keyManager_->peerPublicKey(peerUserId, peerKeyId)) {
      requestFriendKeys({peerUserId}, true);
      return fail();
    }
    std::optional<crypto::SecretBytes> key = keyManager_->conversationKey(peerUserId, ownKeyId, peerKeyId);
    if (!key) return fail();
    SealedDirect sealed{std::move(*envelope), std::move(*key), mine ? peerUserId : own, mine ? own : peerUserId};
    return {std::nullopt, std::move(sealed)};
  } catch (const std::exception&) {
    return fail();
  }
}

// Records the outcome of an attempt. On failure the message passed in must still hold its
// envelope, because that content is what is stored for the next try.
E2eModule::Opened<FriendMessage> E2eModule::finishDirectOpening(const FriendMessage& message,
                                                                std::optional<std::string> plain,
                                                                std::uint64_t generation) {
  if (!plain) {
    // Kept to be opened again when keys arrive, unless a reset came in between.
    if (generation_ == generation) pendingDirectEnvelopes_[message.id] = message.content;
    return {message.withContent(kUnreadableText), OpenedAs::unreadable};
  }
  pendingDirectEnvelopes_.erase(message.id);
  return {message.withContent(std::move(*plain)), OpenedAs::text};
}

// Tries the stored envelopes again after keys have arrived. The conversations show a placeholder
// for these messages, so the envelope is put back into a copy before decrypting. All conversations
// are gathered into one state update, and nothing is published if no message opened.
void E2eModule::redecryptDirectPending() {
  if (pendingDirectEnvelopes_.empty()) return;
  const std::uint64_t generation = generation_;
  const FriendMessageMap& conversations = context_.state().friendMessages();
  FriendMessageMap rebuilt = conversations;
  bool kept = false;
  for (const auto& [peer, list] : conversations) {
    std::vector<FriendMessage> messages(list.begin(), list.end());
    bool changed = false;
    for (FriendMessage& message : messages) {
      const auto waiting = pendingDirectEnvelopes_.find(message.id);
      if (waiting == pendingDirectEnvelopes_.end()) continue;
      FriendMessage sealed = message;
      sealed.content = waiting->second;
      Opened<FriendMessage> opened = decryptDirect(sealed, peer);
      if (opened.as == OpenedAs::unreadable) continue;
      message = std::move(opened.message);
      changed = true;
    }
    if (changed) {
      rebuilt = rebuilt.with(peer, FriendMessageList(std::move(messages)));
      kept = true;
    }
  }
  if (!kept || context_.disposed() || generation_ != generation) return;
  QuatrimaStateChanges changes;
  changes.friendMessages = rebuilt;
  context_.update(changes);
  context_.notify();
}

// Forgets the session's keys and requests. The generation is raised and ready_ cleared before any
// waiter is completed, so a setUp resumed by the empty results finds itself stale and stops,
// rather than taking them for a missing backup and generating a key.
void E2eModule::reset() {
  ++generation_;
  forgetSignInPassword();
  ready_ = false;
  keyManager_->reset();
  pendingDirectEnvelopes_.clear();
  requestedPeerKeyIds_.clear();
  peerKeyRequestTimes_.clear();
  peerKeyChanges_.clear();
  releaseKeyAnswerWaits();
  if (backupWaiter_) backupWaiter_->complete(std::nullopt);
  if (ownKeysWaiter_) ownKeysWaiter_->complete(std::nullopt);
  backupWaiter_.reset();
  ownKeysWaiter_.reset();
  resetRooms();
}

}  // namespace quatrima
