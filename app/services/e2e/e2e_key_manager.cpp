/*
 * Holds one signed-in user's keyring, the verified public keys of peers and a cache of derived
 * conversation keys, and moves the keyring to and from the secure store. load() or reset() starts
 * a new period by raising a serial number; asynchronous work remembers the serial it began with
 * and leaves the state alone once that has moved on. The keyring status decides whether save() may
 * write, so that stored keys are not replaced by a keyring that was not fully read. Peer keys
 * enter through setPeerKeys and peerKeyChanged, and conversationKey combines them with the own
 * keys.
 */
#include "app/services/e2e/e2e_key_manager.h"

#include <set>
#include <stdexcept>

#include "app/models/json_read.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_keyring_backup.h"

namespace quatrima::e2e {
namespace {

// One shared empty list stands for "no keys", so the keyring pointer is not null and can be
// dereferenced without a check.
E2eKeyring emptyKeyring() {
  static const E2eKeyring empty = std::make_shared<const std::vector<E2eKey>>();
  return empty;
}

}  // namespace

struct E2eKeyManager::State {
  std::optional<std::string> owner;
  E2eKeyring keys = emptyKeyring();
  std::map<std::string, E2ePeerKeys, std::less<>> peers;
  // Keyed by "peerUserId|myKeyId|peerKeyId"; see conversationKey.
  std::map<std::string, crypto::SecretBytes, std::less<>> conversationKeys;
  E2eKeyringStatus status = E2eKeyringStatus::notLoaded;
  // Raised by every load and reset; a load applies its result only while it is the latest.
  uint64_t loadSerial = 0;
};

struct E2eKeyManager::StoredKeyring {
  // Starts as unreadable, so a failure path only has to fill in the problem and return.
  E2eKeyringStatus status = E2eKeyringStatus::unreadable;
  std::vector<E2eKey> keys;
  std::string problem;  // why it is unreadable, for the error; holds no secret
};

E2eKeyManager::E2eKeyManager(std::shared_ptr<platform::SecureStore> storage)
    : storage_(std::move(storage)), state_(std::make_shared<State>()) {
  if (!storage_) throw std::invalid_argument("E2eKeyManager needs a secure store");
}

E2eKeyManager::~E2eKeyManager() = default;

std::string E2eKeyManager::storageKey(std::string_view userId) {
  std::string key = "quatrima_e2e_keyring_";
  key += userId;
  return key;
}

qtk::Future<void> E2eKeyManager::load(std::string userId) {
  // Owner, empty keyring and status are set before the read starts, so a caller sees the new owner
  // at once and not the former owner's keys.
  state_->owner = userId;
  state_->keys = emptyKeyring();
  state_->status = E2eKeyringStatus::notLoaded;
  // With load(A) at serial 1 and load(B) at serial 2, A's late result finds 2 instead of 1 and is
  // dropped, even if it arrives last.
  const uint64_t serial = ++state_->loadSerial;
  return loadInto(state_, storage_, storageKey(userId), serial);
}

// Static, with its parameters taken by value: the coroutine keeps its own copies across the
// suspension and does not need the manager to be alive.
qtk::Future<E2eKeyManager::StoredKeyring> E2eKeyManager::readStored(
    std::shared_ptr<platform::SecureStore> storage, std::string key) {
  StoredKeyring result;
  std::optional<std::string> stored;
  try {
    auto reading = storage->read(std::move(key));
    stored = co_await reading;
  } catch (const std::exception& failure) {
    result.problem = failure.what();
    co_return result;
  }
  // An empty text counts as absent rather than damaged, so a first key may be saved over it.
  if (!stored || stored->empty()) {
    result.status = E2eKeyringStatus::absent;
    co_return result;
  }
  auto keys = parseKeyringDocument(*stored);
  // Wiped before the result is looked at, so the text of a document that failed to parse is
  // cleared as well.
  crypto::cleanse(*stored);
  if (!keys) {
    result.problem = "the stored keyring is not a keyring document";
    co_return result;
  }
  result.status = E2eKeyringStatus::loaded;
  result.keys = std::move(*keys);
  co_return result;
}

qtk::Future<void> E2eKeyManager::loadInto(std::shared_ptr<State> state,
                                          std::shared_ptr<platform::SecureStore> storage,
                                          std::string key, uint64_t serial) {
  auto reading = readStored(std::move(storage), std::move(key));
  StoredKeyring stored = co_await reading;
  if (state->loadSerial != serial) co_return;
  // An unreadable keyring reads as empty, so the caller can go on (and its save is refused).
  state->status = stored.status;
  // An absent, unreadable or empty stored keyring leaves the list in memory as it is.
  if (!stored.keys.empty()) {
    state->keys = std::make_shared<const std::vector<E2eKey>>(std::move(stored.keys));
  }
}

qtk::Future<void> E2eKeyManager::save() {
  if (!state_->owner) return qtk::Future<void>::ready();
  // The storage key and the serial are fixed now, so a later change of owner cannot direct this
  // save to another user's entry.
  return saveFrom(state_, storage_, storageKey(*state_->owner), state_->loadSerial);
}

qtk::Future<void> E2eKeyManager::saveFrom(std::shared_ptr<State> state,
                                          std::shared_ptr<platform::SecureStore> storage,
                                          std::string key, uint64_t serial) {
  // Until the load ends the keyring in memory is empty or partial, and the entry holds the
  // whole keyring: writing now would replace the stored keys with what memory holds.
  if (state->status == E2eKeyringStatus::notLoaded) {
    throw platform::SecureStoreError("keyring not saved while it is still being loaded", kKeyringNotLoadedText);
  }
  if (state->status == E2eKeyringStatus::unreadable) {
    // Try the read again now: a passing failure of the store is over by the next save.
    auto reading = readStored(storage, key);
    StoredKeyring stored = co_await reading;
    if (state->loadSerial != serial) co_return;  // another owner or a reset: not this keyring
    if (stored.status == E2eKeyringStatus::unreadable) {
      throw platform::SecureStoreError("keyring not saved over an unreadable entry: " + stored.problem,
                                       kKeyringUnreadableText);
    }
    // Set before the write: should the write fail, the stored keys are already merged into memory
    // and the next save() can write without reading again.
    state->status = stored.status;
    if (!stored.keys.empty()) {
      // Keys generated while the entry was unreadable exist only in memory, so both sides are
      // kept: N in memory and A, B in the store lead to a document with all three.
      state->keys = std::make_shared<const std::vector<E2eKey>>(mergeKeyrings(*state->keys, stored.keys));
    }
  }
  // The document is built before the wait, so a key added while the write is running needs another
  // save().
  auto writing = storage->write(std::move(key), keyringDocument(*state->keys));
  co_await writing;
  // A reset() or load() during the write has already set its own status, which must stay.
  // Otherwise an absent keyring becomes loaded, as the entry now exists.
  if (state->loadSerial == serial) state->status = E2eKeyringStatus::loaded;
}

E2eKeyringStatus E2eKeyManager::keyringStatus() const { return state_->status; }

qtk::Future<void> E2eKeyManager::deleteStored(std::string userId) {
  // Works for whichever user is named, owner or not, and leaves the status and the keys in memory
  // alone.
  return removeQuietly(storage_, storageKey(userId));
}

qtk::Future<void> E2eKeyManager::removeQuietly(std::shared_ptr<platform::SecureStore> storage,
                                               std::string key) {
  try {
    const qtk::Future<void> removal = storage->remove(std::move(key));
    co_await removal;
  } catch (const std::exception&) {
    // Deleting is best effort: an account being deleted must not fail on its keyring.
  }
}

void E2eKeyManager::reset() {
  state_->owner.reset();
  state_->status = E2eKeyringStatus::notLoaded;
  state_->keys = emptyKeyring();
  state_->peers.clear();
  state_->conversationKeys.clear();
  // Makes a load still in flight drop its result; without this the keys of the signed-out user
  // would come back into memory.
  ++state_->loadSerial;
}

E2eKey E2eKeyManager::generate() {
  E2eKey key = generateE2eKey();
  // Copied and then swapped in, because callers may hold the old list through keys(). The new key
  // becomes the current one only if its time is later than that of every key before it.
  auto keys = std::make_shared<std::vector<E2eKey>>(*state_->keys);
  keys->push_back(key);
  state_->keys = std::move(keys);
  return key;
}

bool E2eKeyManager::merge(const std::vector<E2eKey>& restored) {
  const size_t before = state_->keys->size();
  auto merged = std::make_shared<const std::vector<E2eKey>>(mergeKeyrings(*state_->keys, restored));
  // Only the count is compared, so a merge that leaves the count the same returns false even if
  // the order has changed.
  const bool changed = merged->size() != before;
  state_->keys = std::move(merged);
  return changed;
}

const std::optional<std::string>& E2eKeyManager::ownerUserId() const { return state_->owner; }

E2eKeyring E2eKeyManager::keys() const { return state_->keys; }

std::optional<E2eKey> E2eKeyManager::current() const { return currentKeyOf(*state_->keys); }

std::optional<E2eKey> E2eKeyManager::keyById(std::string_view id) const {
  for (const E2eKey& key : *state_->keys) {
    if (key.id == id) return key;
  }
  return std::nullopt;
}

const std::map<std::string, E2ePeerKeys, std::less<>>& E2eKeyManager::peers() const {
  return state_->peers;
}

// Gives nothing both for an unknown peer and for a known one without a current key.
std::optional<std::string> E2eKeyManager::peerCurrentId(std::string_view userId) const {
  const auto peer = state_->peers.find(userId);
  if (peer == state_->peers.end()) return std::nullopt;
  return peer->second.current;
}

std::optional<crypto::Bytes> E2eKeyManager::peerPublicKey(std::string_view userId,
                                                          std::string_view keyId) const {
  const auto peer = state_->peers.find(userId);
  if (peer == state_->peers.end()) return std::nullopt;
  // Unlike the peers map, this inner map has no transparent comparator, so the lookup needs a real
  // string.
  const auto key = peer->second.keys.find(std::string(keyId));
  if (key == peer->second.keys.end()) return std::nullopt;
  return key->second;
}

bool E2eKeyManager::setPeerKeys(const std::string& userId, const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  std::map<std::string, crypto::Bytes> verified;
  const auto keys = entry.find("keys");
  if (keys != entry.end() && keys->is_object()) {
    for (const auto& [keyId, value] : keys->items()) {
      auto publicKey = b64uDecode(json_read::textForm(value));
      // The id is recomputed from the key itself, so a key listed under another key's id is
      // dropped, while the other pairs of the entry still count.
      if (publicKey && publicKey->size() == crypto::kX25519KeySize && e2eKeyId(*publicKey) == keyId) {
        verified[keyId] = std::move(*publicKey);
      }
    }
  }
  std::optional<std::string> newCurrent;
  const auto current = entry.find("current");
  // Only keys verified in this very entry qualify, not older ones already held. Otherwise the peer
  // ends up without a current key: currentConversation then gives nothing, while older messages
  // can still be read.
  if (current != entry.end() && current->is_string() && verified.contains(current->get<std::string>())) {
    newCurrent = current->get<std::string>();
  }

  const auto existing = state_->peers.find(userId);
  bool changed = true;
  // With equal sizes, one id missing from the old set proves a difference: {A, B} against {A, C}
  // stops at C. Comparing ids is enough, as each id is derived from its key.
  if (existing != state_->peers.end() && existing->second.current == newCurrent &&
      existing->second.keys.size() == verified.size()) {
    changed = false;
    for (const auto& [keyId, publicKey] : verified) {
      if (!existing->second.keys.contains(keyId)) {
        changed = true;
        break;
      }
    }
  }
  E2ePeerKeys updated;
  // Starts from the keys already held, so a key absent from this entry is kept. This comes after
  // the comparison, which needs the old state, and before `verified` is emptied by the moves.
  if (existing != state_->peers.end()) updated.keys = existing->second.keys;
  for (auto& [keyId, publicKey] : verified) updated.keys[keyId] = std::move(publicKey);
  updated.current = std::move(newCurrent);
  state_->peers.insert_or_assign(userId, std::move(updated));
  return changed;
}

bool E2eKeyManager::peerKeyChanged(const std::string& userId, std::string_view keyId,
                                   std::string_view publicKeyText) {
  auto publicKey = b64uDecode(publicKeyText);
  // Checked before the peer is looked up, because operator[] below creates a missing peer and a
  // bad notice must not leave an empty one.
  if (!publicKey || publicKey->size() != crypto::kX25519KeySize || e2eKeyId(*publicKey) != keyId) {
    return false;
  }
  E2ePeerKeys& peer = state_->peers[userId];
  // Taken before the assignment below. An empty current differs from any id, so the first key of a
  // new peer reports true.
  const bool changed = peer.current != keyId;
  peer.keys.insert_or_assign(std::string(keyId), std::move(*publicKey));
  peer.current = std::string(keyId);
  return changed;
}

std::optional<crypto::SecretBytes> E2eKeyManager::conversationKey(std::string_view peerUserId,
                                                                  std::string_view myKeyId,
                                                                  std::string_view peerKeyId) {
  // The owner's user id is part of the derivation, so there is no key without one.
  if (!state_->owner) return std::nullopt;
  const auto own = keyById(myKeyId);
  const auto peerKey = peerPublicKey(peerUserId, peerKeyId);
  // Both keys must be known even when the derived key is cached: the cache survives load(), which
  // may have replaced the own keyring.
  if (!own || !peerKey) return std::nullopt;
  // Both key ids are part of the cache key, so a new key on either side gets its own entry and the
  // older entry still serves older messages.
  std::string cacheKey(peerUserId);
  cacheKey += '|';
  cacheKey += myKeyId;
  cacheKey += '|';
  cacheKey += peerKeyId;
  const auto cached = state_->conversationKeys.find(cacheKey);
  if (cached != state_->conversationKeys.end()) return cached->second;
  // If this throws for an unusable peer key, nothing has been cached and the next call tries
  // again.
  crypto::SecretBytes key = e2eConversationKey(myKeyId, own->privateKey, *state_->owner, peerKeyId,
                                               *peerKey, peerUserId);
  state_->conversationKeys.emplace(std::move(cacheKey), key);
  return key;
}

std::optional<E2eConversation> E2eKeyManager::currentConversation(std::string_view peerUserId) {
  const auto own = current();
  const auto peerKeyId = peerCurrentId(peerUserId);
  if (!own || !peerKeyId) return std::nullopt;
  // The ids are returned with the key so that the sender can write them into the envelope, where
  // the reader finds which keys to use.
  auto key = conversationKey(peerUserId, own->id, *peerKeyId);
  if (!key) return std::nullopt;
  return E2eConversation{std::move(*key), own->id, *peerKeyId};
}

}  // namespace quatrima::e2e
