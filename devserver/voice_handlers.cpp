// Voice channels and friend calls. Media never passes through here: the server seats
// connections in voice channels, keeps their microphone and speaking state in the roster, and
// relays signalling between two connections that may talk (the same voice channel, or the two
// ends of an accepted call), stamping the sender's connection id as "from".
#include <chrono>
#include <map>
#include <memory>

#include "app/models/json_read.h"
#include "devserver/handlers.h"
#include "devserver/secrets.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;
using json_read::readText;
using Access = Hub::Access;

std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One friend call, from the first ring until it is erased from the map. A calleeSerial of 0 means
// it is still ringing; the accept handler fills in both callee connection fields together, and
// from then on the call belongs to exactly two connections rather than to the callee's whole
// account.
struct Call {
  std::string caller;
  std::uint64_t callerSerial = 0;
  std::string callerClientId;
  std::string callee;
  // Set when one of the callee's connections accepted.
  std::uint64_t calleeSerial = 0;
  std::string calleeClientId;
};

using Calls = std::map<std::string, Call>;

// Describes an account as one end of a call: the public fields, but with "id" replaced by a
// connection id so that the receiver can address that connection. The account must exist, since
// the lookup is dereferenced unchecked.
json callUser(Hub& hub, const std::string& userId, const std::string& clientId) {
  json user = hub.publicUser(*hub.state().accountById(userId));
  user["id"] = clientId;
  user["name"] = user["displayName"];
  return user;
}

// While the call rings, every connection of the callee counts as an end of it; once accepted, only
// the answering one does. The caller's side is a single connection throughout.
bool partOf(const Call& call, const Peer& peer) {
  return (peer.serial == call.callerSerial) || (call.calleeSerial != 0 ? peer.serial == call.calleeSerial : peer.userId == call.callee);
}

// Tells the other end a call is over: the caller's connection, or the callee's answering one
// (every connection of the callee while it still rings).
void endCall(Hub& hub, const Call& call, const Peer* by) {
  // Only sends the notices; erasing the call is left to whoever calls this. A null `by` means that
  // no connection is skipped.
  const json ended = {{"type", "friendCallEnded"}};
  for (Peer* peer : hub.peersOfUser(call.caller)) {
    if (peer->serial == call.callerSerial && peer != by) hub.send(*peer, ended);
  }
  for (Peer* peer : hub.peersOfUser(call.callee)) {
    if (peer == by) continue;
    if (call.calleeSerial == 0 || peer->serial == call.calleeSerial) hub.send(*peer, ended);
  }
}

// Ringing calls count as well as accepted ones. The friendCall handler tests both accounts with
// this before adding a call, so an account is in one call at most, on whichever of its
// connections.
bool inCall(const Calls& calls, const std::string& userId) {
  for (const auto& [id, call] : calls) {
    if (call.caller == userId || call.callee == userId) return true;
  }
  return false;
}

// The other connections seated in the same voice channel as `peer`.
std::vector<Peer*> voiceNeighbours(Hub& hub, const Peer& peer) {
  std::vector<Peer*> result;
  // Two empty optionals compare equal, so without this return a connection outside voice would get
  // every other unseated connection of the room as a neighbour.
  if (!peer.voiceChannelId) return result;
  for (Peer* other : hub.peersInRoom(peer.roomId)) {
    if (other->serial != peer.serial && other->voiceChannelId == peer.voiceChannelId) result.push_back(other);
  }
  return result;
}

// Who watches a broadcaster's screen; the broadcaster delivers to exactly these connections.
void sendScreenViewers(Hub& hub, const Peer& broadcaster) {
  // Rebuilt from the neighbours' watching maps on each call, so there is no separate viewer list
  // to keep in step. Whoever changes a watching map or a seat has to call this afterwards for
  // clients to see the change.
  json viewers = json::array();
  json delivery = json::array();
  const std::vector<Peer*> neighbours = voiceNeighbours(hub, broadcaster);
  for (const Peer* viewer : neighbours) {
    if (!viewer->watching.contains(broadcaster.clientId)) continue;
    const Account* account = hub.state().accountById(viewer->userId);
    viewers.push_back({{"id", viewer->clientId},
                       {"userId", viewer->userId},
                       {"name", account == nullptr ? std::string() : account->displayName},
                       {"username", account == nullptr ? std::string() : account->username},
                       {"implicit", false}});
    delivery.push_back(viewer->clientId);
  }
  const json frame = {{"type", "screenShareViewers"}, {"broadcasterClientId", broadcaster.clientId},
                      {"viewers", viewers}, {"deliveryPeerIds", delivery}};
  // The broadcaster is not among its own neighbours, so it gets its copy separately. The others
  // receive the frame whether or not they watch.
  hub.send(broadcaster, frame);
  for (const Peer* other : neighbours) hub.send(*other, frame);
}

// A connection that stops sharing or leaves its voice channel: nobody watches it any more, and
// the shares it watched lose a viewer.
void endScreenActivity(Hub& hub, const Peer& peer, const std::vector<Peer*>& neighbours) {
  // The neighbours come in as an argument because the seat may already be cleared by now, and they
  // could no longer be found through it.
  for (Peer* other : neighbours) other->watching.erase(peer.clientId);
  for (const auto& [broadcasterId, token] : peer.watching) {
    if (Peer* broadcaster = hub.peerByClientId(broadcasterId); broadcaster != nullptr && broadcaster->screenSharing) {
      sendScreenViewers(hub, *broadcaster);
    }
  }
}

// Gives up the seat and everything that depends on it. Does nothing for a connection without a
// seat, so it can be called before any join.
void leaveVoice(Hub& hub, Peer& peer) {
  if (!peer.voiceChannelId) return;
  // Neighbours and the copy are both taken before the reset: the first needs the seat, and the
  // second keeps the watching map that endScreenActivity walks after the live one is emptied. With
  // the live seat already gone, the viewer lists sent from there no longer include this
  // connection.
  const std::vector<Peer*> neighbours = voiceNeighbours(hub, peer);
  const Peer before = peer;
  peer.voiceChannelId.reset();
  peer.speaking = false;
  peer.screenSharing = false;
  peer.watching.clear();
  endScreenActivity(hub, before, neighbours);
  sendRoster(hub, peer.roomId);
}

}  // namespace

void addVoiceHandlers(Hub& hub) {
  // Shared by the handlers that capture it, so the calls outlive this function. The hub is
  // captured by reference and must outlive the handlers.
  auto calls = std::make_shared<Calls>();

  // A call ends with either end's connection; a call still ringing ends when the caller goes
  // or the callee has no connection left.
  hub.onLeave([&hub, calls](const Peer& before) {
    // The predicate also sends the notices, so each ended call is announced just before it is
    // erased.
    std::erase_if(*calls, [&](const auto& entry) {
      const Call& call = entry.second;
      const bool ends = before.serial == call.callerSerial || before.serial == call.calleeSerial ||
                        (call.calleeSerial == 0 && before.userId == call.callee && hub.peersOfUser(call.callee).empty());
      if (ends) endCall(hub, call, nullptr);
      return ends;
    });
    if (!before.voiceChannelId) return;
    std::vector<Peer*> neighbours;
    for (Peer* other : hub.peersInRoom(before.roomId)) {
      if (other->voiceChannelId == before.voiceChannelId) neighbours.push_back(other);
    }
    // Only the departed connection's last state is left, so its neighbours were matched against
    // the channel recorded there. This clears it from their watching maps and refreshes the shares
    // it was watching.
    endScreenActivity(hub, before, neighbours);
  });

  hub.on("joinChannel", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const std::string channelId = readText(frame, {"channelId"});
    Room* room = nullptr;
    const Channel* channel = hub.state().channel(channelId, &room);
    // The room is read only once the channel is known to exist, so the order of these tests
    // matters. The channel must lie in the room the connection is in now, and the account must be
    // a member of it.
    if (channel == nullptr || room->id != peer.roomId || !room->members.contains(peer.userId)) {
      hub.error(peer, "voice_join_forbidden", "Bu ses kanalına katılamazsınız.");
      return;
    }
    // True for a first join too, since an empty optional differs from any id. Joining the channel
    // already held skips this block, so the start time and speaking state survive, but the reply
    // and roster are still sent.
    if (peer.voiceChannelId != channelId) {
      // Runs before the new seat is set, so the old channel's shares and viewers are settled
      // against the old seat. A move therefore sends two rosters: one without the seat and one
      // with the new channel.
      leaveVoice(hub, peer);
      peer.voiceChannelId = channelId;
      peer.voiceStartedAt = nowMillis();
      peer.speaking = false;
    }
    hub.send(peer, {{"type", "channelJoined"}, {"channelId", channelId}, {"roomId", room->id}});
    sendRoster(hub, room->id);
  });

  hub.on("leaveChannel", Access::SignedIn, [&hub](Peer& peer, const json&) { leaveVoice(hub, peer); });

  hub.on("setMicState", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    peer.muted = json_read::readTrueOnly(frame, {"muted"});
    peer.pttIdle = json_read::readTrueOnly(frame, {"pttIdle"});
    // Together with the mute test in setSpeaking, this keeps a muted connection from being shown
    // as speaking.
    if (peer.muted) peer.speaking = false;
    sendRoster(hub, peer.roomId);
  });

  hub.on("setDeafenedState", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    peer.deafened = json_read::readTrueOnly(frame, {"deafened"});
    sendRoster(hub, peer.roomId);
  });

  hub.on("setSpeaking", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    if (!peer.voiceChannelId) return;
    const bool speaking = json_read::readTrueOnly(frame, {"speaking"}) && !peer.muted;
    // Repeated reports of the same state stop here, so the room hears only of changes.
    if (speaking == peer.speaking) return;
    peer.speaking = speaking;
    // A small notice instead of a full roster. It goes to everyone in the room, the sender and
    // those outside the voice channel included.
    const json notice = {{"type", "speaking"}, {"clientId", peer.clientId}, {"userId", peer.userId},
                         {"speaking", speaking}, {"channelId", *peer.voiceChannelId}};
    for (Peer* other : hub.peersInRoom(peer.roomId)) hub.send(*other, notice);
  });

  hub.on("setScreenSharingState", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    const bool active = json_read::readTrueOnly(frame, {"active"});
    // Only starting needs a seat. A stop sent after leaving voice ends at the next test, because
    // leaveVoice has already cleared the flag.
    if (active && !peer.voiceChannelId) {
      hub.error(peer, "screen_share_forbidden", "Ekran paylaşmak için önce bir ses kanalına katılın.");
      return;
    }
    if (active == peer.screenSharing) return;
    const std::vector<Peer*> neighbours = voiceNeighbours(hub, peer);
    peer.screenSharing = active;
    if (active) {
      const json started = {{"type", "screenShareStarted"},
                            {"user", rosterUser(hub, hub.state().rooms.at(peer.roomId), peer)}};
      for (Peer* other : neighbours) hub.send(*other, started);
      // Sends an empty list at the start of a share: viewing requires a running share, and ending
      // one erases its viewers.
      sendScreenViewers(hub, peer);
    } else {
      // Without this, old viewers would count as watching again as soon as the connection started
      // another share.
      for (Peer* other : neighbours) other->watching.erase(peer.clientId);
    }
    sendRoster(hub, peer.roomId);
  });

  hub.on("setScreenShareViewing", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Peer* broadcaster = hub.peerByClientId(readText(frame, {"broadcasterClientId"}));
    // The viewer's own seat is tested before the channels are compared, as two missing seats would
    // be equal. Requests that fail here are dropped without an error.
    if (broadcaster == nullptr || broadcaster == &peer || !broadcaster->screenSharing || !peer.voiceChannelId ||
        broadcaster->roomId != peer.roomId || broadcaster->voiceChannelId != peer.voiceChannelId) {
      return;
    }
    const std::string token = readText(frame, {"viewToken"});
    if (json_read::readTrueOnly(frame, {"viewing"})) {
      // A repeated start replaces the token. After starts with "a" and then "b", an end naming "a"
      // changes nothing, while one naming "b" or no token ends the viewing.
      peer.watching[broadcaster->clientId] = token;
    } else {
      // An end that names an older viewing's token leaves the newer one alone.
      const auto held = peer.watching.find(broadcaster->clientId);
      if (held == peer.watching.end() || (!token.empty() && held->second != token)) return;
      peer.watching.erase(held);
    }
    sendScreenViewers(hub, *broadcaster);
  });

  hub.on("signal", Access::SignedIn, [&hub](Peer& peer, const json& frame) {
    Peer* target = hub.peerByClientId(readText(frame, {"target"}));
    const json* data = json_read::firstPresent(frame, {"data"});
    // Only two connections seated in the same voice channel signal each other.
    if (target == nullptr || target == &peer || !peer.voiceChannelId || target->roomId != peer.roomId ||
        target->voiceChannelId != peer.voiceChannelId || data == nullptr || !data->is_object()) {
      return;
    }
    hub.send(*target, {{"type", "signal"}, {"from", peer.clientId}, {"data", *data}});
  });

  hub.on("friendCall", Access::SignedIn, [&hub, calls](Peer& peer, const json& frame) {
    const std::string target = readText(frame, {"targetUserId"});
    const Friendship* friendship = hub.state().friendship(peer.userId, target);
    const Account* self = hub.state().accountById(peer.userId);
    const Account* other = hub.state().accountById(target);
    // A block by either side refuses the call, with the same error as for someone who is not a
    // friend.
    if (friendship == nullptr || !friendship->accepted || other == nullptr || self->blocked.contains(target) ||
        other->blocked.contains(peer.userId)) {
      hub.error(peer, "call_forbidden", "Yalnızca arkadaşlarınızı arayabilirsiniz.");
      return;
    }
    // Tested before the target's state, so a caller who is already busy hears about their own call
    // first.
    if (inCall(*calls, peer.userId)) {
      hub.error(peer, "call_busy", "Zaten devam eden bir arama var.");
      return;
    }
    if (inCall(*calls, target)) {
      hub.error(peer, "call_busy", "Arkadaşınız şu anda başka bir görüşmede.");
      return;
    }
    if (hub.peersOfUser(target).empty()) {
      hub.error(peer, "friend_offline", "Arkadaşınız şu anda çevrimiçi değil.");
      return;
    }
    const std::string callId = newUuid();
    (*calls)[callId] = Call{peer.userId, peer.serial, peer.clientId, target, 0, {}};
    // The target is described with an empty connection id, since nobody has answered yet; the
    // caller learns the real one from friendCallAccepted.
    hub.send(peer, {{"type", "friendCallOutgoing"}, {"callId", callId}, {"target", callUser(hub, target, {})}});
    // Rings on all the target's connections; the first to accept takes the call.
    hub.sendToUser(target, {{"type", "friendCallIncoming"}, {"callId", callId},
                            {"from", callUser(hub, peer.userId, peer.clientId)}});
  });

  hub.on("friendCallAccept", Access::SignedIn, [&hub, calls](Peer& peer, const json& frame) {
    const auto found = calls->find(readText(frame, {"callId"}));
    // The last test lets just one connection answer. A second device accepting the same call finds
    // the serial set and gets the error.
    if (found == calls->end() || found->second.callee != peer.userId || found->second.calleeSerial != 0) {
      hub.error(peer, "call_not_found", "Arama artık geçerli değil.");
      return;
    }
    Call& call = found->second;
    call.calleeSerial = peer.serial;
    call.calleeClientId = peer.clientId;
    // The callee's other devices stop ringing.
    for (Peer* other : hub.peersOfUser(call.callee)) {
      if (other != &peer) hub.send(*other, {{"type", "friendCallEnded"}});
    }
    // Each end receives the other's connection id as the peer's "id". The "initiator" flag is true
    // for the caller and false for the callee, so the two ends take different roles.
    hub.send(peer, {{"type", "friendCallAccepted"}, {"callId", found->first}, {"initiator", false},
                    {"peer", callUser(hub, call.caller, call.callerClientId)}});
    // The caller may have several connections, and only the one that placed the call is told.
    for (Peer* caller : hub.peersOfUser(call.caller)) {
      if (caller->serial != call.callerSerial) continue;
      hub.send(*caller, {{"type", "friendCallAccepted"}, {"callId", found->first}, {"initiator", true},
                         {"peer", callUser(hub, call.callee, call.calleeClientId)}});
    }
  });

  hub.on("friendCallReject", Access::SignedIn, [&hub, calls](Peer& peer, const json& frame) {
    const auto found = calls->find(readText(frame, {"callId"}));
    // Rejecting works only while the call rings, so a late reject from another device cannot end a
    // call that was already answered.
    if (found == calls->end() || found->second.callee != peer.userId || found->second.calleeSerial != 0) return;
    for (Peer* caller : hub.peersOfUser(found->second.caller)) {
      if (caller->serial == found->second.callerSerial) hub.send(*caller, {{"type", "friendCallRejected"}});
    }
    for (Peer* other : hub.peersOfUser(peer.userId)) {
      if (other != &peer) hub.send(*other, {{"type", "friendCallEnded"}});
    }
    // Comes last because the notices above still read the entry. Erasing it also makes both
    // accounts free for new calls.
    calls->erase(found);
  });

  hub.on("friendCallEnd", Access::SignedIn, [&hub, calls](Peer& peer, const json& frame) {
    const auto found = calls->find(readText(frame, {"callId"}));
    // Serves both for hanging up and for a caller giving up before an answer. A device of the
    // callee may also end a ringing call, but not one that another device has answered.
    if (found == calls->end() || !partOf(found->second, peer)) return;
    endCall(hub, found->second, &peer);
    calls->erase(found);
  });

  hub.on("friendSignal", Access::SignedIn, [&hub, calls](Peer& peer, const json& frame) {
    const auto found = calls->find(readText(frame, {"callId"}));
    const json* data = json_read::firstPresent(frame, {"data"});
    // Nothing is relayed while the call rings, because the callee's end is not settled until a
    // connection accepts.
    if (found == calls->end() || found->second.calleeSerial == 0 || data == nullptr || !data->is_object()) return;
    const Call& call = found->second;
    std::string targetClientId;
    // The target is taken from the call and not from the frame, so each end can reach only the
    // other one.
    if (peer.serial == call.callerSerial) targetClientId = call.calleeClientId;
    if (peer.serial == call.calleeSerial) targetClientId = call.callerClientId;
    Peer* target = hub.peerByClientId(targetClientId);
    if (target == nullptr) return;
    hub.send(*target, {{"type", "friendSignal"}, {"callId", found->first}, {"from", peer.clientId}, {"data", *data}});
  });

  // Repeats the ring for a connection that appeared after the call was placed, with the same call
  // id, so accept and reject work from it as from the others. Sends nothing when no call is
  // ringing for the account.
  hub.on("getPendingFriendCall", Access::SignedIn, [&hub, calls](Peer& peer, const json&) {
    for (const auto& [id, call] : *calls) {
      if (call.callee == peer.userId && call.calleeSerial == 0) {
        hub.send(peer, {{"type", "friendCallIncoming"}, {"callId", id},
                        {"from", callUser(hub, call.caller, call.callerClientId)}});
      }
    }
  });
}

}  // namespace quatrima::devserver
