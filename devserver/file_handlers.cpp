// Live peer-to-peer file offers. The file itself travels between the two apps; the server only
// introduces them ("fileOffer" to the receiver, its answer back to the sender) and then relays
// the transfer's signalling and cancellation between exactly those two connections. Offers go
// to friends and to members of a shared room only.
#include <map>
#include <memory>

#include "app/models/json_read.h"
#include "devserver/handlers.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Access = Hub::Access;

// Both ends are connection ids rather than account ids, so another connection of the same user
// can't answer, signal or cancel. An entry lasts from the offer until it is refused, cancelled
// through a reachable other end, or one of the two connections leaves.
struct Transfer {
  std::string senderClientId;
  std::string receiverClientId;  // the connection the offer went to
};

using Transfers = std::map<std::string, Transfer>;

// A block in either direction refuses the offer, and so does from == to, which covers two
// connections of one account. A friendship that is still only a request does not count, but the
// pair can then still qualify through a shared room.
bool mayOffer(Hub& hub, const std::string& from, const std::string& to) {
  const Account* sender = hub.state().accountById(from);
  const Account* receiver = hub.state().accountById(to);
  if (sender == nullptr || receiver == nullptr || from == to || sender->blocked.contains(to) || receiver->blocked.contains(from)) {
    return false;
  }
  const Friendship* friendship = hub.state().friendship(from, to);
  if (friendship != nullptr && friendship->accepted) return true;
  for (const auto& [id, room] : hub.state().rooms) {
    if (room.members.contains(from) && room.members.contains(to)) return true;
  }
  return false;
}

// The other end of a transfer this connection takes part in; nothing for anyone else.
Peer* otherEnd(Hub& hub, const Transfers& transfers, const Peer& peer, const std::string& transferId) {
  const auto found = transfers.find(transferId);
  if (found == transfers.end()) return nullptr;
  // The role is decided by connection id, so signalling and cancelling work from both ends. The
  // result is also null when the other connection is no longer signed in, because peerByClientId()
  // skips those.
  if (found->second.senderClientId == peer.clientId) return hub.peerByClientId(found->second.receiverClientId);
  if (found->second.receiverClientId == peer.clientId) return hub.peerByClientId(found->second.senderClientId);
  return nullptr;
}

}  // namespace

void addFileHandlers(Hub& hub) {
  // Each handler below holds its own copy of this pointer, so they share one table that outlives
  // this function. It is kept apart from the server state and is not written to the state file.
  auto transfers = std::make_shared<Transfers>();

  // By the time this runs the live connection has lost its user id, so the ids are taken from the
  // `before` copy. The predicate also notifies the surviving end while its entry is being removed.
  hub.onLeave([&hub, transfers](const Peer& before) {
    std::erase_if(*transfers, [&](const auto& entry) {
      const Transfer& transfer = entry.second;
      if (transfer.senderClientId != before.clientId && transfer.receiverClientId != before.clientId) return false;
      const std::string other = transfer.senderClientId == before.clientId ? transfer.receiverClientId : transfer.senderClientId;
      if (Peer* peer = hub.peerByClientId(other)) hub.send(*peer, {{"type", "fileTransferCancelled"}, {"transferId", entry.first}});
      return true;
    });
  });

  hub.on("fileOffer", Access::SignedIn, [&hub, transfers](Peer& peer, const json& frame) {
    const std::string transferId = json_read::readTrimmedText(frame, {"transferId"});
    Peer* receiver = hub.peerByClientId(readText(frame, {"targetClientId"}));
    if (receiver == nullptr) {
      // This is the fallback when no signed-in connection has the requested client id. The list
      // follows the order in which connections opened, so a user on c3 and c9 gets the offer on
      // c3.
      const std::vector<Peer*> connections = hub.peersOfUser(readText(frame, {"targetUserId"}));
      if (!connections.empty()) receiver = connections.front();
    }
    // An id already in the table is refused, so a second offer can't replace the two ends of a
    // running transfer. The null test must stay ahead of mayOffer(), whose arguments dereference
    // the receiver.
    if (transferId.empty() || transferId.size() > 128 || transfers->contains(transferId) || receiver == nullptr ||
        !mayOffer(hub, peer.userId, receiver->userId)) {
      hub.send(peer, {{"type", "fileOfferResponse"}, {"transferId", transferId}, {"accepted", false},
                      {"reason", "Dosya bu kullanıcıya gönderilemiyor."}});
      return;
    }
    (*transfers)[transferId] = Transfer{peer.clientId, receiver->clientId};
    // mayOffer() has already found this account, which account() needs because it dereferences the
    // lookup without a test.
    const Account& sender = hub.account(peer);
    hub.send(*receiver, {{"type", "fileOffer"},
                         {"transferId", transferId},
                         {"fromClientId", peer.clientId},
                         {"fromUserId", peer.userId},
                         {"fromName", sender.displayName.empty() ? sender.username : sender.displayName},
                         {"fileName", readText(frame, {"fileName"}, "dosya")},
                         {"size", json_read::readWhole(frame, {"size"})},
                         {"mimeType", readText(frame, {"mimeType"}, "application/octet-stream")}});
  });

  hub.on("fileOfferResponse", Access::SignedIn, [&hub, transfers](Peer& peer, const json& frame) {
    const std::string transferId = readText(frame, {"transferId"});
    const auto found = transfers->find(transferId);
    // An answer counts only from the connection that received the offer. Anything else, the
    // sender's own answer included, is dropped without a reply.
    if (found == transfers->end() || found->second.receiverClientId != peer.clientId) return;
    const bool accepted = json_read::readTrueOnly(frame, {"accepted"});
    if (Peer* sender = hub.peerByClientId(found->second.senderClientId)) {
      hub.send(*sender, {{"type", "fileOfferResponse"}, {"transferId", transferId}, {"accepted", accepted},
                         {"fromClientId", peer.clientId}, {"reason", accepted ? "" : "Dosya reddedildi."}});
    }
    // An accepted transfer must stay in the table, since "fileSignal" and "fileTransferCancel"
    // find the other end through it.
    if (!accepted) transfers->erase(found);
  });

  hub.on("fileSignal", Access::SignedIn, [&hub, transfers](Peer& peer, const json& frame) {
    const std::string transferId = readText(frame, {"transferId"});
    const json& data = memberOf(frame, "data");
    Peer* other = otherEnd(hub, *transfers, peer, transferId);
    if (other == nullptr || !data.is_object()) return;
    hub.send(*other, {{"type", "fileSignal"}, {"transferId", transferId}, {"fromClientId", peer.clientId}, {"data", data}});
  });

  hub.on("fileTransferCancel", Access::SignedIn, [&hub, transfers](Peer& peer, const json& frame) {
    const std::string transferId = readText(frame, {"transferId"});
    // Either end may cancel. The other one is looked up and told before the erase, because the
    // entry is what links them; the cancelling end gets no frame back.
    if (Peer* other = otherEnd(hub, *transfers, peer, transferId)) {
      hub.send(*other, {{"type", "fileTransferCancelled"}, {"transferId", transferId}});
      transfers->erase(transferId);
    }
  });
}

}  // namespace quatrima::devserver
