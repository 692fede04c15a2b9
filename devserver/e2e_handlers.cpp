// End-to-end key material. The server keeps each user's published public keys and encrypted
// backup, and each channel's epochs and wrapped key shares; it relays key requests and change
// notices between members. It never holds a key that opens a message. Channel members are the
// members of the channel's room, and a share is handed only to its recipient.
#include "app/models/json_read.h"
#include "devserver/handlers.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Access = Hub::Access;

// Counts the ids asked for, known or not; the rest of a longer list is left unanswered.
constexpr std::size_t kMaxKeyRequest = 200;

// Older keys are included, because publishing adds to e2eKeys and shares may still name an earlier
// key id.
json keysOf(const Account& account) {
  json keys = json::object();
  for (const auto& [keyId, key] : account.e2eKeys) keys[keyId] = key;
  return keys;
}

// The channel of a room the user belongs to; an error frame otherwise.
Channel* memberChannel(Hub& hub, const Peer& peer, const json& frame, Room** room) {
  // The lookup also fills in the room, which is read only after the channel is known to exist. The
  // error is sent here, so callers just return on null.
  Channel* channel = hub.state().channel(readText(frame, {"channelId"}), room);
  if (channel == nullptr || !(*room)->members.contains(peer.userId)) {
    hub.error(peer, "channel_access_denied", "Bu kanala erişiminiz yok.", {{"channelId", readText(frame, {"channelId"})}});
    return nullptr;
  }
  return channel;
}

// Builds one member's view of a channel: the shares wrapped for that user, and the current public
// key of every member who has published one.
json channelKeysFor(Hub& hub, const Channel& channel, const Room& room, const std::string& userId) {
  json shares = json::array();
  for (const KeyShare& share : channel.shares) {
    if (share.recipient != userId) continue;
    const Account* sharer = hub.state().accountById(share.sharer);
    std::string sharerKey;
    if (sharer != nullptr) {
      // The key is looked up by the id stored in the share, not by the sharer's current one, so a
      // share made before a key change still comes with the key it names. If it isn't found, an
      // empty string goes out.
      if (const auto found = sharer->e2eKeys.find(share.sharerKeyId); found != sharer->e2eKeys.end()) sharerKey = found->second;
    }
    shares.push_back({{"epoch", share.epoch},
                      {"sharerUserId", share.sharer},
                      {"sharerKeyId", share.sharerKeyId},
                      {"sharerPublicKey", sharerKey},
                      {"recipientKeyId", share.recipientKeyId},
                      {"wrapped", share.wrapped}});
  }
  json members = json::array();
  for (const auto& [memberId, role] : room.members) {
    const Account* member = hub.state().accountById(memberId);
    if (member == nullptr || member->e2eCurrentKey.empty()) continue;
    // at() relies on publishE2eKey having stored the key under the id it names as current.
    members.push_back({{"userId", memberId}, {"keyId", member->e2eCurrentKey},
                       {"publicKey", member->e2eKeys.at(member->e2eCurrentKey)}});
  }
  return {{"type", "channelKeys"},
          {"channelId", channel.id},
          {"currentEpoch", channel.currentEpoch ? json(*channel.currentEpoch) : json()},
          {"rotateRequired", false},
          {"shares", shares},
          {"members", members}};
}

// The exception is a user id, so other connections of the same user are passed over too.
void notifyOthers(Hub& hub, const Room& room, const std::string& except, const json& frame) {
  for (const auto& [memberId, role] : room.members) {
    if (memberId != except) hub.sendToUser(memberId, frame);
  }
}

}  // namespace

void addE2eHandlers(Hub& hub) {
  hub.on("publishE2eKey", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Account& account = hub.account(peer);
    const std::string keyId = json_read::readTrimmedText(frame, {"keyId"});
    const std::string publicKey = readText(frame, {"publicKey"});
    if (keyId.empty() || publicKey.empty() || keyId.size() > 128 || publicKey.size() > 256) {
      hub.error(peer, "invalid_arguments", texts::kInvalidArguments);
      return;
    }
    // Taken before the assignment below, which would make the ids equal. Going from k1 to k2
    // notifies friends; publishing k2 again is stored and answered but sends no notices.
    const bool changed = account.e2eCurrentKey != keyId;
    account.e2eKeys[keyId] = publicKey;
    account.e2eCurrentKey = keyId;
    if (const auto backup = json_read::readOptionalText(frame, {"backup"})) account.e2eBackup = backup;
    hub.changed();
    hub.send(peer, {{"type", "e2eKeyPublished"}, {"keyId", keyId}});
    if (!changed) return;
    // Friends encrypt to the new key from now on.
    const json notice = {{"type", "e2eKeyChanged"}, {"userId", account.id}, {"keyId", keyId}, {"publicKey", publicKey}};
    // A friendship has two sides and this account may stand on either; pending requests are
    // skipped.
    for (const Friendship& entry : hub.state().friendships) {
      if (!entry.accepted) continue;
      if (entry.requester == account.id) hub.sendToUser(entry.addressee, notice);
      if (entry.addressee == account.id) hub.sendToUser(entry.requester, notice);
    }
  });

  hub.on("getE2eKeys", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    json keys = json::object();
    std::size_t asked = 0;
    for (const json& id : json_read::asList(memberOf(frame, "userIds"))) {
      if (++asked > kMaxKeyRequest) break;
      const Account* account = hub.state().accountById(json_read::textForm(id));
      if (account == nullptr || account->e2eCurrentKey.empty()) continue;
      // Unknown users and those without a key are absent from the answer, and an id asked twice
      // gives one entry.
      keys[account->id] = {{"current", account->e2eCurrentKey}, {"keys", keysOf(*account)}};
    }
    hub.send(peer, {{"type", "e2eKeys"}, {"keys", keys}});
  });

  hub.on("getE2eKeyBackup", Access::SignedIn, [&hub](Peer& peer, const json&) {
    const Account& account = hub.account(peer);
    hub.send(peer, {{"type", "e2eKeyBackup"}, {"backup", account.e2eBackup ? json(*account.e2eBackup) : json()}});
  });

  hub.on("getChannelKeys", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    if (Channel* channel = memberChannel(hub, peer, frame, &room)) hub.send(peer, channelKeysFor(hub, *channel, *room, peer.userId));
  });

  hub.on("createChannelEpoch", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, frame, &room);
    if (channel == nullptr) return;
    const std::int64_t epoch = json_read::readWhole(frame, {"epoch"});
    // A new epoch must follow the current one directly: 1 for a fresh channel, 4 after 3. When two
    // members both try 4, the first wins and the second, now measured against 5, gets the
    // conflict, so an epoch has one creator.
    if (epoch != channel->currentEpoch.value_or(0) + 1) {
      hub.error(peer, "channel_epoch_conflict", "Kanal anahtarı başka bir üye tarafından yenilendi.",
                {{"channelId", channel->id}});
      return;
    }
    const std::string sharerKeyId = readText(frame, {"sharerKeyId"});
    channel->currentEpoch = epoch;
    json_read::forEachObject(memberOf(frame, "shares"), [&](const json& share) {
      const std::string recipient = readText(share, {"userId"});
      // This return leaves the lambda, so a share for someone outside the room is skipped while
      // the others are kept.
      if (!room->members.contains(recipient)) return;
      channel->shares.push_back({epoch, recipient, readText(share, {"recipientKeyId"}), peer.userId, sharerKeyId,
                                 readText(share, {"wrapped"})});
    });
    hub.changed();
    hub.send(peer, {{"type", "channelEpochCreated"}, {"channelId", channel->id}, {"epoch", epoch}});
    // The notice carries no shares; members can fetch theirs with getChannelKeys, which filters by
    // recipient.
    notifyOthers(hub, *room, peer.userId, {{"type", "channelKeysChanged"}, {"channelId", channel->id}});
  });

  hub.on("requestChannelKeys", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, frame, &room);
    if (channel == nullptr) return;
    const Account& requester = hub.account(peer);
    // With no published key there is nothing to wrap for, so the request ends without an answer.
    if (requester.e2eCurrentKey.empty()) return;
    json epochs = json::array();
    // Asks for the whole range: a channel at epoch 3 gives 1, 2, 3, and one without an epoch gives
    // an empty list.
    for (std::int64_t epoch = 1; epoch <= channel->currentEpoch.value_or(0); ++epoch) epochs.push_back(epoch);
    notifyOthers(hub, *room, peer.userId,
                 {{"type", "channelKeyRequest"},
                  {"channelId", channel->id},
                  {"userId", requester.id},
                  {"recipientKeyId", requester.e2eCurrentKey},
                  {"publicKey", requester.e2eKeys.at(requester.e2eCurrentKey)},
                  {"epochs", epochs}});
  });

  hub.on("shareChannelKeys", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Room* room = nullptr;
    Channel* channel = memberChannel(hub, peer, frame, &room);
    if (channel == nullptr) return;
    const std::string recipient = readText(frame, {"userId"});
    if (!room->members.contains(recipient)) {
      hub.error(peer, "invalid_channel_share", "Anahtar yalnızca kanal üyeleriyle paylaşılabilir.", {{"channelId", channel->id}});
      return;
    }
    json_read::forEachObject(memberOf(frame, "shares"), [&](const json& share) {
      // Recipient and both key ids come from the outer frame and hold for all shares in it; epoch
      // and wrapped key are read from the single share. Entries are added to the existing ones and
      // replace none.
      channel->shares.push_back({json_read::readWhole(share, {"epoch"}), recipient, readText(frame, {"recipientKeyId"}),
                                 peer.userId, readText(frame, {"sharerKeyId"}), readText(share, {"wrapped"})});
    });
    hub.changed();
    // Only the recipient gained shares, so the other members aren't notified.
    hub.sendToUser(recipient, {{"type", "channelKeysChanged"}, {"channelId", channel->id}});
  });
}

}  // namespace quatrima::devserver
