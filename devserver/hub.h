// The connections of the development server and the dispatch of their frames.
//
// Every frame is read with the project's JSON reader (depth-limited) and handed to the handler
// of its "type". A handler registered for signed-in users only runs on a connection that signed
// in; anything else gets an "error" frame. A handler that throws is caught here and answered
// with an "error" frame, so no input can end the server. Handlers of each domain live in their
// own file (session, rooms, social, e2e, voice) and reach each other only through the hub.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/server_state.h"

typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace quatrima::devserver {

// The value under `key` of a frame, or null: a reference into the frame, so a loop over it
// stays valid (unlike json::value, which returns a copy).
const nlohmann::json& memberOf(const nlohmann::json& frame, std::string_view key);

// One WebSocket connection.
struct Peer {
  std::uint64_t serial = 0;
  // The connection id the server announces in "welcome" and in rosters.
  std::string clientId;
  SoupWebsocketConnection* socket = nullptr;
  // Empty until the connection signed in.
  std::string userId;
  std::string sessionId;
  std::string appVersion;
  std::string platform;
  // The room this connection has open, and its voice state there.
  std::string roomId;
  std::optional<std::string> voiceChannelId;
  std::int64_t voiceStartedAt = 0;
  bool muted = false;
  bool deafened = false;
  bool speaking = false;
  bool pttIdle = false;
  bool foreground = true;
  // Screen sharing: whether this connection shares its screen, and the shares it watches
  // (broadcaster connection id -> the view token it gave).
  bool screenSharing = false;
  std::map<std::string, std::string> watching;
};

// A code the server would have e-mailed: registration, password reset, two-factor e-mail.
struct IssuedCode {
  std::string purpose;  // "registration", "passwordReset"
  std::string address;
  std::string code;
};

class Hub {
 public:
  using json = nlohmann::json;
  using Handler = std::function<void(Peer&, const json&)>;
  using PeerHook = std::function<void(Peer&)>;
  // Gets the connection as it was: the live one has already left its room and account.
  using LeaveHook = std::function<void(const Peer& before)>;
  enum class Access { Anyone, SignedIn };

  Hub(ServerState& state, std::function<void(const std::string&)> print, std::filesystem::path stateFile);

  void on(const std::string& type, Access access, Handler handler);
  // For a message whose object keys mean something in their order.
  using OrderedHandler = std::function<void(Peer&, const nlohmann::ordered_json&)>;
  void onOrdered(const std::string& type, Access access, OrderedHandler handler);
  // Runs when a connection signs out or closes (before it is forgotten).
  void onLeave(LeaveHook hook) { leaveHooks_.push_back(std::move(hook)); }
  // Runs when a connection signed in (after "authSuccess" went out).
  void onSignedIn(PeerHook hook) { signedInHooks_.push_back(std::move(hook)); }

  Peer& open(SoupWebsocketConnection* socket);
  void closed(Peer& peer);
  void dispatch(Peer& peer, std::string_view text);

  void send(const Peer& peer, const json& frame);
  void sendOrdered(const Peer& peer, const nlohmann::ordered_json& frame);
  void sendToUser(const std::string& userId, const json& frame);
  void sendOrderedToUser(const std::string& userId, const nlohmann::ordered_json& frame);
  void sendToRoom(const std::string& roomId, const json& frame);
  void error(const Peer& peer, std::string_view code, std::string_view message, json extra = json::object());

  std::vector<Peer*> peersOfUser(const std::string& userId);
  std::vector<Peer*> peersInRoom(const std::string& roomId);
  Peer* peerByClientId(const std::string& clientId);
  bool online(const std::string& userId) const;
  std::size_t peerCount() const { return peers_.size(); }

  // Sign-in and sign-out of one connection; the hooks run here.
  void signIn(Peer& peer, const std::string& userId, const std::string& sessionId);
  void signOut(Peer& peer);

  ServerState& state() { return state_; }
  Account& account(const Peer& peer) { return *state_.accountById(peer.userId); }
  // The state changed: written to the state file after the frame (when there is one).
  void changed() { dirty_ = true; }
  void saveNow();
  // A console line; control characters of outside text become blanks, so no input can forge
  // a line of its own.
  void print(const std::string& line);
  void issueCode(IssuedCode code);
  const std::vector<IssuedCode>& issuedCodes() const { return codes_; }

  // The public face of an account as other users see it, and as its owner sees it.
  json publicUser(const Account& account) const;
  json ownUser(const Account& account) const;

 private:
  struct Route {
    Access access;
    Handler handler;
    OrderedHandler ordered;
  };
  void leave(Peer& peer);
  void sendText(const Peer& peer, const std::string& text);

  ServerState& state_;
  std::function<void(const std::string&)> print_;
  std::filesystem::path stateFile_;
  std::map<std::string, Route> routes_;
  std::vector<LeaveHook> leaveHooks_;
  std::vector<PeerHook> signedInHooks_;
  std::map<std::uint64_t, std::unique_ptr<Peer>> peers_;
  std::uint64_t nextSerial_ = 1;
  std::set<std::string> unknownTypes_;
  std::vector<IssuedCode> codes_;
  bool dirty_ = false;
};

}  // namespace quatrima::devserver
