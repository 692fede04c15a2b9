// What the client knows about identity keys while a user is signed in: the own keyring (kept
// in the secure store, one entry per account), the published keys of peers, and the derived
// conversation keys. Used on the event loop only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/secure_store.h"
#include "app/services/e2e/e2e_key.h"
#include "toolkit/async/future.h"

namespace quatrima::e2e {

// The keys one peer has published. Keys are only ever added, so messages sent under a peer's
// older key stay readable.
struct E2ePeerKeys {
  std::optional<std::string> current;
  std::map<std::string, crypto::Bytes> keys;  // key id -> 32-byte public key
};

// The key of a conversation under the own current key and the peer's current key.
struct E2eConversation {
  crypto::SecretBytes key;
  std::string myKeyId;
  std::string peerKeyId;
};

using E2eKeyring = std::shared_ptr<const std::vector<E2eKey>>;

// What the last read of the owner's stored keyring found.
enum class E2eKeyringStatus {
  notLoaded,   // no owner, or its load is still running
  absent,      // nothing (or an empty text) is stored: a first key may be saved
  loaded,      // the stored keyring was read
  unreadable,  // the store failed, or holds something that is no keyring document
};

// The user message of the error save() raises while the stored keyring stays unreadable.
inline constexpr const char* kKeyringUnreadableText =
    "Kayıtlı anahtarlar okunamadı; üzerlerine yazılmadı, daha sonra yeniden denenecek.";
// The user message of the error save() raises while the owner's keyring is still being read.
inline constexpr const char* kKeyringNotLoadedText =
    "Kayıtlı anahtarlar henüz okunuyor; üzerlerine yazılmadı, daha sonra yeniden denenecek.";

class E2eKeyManager {
 public:
  explicit E2eKeyManager(std::shared_ptr<platform::SecureStore> storage);
  ~E2eKeyManager();
  E2eKeyManager(const E2eKeyManager&) = delete;
  E2eKeyManager& operator=(const E2eKeyManager&) = delete;

  // "quatrima_e2e_keyring_" + userId.
  static std::string storageKey(std::string_view userId);

  // Makes userId the owner with an empty keyring, then reads the stored keyring. A missing,
  // empty or damaged entry, or a failing store, leaves the keyring empty; nothing is raised, and
  // keyringStatus() tells an absent keyring from an unreadable one. Peers and cached
  // conversation keys stay. A later load() or reset() supersedes it.
  qtk::Future<void> load(std::string userId);
  // Writes the keyring of the owner (nothing without an owner); store errors are raised. The
  // stored entry replaces the whole keyring, so one that could not be read is never written over:
  // save() first reads it again, merges what it now finds (stored keys first, as restored keys)
  // and writes; while it still cannot be read, save() raises platform::SecureStoreError with
  // kKeyringUnreadableText and the entry stays as it is. Before the owner's load has ended it
  // raises the same error with kKeyringNotLoadedText and writes nothing.
  qtk::Future<void> save();
  E2eKeyringStatus keyringStatus() const;
  // Deletes the stored keyring of that user; never fails. The keys in memory stay.
  qtk::Future<void> deleteStored(std::string userId);
  // Forgets the owner, the keys, the peers and the conversation keys.
  void reset();

  // Adds a new key pair (not saved here) and returns it.
  E2eKey generate();
  // Merges restored keys into the keyring (see mergeKeyrings); true when the number of keys
  // changed.
  bool merge(const std::vector<E2eKey>& restored);

  const std::optional<std::string>& ownerUserId() const;
  // The keyring in order. The list is replaced, never changed, so a held snapshot stays whole.
  E2eKeyring keys() const;
  std::optional<E2eKey> current() const;
  std::optional<E2eKey> keyById(std::string_view id) const;

  const std::map<std::string, E2ePeerKeys, std::less<>>& peers() const;
  std::optional<std::string> peerCurrentId(std::string_view userId) const;
  std::optional<crypto::Bytes> peerPublicKey(std::string_view userId, std::string_view keyId) const;

  // Applies one entry {"current": id, "keys": {id: base64url key}} of a key answer. Pairs whose
  // key is not 32 bytes or whose id is not the key's id are dropped; "current" counts only when
  // it names a kept key of this entry. True when the peer's key set or current key changed.
  bool setPeerKeys(const std::string& userId, const nlohmann::json& entry);
  // Applies one key change notice; true when the peer's current key changed. A key whose id does
  // not match is ignored (false).
  bool peerKeyChanged(const std::string& userId, std::string_view keyId,
                      std::string_view publicKeyText);

  // The conversation key for the own key myKeyId and the peer's key peerKeyId, derived once and
  // cached. Nothing without an owner, without that own key or without that peer key.
  // crypto::CryptoError is raised when the peer's key cannot be used (a low-order point).
  std::optional<crypto::SecretBytes> conversationKey(std::string_view peerUserId,
                                                     std::string_view myKeyId,
                                                     std::string_view peerKeyId);
  // The conversation under the own current key and the peer's current key, or nothing.
  std::optional<E2eConversation> currentConversation(std::string_view peerUserId);

 private:
  struct State;
  struct StoredKeyring;
  static qtk::Future<StoredKeyring> readStored(std::shared_ptr<platform::SecureStore> storage,
                                               std::string key);
  static qtk::Future<void> saveFrom(std::shared_ptr<State> state,
                                    std::shared_ptr<platform::SecureStore> storage,
                                    std::string key, uint64_t serial);
  static qtk::Future<void> loadInto(std::shared_ptr<State> state,
                                    std::shared_ptr<platform::SecureStore> storage,
                                    std::string key, uint64_t serial);
  static qtk::Future<void> removeQuietly(std::shared_ptr<platform::SecureStore> storage,
                                         std::string key);

  std::shared_ptr<platform::SecureStore> storage_;
  // Shared with pending loads, so a manager replaced while its load is in flight is never
  // touched after it is gone.
  std::shared_ptr<State> state_;
};

}  // namespace quatrima::e2e
