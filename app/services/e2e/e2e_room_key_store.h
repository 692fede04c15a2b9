// Per text channel, what this client knows about the channel's keys since sign-in: the epoch
// the server names as current, whether it asks for a new epoch, the members with their
// published keys, and the channel keys of every epoch this client could unwrap or created.
// In memory only; used on the event loop only. Channel ids are compared lower-cased.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/e2e/e2e_key_manager.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "app/services/e2e/secret_bytes.h"

namespace quatrima::e2e {

struct ChannelKeyState {
  std::optional<int64_t> currentEpoch;
  bool rotateRequired = false;
  std::vector<ChannelKeyMember> members;  // in the server's order
  // Keys are only ever added: an epoch's key never changes once stored.
  std::map<int64_t, crypto::SecretBytes> keys;
  // A key answer was applied, or this client created an epoch.
  bool loaded = false;
};

class E2eRoomKeyStore {
 public:
  // Nothing when the channel has no state yet.
  const ChannelKeyState* stateFor(std::string_view channelId) const;
  const crypto::SecretBytes* keyFor(std::string_view channelId, int64_t epoch) const;
  bool hasKey(std::string_view channelId, int64_t epoch) const;
  bool hasLoaded(std::string_view channelId) const;
  const std::map<std::string, ChannelKeyState, std::less<>>& states() const { return states_; }

  // Records an epoch this client created and the server accepted; it becomes current unless
  // a newer one is already known.
  void markEpochCreated(std::string_view channelId, int64_t epoch, crypto::ByteView channelKey);

  // Applies one key answer: the current epoch exactly as given (also none), the rotate flag,
  // the valid members in order, then the shares. True when a new channel key was unwrapped.
  // Throws E2eDataError for a share that is not an object or whose "epoch" is not a number;
  // what was applied before stays.
  bool applyChannelKeysResponse(std::string_view channelId, std::optional<int64_t> currentEpoch,
                                const E2eKeyManager& keyManager, const nlohmann::json& members,
                                const nlohmann::json& shares, bool rotateRequired);

  // Unwraps the shares addressed to an own key, for epochs not held yet. A share counts only
  // when its sharer's key is known (isKnownSharer): the server relays shares from anyone, and a
  // key planted by a stranger would otherwise be used for the epoch from then on.
  // True when a new channel key was stored. Throws like applyChannelKeysResponse.
  bool unwrapShares(std::string_view channelId, const E2eKeyManager& keyManager,
                    const nlohmann::json& shares);

  // Whether the sharer's key is one this client already knows for that user: an own key (another
  // device of the same account), the key the channel's member list gives for that member, or a
  // verified peer key of the key manager. The public key must be exactly the known one.
  bool isKnownSharer(std::string_view channelId, const E2eKeyManager& keyManager,
                     std::string_view sharerUserId, std::string_view sharerKeyId,
                     crypto::ByteView sharerPublicKey) const;

  // Forgets a channel (the user left the room).
  void dropChannel(std::string_view channelId);

 private:
  ChannelKeyState& stateOrCreate(std::string_view channelId);

  std::map<std::string, ChannelKeyState, std::less<>> states_;
};

}  // namespace quatrima::e2e
