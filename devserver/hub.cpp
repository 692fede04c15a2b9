/*
 * Owns the connections and carries each incoming frame to the handler registered for its type. A
 * connection starts in open(), its frames pass through dispatch(), and handlers reply through the
 * send functions; changed() marks the state, which dispatch() writes out once the handler is done.
 * Signing in, signing out and closing all pass through leave(), which resets the connection before
 * the leave hooks run. Each Peer has its own heap allocation, so references to it hold until
 * closed() erases it. Nothing here takes a lock, so calls have to come from one thread.
 */
#include "devserver/hub.h"

#include <exception>

#include <libsoup/soup.h>

#include "app/models/json_read.h"

namespace quatrima::devserver {

// The static null stands in for a missing key or a frame that is no object, so callers can test or
// loop over the result without a special case. A found value lives only as long as `frame`, so a
// temporary must not be passed if the result is kept.
const nlohmann::json& memberOf(const nlohmann::json& frame, std::string_view key) {
  static const nlohmann::json none;
  if (!frame.is_object()) return none;
  const auto found = frame.find(key);
  return found == frame.end() ? none : *found;
}

Hub::Hub(ServerState& state, std::function<void(const std::string&)> print, std::filesystem::path stateFile)
    : state_(state), print_(std::move(print)), stateFile_(std::move(stateFile)) {}

void Hub::on(const std::string& type, Access access, Handler handler) {
  // Registering a type again replaces its earlier route. One of the two function slots stays
  // empty, and dispatch() chooses by whether `ordered` is filled.
  routes_[type] = Route{access, std::move(handler), {}};
}

void Hub::onOrdered(const std::string& type, Access access, OrderedHandler handler) {
  routes_[type] = Route{access, {}, std::move(handler)};
}

Peer& Hub::open(SoupWebsocketConnection* socket) {
  auto peer = std::make_unique<Peer>();
  // Serials start at 1 and are not reused, so the first connection is "c1" and an old client id
  // can't come to mean a newer connection.
  peer->serial = nextSerial_++;
  peer->clientId = "c" + std::to_string(peer->serial);
  peer->socket = socket;
  Peer& opened = *peer;
  peers_[opened.serial] = std::move(peer);
  return opened;
}

void Hub::closed(Peer& peer) {
  // The hooks run while the connection is still in the table. The erase below destroys `peer`, so
  // nothing may touch it afterwards, and the save picks up changes the hooks made outside
  // dispatch().
  leave(peer);
  peer.socket = nullptr;
  peers_.erase(peer.serial);
  saveNow();
}

void Hub::leave(Peer& peer) {
  // Without an account there is nothing to leave, so signing out and then closing runs the hooks
  // once.
  if (peer.userId.empty()) return;
  // The copy is taken before the fields are cleared, and the clearing comes before the hooks. A
  // hook can thus read the old room and user from `before`, while online(), peersInRoom() and
  // rosters already leave this connection out.
  const Peer before = peer;
  peer.userId.clear();
  peer.sessionId.clear();
  peer.roomId.clear();
  peer.voiceChannelId.reset();
  peer.muted = peer.deafened = peer.speaking = peer.screenSharing = false;
  peer.watching.clear();
  for (const LeaveHook& hook : leaveHooks_) hook(before);
}

void Hub::signIn(Peer& peer, const std::string& userId, const std::string& sessionId) {
  // A connection that is already signed in leaves its old account first, so that account's rooms
  // hear of it even when the same user signs in again.
  leave(peer);
  peer.userId = userId;
  peer.sessionId = sessionId;
  for (const PeerHook& hook : signedInHooks_) hook(peer);
}

void Hub::signOut(Peer& peer) { leave(peer); }

void Hub::dispatch(Peer& peer, std::string_view text) {
  std::string failure;
  const std::optional<json> frame = json_read::parseDepthLimited(text, &failure);
  if (!frame || !frame->is_object()) {
    error(peer, "invalid_message", "İstek okunamadı.");
    return;
  }
  const std::string type = json_read::readText(*frame, {"type"});
  const auto route = routes_.find(type);
  // Each unknown type is printed once, and after 200 different ones no more are stored or printed,
  // which bounds both the set and the console output.
  if (route == routes_.end()) {
    // Clients announce features this server does not run; they need no answer, and an
    // "error" would only put a confusing line on the user's status bar.
    if (unknownTypes_.size() < 200 && unknownTypes_.insert(type).second) print("(yanıtsız bırakılan ileti türü: " + type + ")");
    return;
  }
  if (route->second.access == Access::SignedIn && peer.userId.empty()) {
    error(peer, "not_authenticated", "Bu işlem için önce giriş yapın.");
    return;
  }
  try {
    if (route->second.ordered) {
      // The text is parsed a second time because nlohmann::json sorts object keys, so their
      // original order is already lost in `frame`.
      const std::optional<nlohmann::ordered_json> ordered = json_read::parseDepthLimitedOrdered(text);
      if (ordered) route->second.ordered(peer, *ordered);
    } else {
      route->second.handler(peer, *frame);
    }
  } catch (const std::exception& failureOf) {
    // Changes a handler made before throwing are not rolled back; if it had called changed(), they
    // are still saved below.
    print("! " + type + " işlenemedi: " + failureOf.what());
    error(peer, "server_error", "Sunucu bu isteği işleyemedi.");
  }
  if (dirty_) saveNow();
}

void Hub::saveNow() {
  if (!dirty_) return;
  // The flag is cleared before the write, so a failed write is attempted again only after the next
  // changed().
  dirty_ = false;
  if (stateFile_.empty()) return;
  try {
    saveStateFile(state_, stateFile_);
  } catch (const std::exception& failure) {
    print_(std::string("! durum dosyası yazılamadı: ") + failure.what());
  }
}

void Hub::send(const Peer& peer, const json& frame) {
  // With `replace`, invalid UTF-8 becomes the replacement character instead of making dump()
  // throw. Frames repeat text from other clients, and leave hooks also send from closed(), where
  // dispatch() is not there to catch.
  sendText(peer, frame.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Hub::sendOrdered(const Peer& peer, const nlohmann::ordered_json& frame) {
  sendText(peer, frame.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Hub::sendText(const Peer& peer, const std::string& text) {
  // Frames for a connection that is closing or closed are dropped silently, so callers can send to
  // a whole list without checking. dump() writes a NUL as an escape, so c_str() does not cut the
  // text short.
  if (peer.socket == nullptr || soup_websocket_connection_get_state(peer.socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
  soup_websocket_connection_send_text(peer.socket, text.c_str());
}

void Hub::sendToUser(const std::string& userId, const json& frame) {
  for (Peer* peer : peersOfUser(userId)) send(*peer, frame);
}

void Hub::sendOrderedToUser(const std::string& userId, const nlohmann::ordered_json& frame) {
  for (Peer* peer : peersOfUser(userId)) sendOrdered(*peer, frame);
}

void Hub::sendToRoom(const std::string& roomId, const json& frame) {
  for (Peer* peer : peersInRoom(roomId)) send(*peer, frame);
}

void Hub::error(const Peer& peer, std::string_view code, std::string_view message, json extra) {
  json frame = {{"type", "error"}, {"code", code}, {"message", message}};
  // These keys are copied last, so an extra named "code" or "message" would replace the standard
  // one.
  for (auto& [key, value] : extra.items()) frame[key] = value;
  send(peer, frame);
}

std::vector<Peer*> Hub::peersOfUser(const std::string& userId) {
  std::vector<Peer*> result;
  // Connections that have not signed in have an empty user id, so without this test an empty
  // argument would match them all.
  if (userId.empty()) return result;
  for (auto& [serial, peer] : peers_) {
    if (peer->userId == userId) result.push_back(peer.get());
  }
  return result;
}

std::vector<Peer*> Hub::peersInRoom(const std::string& roomId) {
  std::vector<Peer*> result;
  if (roomId.empty()) return result;
  for (auto& [serial, peer] : peers_) {
    if (!peer->userId.empty() && peer->roomId == roomId) result.push_back(peer.get());
  }
  return result;
}

Peer* Hub::peerByClientId(const std::string& clientId) {
  for (auto& [serial, peer] : peers_) {
    // The sign-in test means a connection can't be found by its id before it signs in, nor from a
    // leave hook while it is leaving.
    if (peer->clientId == clientId && !peer->userId.empty()) return peer.get();
  }
  return nullptr;
}

bool Hub::online(const std::string& userId) const {
  for (const auto& [serial, peer] : peers_) {
    if (peer->userId == userId) return true;
  }
  return false;
}

void Hub::print(const std::string& line) {
  std::string clean = line;
  for (char& c : clean) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC5 would be -59, count as
    // below 0x20 and blank out half a letter.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  print_(clean);
}

void Hub::issueCode(IssuedCode code) {
  print("* " + code.purpose + " kodu (" + code.address + "): " + code.code);
  codes_.push_back(std::move(code));
}

Hub::json Hub::publicUser(const Account& account) const {
  // An account set to "offline" appears offline even while connected. Any other status of a
  // connected user is shown as plain "online".
  const bool isOnline = online(account.id) && account.presenceStatus != "offline";
  json user = {{"userId", account.id},
               {"username", account.username},
               {"displayName", account.displayName.empty() ? account.username : account.displayName},
               {"statusText", account.statusText},
               {"avatarColor", account.avatarColor},
               {"nameColor", account.nameColor},
               {"avatarImage", account.avatarImage},
               {"presenceStatus", isOnline ? "online" : "offline"},
               {"online", isOnline}};
  if (account.showLastSeen && !account.lastSeenAt.empty()) user["lastSeenAt"] = account.lastSeenAt;
  return user;
}

// Unlike publicUser(), this gives the stored presence status unchanged, so the owner still sees
// the chosen setting, and it includes the e-mail address.
Hub::json Hub::ownUser(const Account& account) const {
  return {{"id", account.id},
          {"username", account.username},
          {"email", account.email},
          {"displayName", account.displayName.empty() ? account.username : account.displayName},
          {"statusText", account.statusText},
          {"avatarColor", account.avatarColor},
          {"nameColor", account.nameColor},
          {"avatarImage", account.avatarImage},
          {"presenceStatus", account.presenceStatus},
          {"showLastSeen", account.showLastSeen},
          {"systemRole", "user"}};
}

}  // namespace quatrima::devserver
