/*
 * Holds each channel's keys in a map under the lower-cased channel id and decides which of the
 * shares the server relays may add to it. A key answer first replaces the channel's current epoch,
 * rotate flag and member list, then its shares are run through a chain of checks, the last of
 * which is the unwrapping itself. That order matters, because a sharer may be accepted on the
 * strength of the member list just stored. Epochs this client creates skip the checks and are
 * stored directly. Lookups never create a state, while both ways of adding keys do.
 */
#include "app/services/e2e/e2e_room_key_store.h"

#include <map>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_errors.h"

namespace quatrima::e2e {
namespace {

constexpr const char* kMalformedShareMessage = "Kanal anahtarı payı okunamadı.";

// The share's epoch as an integer (a fraction is cut off), nothing when it is absent; a value
// that is present but no number makes the whole share list unreadable.
std::optional<int64_t> shareEpoch(const nlohmann::json& share) {
  const auto it = share.find("epoch");
  if (it == share.end() || it->is_null()) return std::nullopt;
  const auto epoch = json_read::truncatedWhole(*it);
  // Thrown out of the whole list, unlike an absent or null epoch, which only makes the caller skip
  // that one share.
  if (!epoch) throw E2eDataError(kMalformedShareMessage);
  return epoch;
}

// Tries three sources in turn: own keys, the channel's member list, then the key manager's peer
// keys. A miss in one falls through to the next, and each compares the public key bytes, so a
// known key id sent with a different key is not enough. `state` may be null, which only leaves out
// the member list.
bool knownSharer(const ChannelKeyState* state, const E2eKeyManager& keyManager,
                 std::string_view sharerUserId, std::string_view sharerKeyId,
                 crypto::ByteView sharerPublicKey) {
  const auto& owner = keyManager.ownerUserId();
  if (owner && *owner == sharerUserId) {
    const auto own = keyManager.keyById(sharerKeyId);
    if (own && crypto::equalBytes(own->publicKey, sharerPublicKey)) return true;
  }
  if (state != nullptr) {
    for (const ChannelKeyMember& member : state->members) {
      if (member.userId == sharerUserId && member.keyId == sharerKeyId &&
          crypto::equalBytes(member.publicKey, sharerPublicKey)) {
        return true;
      }
    }
  }
  const auto peerKey = keyManager.peerPublicKey(sharerUserId, sharerKeyId);
  return peerKey && crypto::equalBytes(*peerKey, sharerPublicKey);
}

}  // namespace

// The pointer stays valid while other channels are added, since map nodes do not move, but
// dropChannel for this channel ends it. The same holds for the key pointer keyFor hands out.
const ChannelKeyState* E2eRoomKeyStore::stateFor(std::string_view channelId) const {
  const auto it = states_.find(asciiLower(channelId));
  return it == states_.end() ? nullptr : &it->second;
}

const crypto::SecretBytes* E2eRoomKeyStore::keyFor(std::string_view channelId, int64_t epoch) const {
  const ChannelKeyState* state = stateFor(channelId);
  if (state == nullptr) return nullptr;
  const auto it = state->keys.find(epoch);
  return it == state->keys.end() ? nullptr : &it->second;
}

bool E2eRoomKeyStore::hasKey(std::string_view channelId, int64_t epoch) const {
  return keyFor(channelId, epoch) != nullptr;
}

bool E2eRoomKeyStore::hasLoaded(std::string_view channelId) const {
  const ChannelKeyState* state = stateFor(channelId);
  return state != nullptr && state->loaded;
}

ChannelKeyState& E2eRoomKeyStore::stateOrCreate(std::string_view channelId) {
  return states_[asciiLower(channelId)];
}

void E2eRoomKeyStore::markEpochCreated(std::string_view channelId, int64_t epoch,
                                       crypto::ByteView channelKey) {
  ChannelKeyState& state = stateOrCreate(channelId);
  state.keys.insert_or_assign(epoch, crypto::SecretBytes(channelKey));
  // With current epoch 5, creating epoch 5 or 6 makes it current and clears the rotate request.
  // Creating epoch 4 only stores its key, and both the current epoch and a pending request stay as
  // they are.
  if (!state.currentEpoch || *state.currentEpoch <= epoch) {
    state.currentEpoch = epoch;
    state.rotateRequired = false;
  }
  state.loaded = true;
}

bool E2eRoomKeyStore::applyChannelKeysResponse(std::string_view channelId,
                                               std::optional<int64_t> currentEpoch,
                                               const E2eKeyManager& keyManager,
                                               const nlohmann::json& members,
                                               const nlohmann::json& shares, bool rotateRequired) {
  ChannelKeyState& state = stateOrCreate(channelId);
  state.currentEpoch = currentEpoch;
  state.rotateRequired = rotateRequired;
  std::vector<ChannelKeyMember> validMembers;
  // Anything but an array counts as an empty list, so the members known before are dropped, not
  // kept.
  if (members.is_array()) {
    for (const auto& value : members) {
      if (auto member = ChannelKeyMember::tryFromJson(value)) validMembers.push_back(std::move(*member));
    }
  }
  state.members = std::move(validMembers);
  // Set before the shares are read, so the channel counts as loaded even when unwrapShares throws
  // on a malformed share.
  state.loaded = true;
  return unwrapShares(channelId, keyManager, shares);
}

bool E2eRoomKeyStore::unwrapShares(std::string_view channelId, const E2eKeyManager& keyManager,
                                   const nlohmann::json& shares) {
  const auto& owner = keyManager.ownerUserId();
  // The owner's user id is an input of every unwrap, so without one no share can be opened and no
  // state is created here.
  if (!owner || owner->empty()) return false;
  const std::string channel = asciiLower(channelId);
  ChannelKeyState& state = stateOrCreate(channel);
  if (!shares.is_array()) return false;

  bool changed = false;
  // Loading a private key costs as much as a key agreement: load each own key once per list.
  std::map<std::string, crypto::X25519PrivateKey, std::less<>> loadedKeys;
  for (const auto& share : shares) {
    if (!share.is_object()) throw E2eDataError(kMalformedShareMessage);
    const auto epoch = shareEpoch(share);
    // An epoch already held is skipped before anything else is read, so a later share cannot
    // replace its key. Within one list the first share that unwraps wins, while a failed one
    // leaves the epoch open for the next share of the same epoch.
    if (!epoch || *epoch < 1 || state.keys.contains(*epoch)) continue;
    const std::string sharerUserId = json_read::readText(share, {"sharerUserId"});
    const std::string sharerKeyId = json_read::readText(share, {"sharerKeyId"});
    const std::string sharerPublicKeyText = json_read::readText(share, {"sharerPublicKey"});
    const std::string recipientKeyId = json_read::readText(share, {"recipientKeyId"});
    const std::string wrapped = json_read::readText(share, {"wrapped"});
    if (sharerUserId.empty() || sharerKeyId.empty() || sharerPublicKeyText.empty() ||
        recipientKeyId.empty() || wrapped.empty()) {
      continue;
    }
    // The share names the own key it was wrapped for. It is looked up by that id, so the share
    // opens with whichever own key it was made for, as long as the key manager still finds it.
    const auto ownKey = keyManager.keyById(recipientKeyId);
    if (!ownKey) continue;
    const auto sharerPublicKey = b64uDecode(sharerPublicKeyText);
    if (!sharerPublicKey) continue;
    // Has to come before the unwrap: a share from a stranger can unwrap correctly too, since
    // wrapping needs only the recipient's public key.
    if (!knownSharer(&state, keyManager, sharerUserId, sharerKeyId, *sharerPublicKey)) continue;
    auto loaded = loadedKeys.find(ownKey->id);
    if (loaded == loadedKeys.end()) {
      try {
        loaded = loadedKeys.emplace(ownKey->id, crypto::X25519PrivateKey(ownKey->privateKey)).first;
      } catch (const crypto::CryptoError&) {
        // A private key that does not load costs only this share; the rest of the list is still
        // processed.
        continue;
      }
    }
    auto key = unwrapChannelKey(channel, *epoch, loaded->second, ownKey->id, *owner, sharerKeyId,
                                *sharerPublicKey, sharerUserId, wrapped);
    if (key) {
      state.keys.emplace(*epoch, std::move(*key));
      changed = true;
    }
  }
  return changed;
}

// Asks the same question unwrapShares asks of each share. It creates no state, and for an unknown
// channel own keys and peer keys can still match.
bool E2eRoomKeyStore::isKnownSharer(std::string_view channelId, const E2eKeyManager& keyManager,
                                    std::string_view sharerUserId, std::string_view sharerKeyId,
                                    crypto::ByteView sharerPublicKey) const {
  return knownSharer(stateFor(channelId), keyManager, sharerUserId, sharerKeyId, sharerPublicKey);
}

void E2eRoomKeyStore::dropChannel(std::string_view channelId) { states_.erase(asciiLower(channelId)); }

}  // namespace quatrima::e2e
