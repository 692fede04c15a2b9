// The narrow port every feature module of the client gets instead of the client itself: send,
// read and update the state, notify, record diagnostics, the scheduler, the stores, the life
// token and the connection's generation, and the few session facts the modules share. The core
// implements it; tests may implement it too. No module sees the facade.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/profile_cache.h"
#include "app/models/quatrima_state.h"
#include "app/models/server_session_messages.h"
#include "app/services/client/core/outgoing_frame.h"
#include "toolkit/async/future.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {

class RemoteReports;

namespace platform {
class PreferenceStore;
class ProcessLauncher;
class SecureStore;
}  // namespace platform

// Shared with asynchronous work so that it can tell, after a wait, whether the client is gone.
struct ClientLife {
  bool disposed = false;
  bool destroyed = false;
};
using ClientLifeToken = std::shared_ptr<const ClientLife>;

// Why a signed-in session ended. Every end runs the shared steps of every module; each module
// adds what its end asks for.
enum class SessionEndReason {
  loggedOut,       // "loggedOut", the answer to the user's sign-out
  revoked,         // "sessionRevoked"
  accountDeleted,  // "accountDeleted"
  banned,          // "accountBanned"
  expired,         // "error" with "session_expired" or "terms_acceptance_required"
};

// "authSuccess" went through: the user's id (empty when the server sent none).
struct SignedIn {
  std::string userId;
};

// What the modules make of one "error": the text to show (a module may replace the server's),
// and whether a module already showed it in its own way.
struct ServerErrorOutcome {
  std::string text;
  bool shown = false;
};

// A connection was lost and a reconnect is scheduled.
struct ConnectionLoss {
  // A room restore is pending and remembers a voice channel to rejoin.
  bool voiceRestoreWanted = false;
};

// What the modules add to the diagnostic snapshot; the core writes the snapshot's keys in their
// fixed order from these.
struct DiagnosticFacts {
  struct Peer {
    std::string connectionId;  // only for looking up the app version; never written
    bool sendingScreen = false;
    bool receivingScreen = false;
    std::optional<nlohmann::json> metrics;
  };
  std::string serverVersion = "unknown";
  nlohmann::json windowsAudioPolicy = {{"supported", false}};
  std::size_t availableShareCount = 0;
  std::size_t deliveryPeerCount = 0;
  std::size_t explicitViewerCount = 0;
  std::vector<Peer> peers;
  std::map<std::string, std::string> peerAppVersions;
  std::size_t remoteScreenCount = 0;
  bool globalInputAvailable = false;
  bool globalInputCapture = false;
  bool mediaOperationInProgress = false;
};

// What a restore after a reconnect wants back.
struct RestoreTarget {
  std::optional<std::string> roomId;
  std::optional<std::string> voiceChannelId;
  std::optional<std::string> channelId;
  bool homeVisible = false;
  bool muted = false;
  bool deafened = false;
};

class ClientContext {
 public:
  virtual ~ClientContext() = default;

  // ---- Sending: false when disposed, without a socket, or when the frame cannot be built or
  // written. The caller's object is never changed.
  virtual bool send(const nlohmann::json& message) = 0;
  // For a message whose key order matters to the server (reports keyed by a hash of their text).
  virtual bool sendOrdered(const nlohmann::ordered_json& message) = 0;
  // As sendOrdered, for a message whose last value is a list written as JSON text off the loop.
  virtual bool sendOrdered(const nlohmann::ordered_json& message, const WrittenJsonList& written) = 0;

  // ---- State: replacing it does not notify (the dispatcher notifies once per frame).
  virtual const QuatrimaState& state() const = 0;
  virtual void setState(QuatrimaStatePtr state) = 0;
  // The current snapshot with `changes` applied, as QuatrimaState::copyWith makes it.
  virtual void update(const QuatrimaStateChanges& changes) = 0;
  // The same for a new message list alone, which a busy channel sets for every message.
  virtual void updateMessages(ChatMessageList messages) = 0;
  // Notifies the screens unless the client is disposed.
  virtual void notify() = 0;
  // Puts `text` on the status line and notifies.
  virtual void setStatusMessage(std::string text) = 0;

  // ---- Diagnostics: recorded without waiting for the write.
  virtual void record(std::string category, std::string message, std::string level = "info",
                      nlohmann::json details = nlohmann::json::object()) const = 0;
  virtual RemoteReports& remoteReports() const = 0;

  // ---- Time and stores.
  qtk::Scheduler& scheduler() const { return qtk::Scheduler::current(); }
  // The preferences; none before the first connection attempt opened them.
  virtual platform::PreferenceStore* preferences() const = 0;
  // The preferences, opened now when none is held yet (a save before the first connection).
  virtual platform::PreferenceStore& openPreferences() = 0;
  virtual platform::SecureStore& secureStore() const = 0;
  // The same store for work that may outlive one call (the keyring's reads and writes).
  virtual std::shared_ptr<platform::SecureStore> sharedSecureStore() const = 0;
  virtual platform::ProcessLauncher& launcher() const = 0;

  // ---- Life: re-check both after every wait.
  virtual const ClientLifeToken& life() const = 0;
  bool disposed() const { return life()->disposed; }
  // Raised by every connection attempt.
  virtual std::uint64_t generation() const = 0;

  // ---- The connection's session.
  // The WebSocket endpoint this client talks to.
  virtual const std::string& serverUrl() const = 0;
  // What the last "welcome" offered.
  virtual const ServerCapabilities& capabilities() const = 0;
  virtual const std::string& sessionToken() const = 0;
  virtual const std::string& deviceId() const = 0;
  // The one-line device description sent as "deviceInfo".
  virtual std::string deviceInfo() const = 0;
  // Keeps the token (empty: none) and persists it in the secure store, in call order.
  virtual void setSessionToken(std::string token, std::optional<std::string> accountId) = 0;
  // Every user object of a server message is read through it.
  virtual ProfileCache& profiles() = 0;
  // A user object of a server message as a member, its missing keys filled from the cache.
  RoomUser readRoomUser(const nlohmann::json& user) {
    nlohmann::json filled;
    return RoomUser::fromJson(profiles().withCachedProfile(user, filled));
  }

  // ---- Session milestones, told to every module in the one hook order.
  virtual void announceWelcome(const WelcomeMessage& welcome) = 0;
  virtual void announceSignedIn(const SignedIn& signedIn) = 0;
  // Hands the error to every module; the result says what to show.
  virtual ServerErrorOutcome announceServerError(const ServerErrorMessage& error, std::string text) = 0;
  // Ends the signed-in session: the shared steps and each module's own for `reason`. The state
  // snapshot that follows is the caller's.
  virtual void endSession(SessionEndReason reason) = 0;

  // ---- The restore after a reconnect, completed by the room that comes back.
  virtual bool restoresRoom(const std::string& roomId) const = 0;
  virtual const RestoreTarget& restoreTarget() const = 0;
  // Rejoins the remembered voice channel when the room still has it, records the recovery and
  // ends the restore.
  virtual void completeRestore(const std::string& roomId, const std::vector<std::string>& roomChannelIds) = 0;
};

}  // namespace quatrima
