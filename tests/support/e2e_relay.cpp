/*
 * Plays the server's part in end-to-end key exchange on top of the fake server: it stores public
 * keys, backups and wrapped channel keys, and hands them to the users they are meant for, without
 * unwrapping anything. A connection belongs to a user once its `resume` succeeds; later handlers
 * find the sender through that link. Users and channel members are registered first, then clients
 * connect, publish a key, and create, request or share channel epochs. The handlers capture
 * `this`, so the relay must outlive the server's dispatching of frames.
 */
#include "tests/support/e2e_relay.h"

namespace quatrima::test {

E2eRelay::E2eRelay(FakeServer& server) : server_(server) {
  server_.onOpen([](FakeConnection& connection) { connection.send(FakeServer::welcomeFrame()); });
  server_.answer("resume", [this](FakeConnection& connection, const nlohmann::json& frame) {
    // The token is read from `token`, or from `sessionToken` when the first is absent.
    const std::string token = frame.value("token", frame.value("sessionToken", ""));
    for (auto& [id, user] : users_) {
      // Tokens follow from the id: "token-ada" signs in the user "ada", provided addUser
      // registered it. Any other token falls through to session_expired.
      if (token != "token-" + id) continue;
      // A user may hold several connections, one per client; sendTo reaches them all.
      user.connections.insert(connection.index());
      connection.send(FakeServer::authSuccessFrame(token, FakeServer::userJson(id, id + "-name")));
      return;
    }
    connection.send({{"type", "error"}, {"code", "session_expired"}, {"message", "expired"}});
  });
  server_.answer("publishE2eKey", [this](FakeConnection& connection, const nlohmann::json& frame) {
    User& user = users_[userOf(connection)];
    const std::string keyId = frame.value("keyId", "");
    // Earlier keys stay beside the new one, so a share made under an older key id can still be
    // answered with its public key.
    user.keys[keyId] = frame.value("publicKey", "");
    user.current = keyId;
    // A publish without a backup leaves the stored one in place.
    if (frame.contains("backup")) user.backup = frame["backup"].get<std::string>();
    connection.send({{"type", "e2eKeyPublished"}, {"keyId", keyId}});
  });
  server_.answer("getE2eKeys", [this](FakeConnection& connection, const nlohmann::json& frame) {
    nlohmann::json keys = nlohmann::json::object();
    for (const auto& id : frame.value("userIds", nlohmann::json::array())) {
      const auto found = users_.find(id.get<std::string>());
      // Users who are unknown or have not published a key are left out of the answer instead of
      // causing an error.
      if (found == users_.end() || !found->second.current) continue;
      keys[found->first] = {{"current", *found->second.current}, {"keys", found->second.keys}};
    }
    connection.send({{"type", "e2eKeys"}, {"keys", keys}});
  });
  server_.answer("getE2eKeyBackup", [this](FakeConnection& connection, const nlohmann::json&) {
    const std::optional<std::string> backup = backupOf(userOf(connection));
    // A missing backup is sent as an explicit JSON null.
    connection.send({{"type", "e2eKeyBackup"}, {"backup", backup ? nlohmann::json(*backup) : nlohmann::json()}});
  });
  server_.answer("getChannelKeys", [this](FakeConnection& connection, const nlohmann::json& frame) {
    connection.send(channelKeysFor(frame.value("channelId", ""), userOf(connection)));
  });
  server_.answer("createChannelEpoch", [this](FakeConnection& connection, const nlohmann::json& frame) {
    const std::string sharer = userOf(connection);
    const std::string channelId = frame.value("channelId", "");
    Channel& channel = channels_[channelId];
    const int64_t epoch = frame.value("epoch", int64_t{0});
    // Epochs advance by exactly one, starting at 1. If two members at epoch 1 both try to create
    // 2, the first succeeds; the second then needs 3, gets the conflict, and none of its shares
    // are stored.
    if (epoch != channel.currentEpoch.value_or(0) + 1) {
      connection.send({{"type", "error"}, {"code", "channel_epoch_conflict"}, {"message", "conflict"}});
      return;
    }
    channel.currentEpoch = epoch;
    for (const auto& share : frame.value("shares", nlohmann::json::array())) {
      // Shares accumulate over the epochs, so a member can still fetch the keys for older
      // messages.
      channel.shares.push_back({epoch, share.value("userId", ""), share.value("recipientKeyId", ""), sharer,
                                frame.value("sharerKeyId", ""), share.value("wrapped", "")});
    }
    connection.send({{"type", "channelEpochCreated"}, {"channelId", channelId}, {"epoch", epoch}});
    for (const std::string& member : channel.members) {
      // The creator already has its answer, so only the other members are told, and only while
      // announcements are switched on.
      if (announceEpochs_ && member != sharer) sendTo(member, {{"type", "channelKeysChanged"}, {"channelId", channelId}});
    }
  });
  server_.answer("requestChannelKeys", [this](FakeConnection& connection, const nlohmann::json& frame) {
    const std::string requester = userOf(connection);
    const std::string channelId = frame.value("channelId", "");
    const Channel& channel = channels_[channelId];
    const User& user = users_[requester];
    // Without a published key nobody could wrap anything for the requester, so the request ends
    // here with no answer.
    if (!user.current) return;
    nlohmann::json epochs = nlohmann::json::array();
    // Asks for the whole history, not just what the requester lacks: at epoch 3 the list is [1, 2,
    // 3]. Before the first epoch it is empty, yet the request still goes out.
    for (int64_t epoch = 1; epoch <= channel.currentEpoch.value_or(0); ++epoch) epochs.push_back(epoch);
    for (const std::string& member : channel.members) {
      if (member == requester) continue;
      sendTo(member, {{"type", "channelKeyRequest"},
                      {"channelId", channelId},
                      {"userId", requester},
                      {"recipientKeyId", *user.current},
                      {"publicKey", user.keys[*user.current]},
                      {"epochs", epochs}});
    }
  });
  server_.answer("shareChannelKeys", [this](FakeConnection& connection, const nlohmann::json& frame) {
    const std::string channelId = frame.value("channelId", "");
    const std::string recipient = frame.value("userId", "");
    for (const auto& share : frame.value("shares", nlohmann::json::array())) {
      // Adds wrapped keys for one recipient without moving the channel's current epoch. The sharer
      // is taken from the connection, not from the frame.
      channels_[channelId].shares.push_back({share.value("epoch", int64_t{0}), recipient,
                                             frame.value("recipientKeyId", ""), userOf(connection),
                                             frame.value("sharerKeyId", ""), share.value("wrapped", "")});
    }
    // The recipient gets only a notice and fetches the shares with getChannelKeys; the sender gets
    // no answer.
    sendTo(recipient, {{"type", "channelKeysChanged"}, {"channelId", channelId}});
  });
}

// The lookup itself creates the entry; an existing user keeps its keys and connections.
void E2eRelay::addUser(const std::string& userId) { users_[userId]; }

void E2eRelay::addMember(const std::string& channelId, const std::string& userId) {
  // Each member must also be added with addUser, because channelKeysFor looks members up with
  // at(), which throws for an unknown id. Adding a member twice lists it twice.
  channels_[channelId].members.push_back(userId);
}

std::optional<std::string> E2eRelay::backupOf(const std::string& userId) const {
  const auto found = users_.find(userId);
  return found == users_.end() ? std::nullopt : found->second.backup;
}

void E2eRelay::sendTo(const std::string& userId, const nlohmann::json& frame) {
  const auto found = users_.find(userId);
  if (found == users_.end()) return;
  for (std::size_t index : found->second.connections) {
    // Indexes of closed connections remain in the set after a reconnect, so they are skipped here.
    if (server_.connection(index).isOpen()) server_.connection(index).send(frame);
  }
}

// Gives an empty id for a connection that has not resumed a session.
std::string E2eRelay::userOf(const FakeConnection& connection) const {
  for (const auto& [id, user] : users_) {
    if (user.connections.contains(connection.index())) return id;
  }
  return {};
}

nlohmann::json E2eRelay::channelKeysFor(const std::string& channelId, const std::string& userId) const {
  nlohmann::json shares = nlohmann::json::array();
  nlohmann::json members = nlohmann::json::array();
  const auto found = channels_.find(channelId);
  // A channel nobody has touched is answered like one without epochs: a null current epoch and
  // empty lists.
  if (found == channels_.end()) {
    return {{"type", "channelKeys"}, {"channelId", channelId}, {"currentEpoch", nullptr}, {"shares", shares},
            {"members", members}};
  }
  const Channel& channel = found->second;
  for (const Share& share : channel.shares) {
    // Each user sees only the shares wrapped for them, across all epochs and recipient keys.
    if (share.recipient != userId) continue;
    const User& sharer = users_.at(share.sharer);
    shares.push_back({{"epoch", share.epoch},
                      {"sharerUserId", share.sharer},
                      {"sharerKeyId", share.sharerKeyId},
                      {"sharerPublicKey", sharer.keys.value(share.sharerKeyId, "")},
                      {"recipientKeyId", share.recipientKeyId},
                      {"wrapped", share.wrapped}});
  }
  for (const std::string& member : channel.members) {
    const User& user = users_.at(member);
    // Members without a published key are omitted, as nothing can be wrapped for them yet.
    if (!user.current) continue;
    members.push_back({{"userId", member}, {"keyId", *user.current}, {"publicKey", user.keys[*user.current]}});
  }
  return {{"type", "channelKeys"},
          {"channelId", channelId},
          {"currentEpoch", channel.currentEpoch ? nlohmann::json(*channel.currentEpoch) : nlohmann::json()},
          {"rotateRequired", false},
          {"shares", shares},
          {"members", members}};
}

}  // namespace quatrima::test
