// End-to-end encryption in the client: the keyring session of direct messages and the channel
// keys of rooms, the key messages of the server, and sealing queued messages for the outbox.
// The cryptography itself lives in app/services/e2e.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/client/core/client_module.h"
#include "app/services/client/core/module_ports.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_key_manager.h"
#include "app/services/e2e/e2e_room_key_store.h"
#include "toolkit/async/serial_chain.h"
#include "toolkit/async/timer.h"

namespace quatrima {

// The outcome of a channel-epoch creation or an encrypted edit: accepted, or the server's code.
using E2eRequestResult = RequestOutcome;

// A peer's identity key was replaced while this sign-in knew an older one.
struct PeerKeyChange {
  std::string previousKeyId;
  std::string currentKeyId;
  std::chrono::system_clock::time_point at;
};

class E2eModule final : public ClientModule, public ChatEncryption, public SignInPassword, public RoomChannelKeys {
 public:
  using Clock = std::chrono::steady_clock;

  explicit E2eModule(ClientContext& context);
  ~E2eModule() override;
  std::string_view name() const override { return "e2e"; }

  // Holds the sign-in password in memory only, from "login" or "register" until "authSuccess"
  // opens the keyring backup with it.
  void holdSignInPassword(std::string password);
  void hold(std::string password) override { holdSignInPassword(std::move(password)); }
  void forget() override { forgetSignInPassword(); }
  bool sessionStarted() const { return sessionStarted_; }
  // The own key is known to the server: direct messages to peers with keys are encrypted.
  bool ready() const { return ready_; }
  const e2e::E2eKeyManager& keyManager() const { return *keyManager_; }
  const e2e::E2eRoomKeyStore& roomKeys() const { return roomKeys_; }
  // Peers whose identity key changed during this sign-in (for the direct chat's warning).
  const std::map<std::string, PeerKeyChange>& peerKeyChanges() const { return peerKeyChanges_; }
  // The accepted friends' keys, asked once per key set-up (or, forced, once per 20 s per peer).
  void requestFriendKeys(const std::vector<std::string>& userIds, bool force = false);
  // Forgets the keys of the room's channels (left, kicked, banned or closed room).
  void dropChannels(const std::vector<std::string>& channelIds) override;
  // Asks for a channel's keys without waiting (opening a room, fetching its messages).
  void requestChannelKeys(const std::string& channelId, bool force);

  // RoomChannelKeys: what a joined room asks of the key store.
  bool hasLoaded(const std::string& channelId) const override { return roomKeys_.hasLoaded(channelId); }
  void requestChannelKeys(const std::string& channelId) override { requestChannelKeys(channelId, false); }
  void clearPendingRoomEnvelopes() override { pendingRoomEnvelopes_.clear(); }

  // ChatEncryption.
  qtk::Future<std::optional<nlohmann::json>> prepareOutgoing(const nlohmann::json& payload, bool refresh) override;
  std::uint64_t generation() const override { return generation_; }
  qtk::Future<FriendMessage> openDirectMessage(FriendMessage message, std::string peerUserId) override;
  qtk::Future<std::vector<FriendMessage>> openDirectHistory(std::vector<FriendMessage> messages,
                                                            std::string peerUserId) override;
  qtk::Future<ChatMessage> openRoomMessage(ChatMessage message) override;
  qtk::Future<std::vector<ChatMessage>> openRoomHistory(std::vector<ChatMessage> messages) override;
  void whenKeysArrive(std::function<void(const std::optional<std::string>&)> wake) override {
    wakeOutbox_ = std::move(wake);
  }
  qtk::Future<RequestOutcome> editRoomMessage(std::string messageId, std::string text) override;
  void roomEditEchoed(const std::string& messageId) override;
  void friendListChanged() override { requestFriendKeys(acceptedFriendIds()); }

 private:
  friend class QuatrimaClientTestAccess;

  void registerHandlers(MessageDispatcher& dispatcher, EnvelopeRules& envelope) override;
  void onWelcome(const WelcomeMessage& welcome) override;
  void onSignedIn(const SignedIn& signedIn) override;
  void onServerError(const ServerErrorMessage& error, ServerErrorOutcome& outcome) override;
  void onSessionEnded(SessionEndReason reason) override;
  void endWaitsForDispose() override;
  void dispose() override;

  // What opening a message gave: it was no envelope, its text, a placeholder while the key is
  // not held yet, or the failure text.
  enum class OpenedAs { plain, text, waitingForKey, unreadable };
  template <class Message>
  struct Opened {
    Message message;
    OpenedAs as;
  };
  // Shown in place of a message this device cannot decrypt, direct or room.
  static constexpr const char* kUnreadableText = "🔒 Bu mesaj bu cihazda çözülemedi.";

  // Every end-to-end request waits this long for its answer.
  static constexpr auto kRequestLimit = std::chrono::seconds(10);
  // Channel ids as keys, shares and envelopes name them: trimmed and lower-cased.
  static std::string channelKeyOf(std::string_view channelId);

  // The held password, moved out; the held copy is wiped.
  std::optional<std::string> takeSignInPassword();
  // Wipes and drops the held password.
  void forgetSignInPassword();

  // ---- Direct messages and the keyring (e2e_direct.cpp) ----
  // Starts the key set-up of the signed-in user (not awaited).
  qtk::Future<void> setUp(std::string userId, std::optional<std::string> password);
  qtk::Future<std::optional<nlohmann::json>> fetchOwnKeys();
  qtk::Future<std::optional<std::string>> fetchBackup();
  void publish(const e2e::E2eKey& key, const std::optional<std::string>& backup);
  void handleKeys(const nlohmann::json& keys);
  void handleKeyChanged(const nlohmann::json& frame);
  void handleBackup(const nlohmann::json& backup);
  void handlePublished(const nlohmann::json& keyId);
  std::vector<std::string> acceptedFriendIds() const;
  nlohmann::json prepareDirect(const nlohmann::json& payload);
  // Seals like prepareDirect, but first waits (bounded) for the peer's keys when none are known
  // and the last answer about that peer is not fresh, so a stale copy never sends plain text.
  qtk::Future<std::optional<nlohmann::json>> prepareDirectWithFreshKeys(nlohmann::json payload);
  // Sends one "getE2eKeys"; its answer is counted, since answers come in request order.
  bool sendKeyRequest(const nlohmann::json& userIds);
  // Waits until the request that last asked for `peer`'s keys was answered (or none is open).
  qtk::Future<void> peerKeysAnswered(const std::string& peer);
  // Ends every wait for a key answer (a new connection, a reset, the dispose).
  void releaseKeyAnswerWaits();
  Opened<FriendMessage> decryptDirect(const FriendMessage& message, const std::string& peerUserId);
  // What opening an envelope of a direct message needs, copied so a worker can do it.
  struct SealedDirect {
    e2e::E2eEnvelope envelope;
    crypto::SecretBytes key;
    std::string recipientUserId;
    std::string senderUserId;
  };
  // A direct message opened on the loop (plain text, or a failure found before decrypting),
  // or the envelope still to be opened.
  struct DirectOpening {
    std::optional<Opened<FriendMessage>> done;
    std::optional<SealedDirect> sealed;
  };
  DirectOpening prepareDirectOpening(const FriendMessage& message, const std::string& peerUserId);
  static std::optional<std::string> openSealedDirect(const SealedDirect& sealed);
  // The message with its text, or with the failure text (its envelope kept for keys that
  // arrive later, unless the generation changed since `generation`).
  Opened<FriendMessage> finishDirectOpening(const FriendMessage& message, std::optional<std::string> plain,
                                            std::uint64_t generation);
  void redecryptDirectPending();
  // Forgets the session's keys and pending work.
  void reset();
  void diag(std::string text, std::string level = "warning") const;
  bool signedInAs(const std::string& userId) const;
  std::string ownUserId() const;

  // ---- Room keys (e2e_room_keys.cpp) ----
  qtk::Future<void> enqueueRoom(std::function<qtk::Future<void>()> job);
  // True once a key answer for the channel was applied; false on time-out, access error or reset.
  qtk::Future<bool> fetchChannelKeys(std::string channelId);
  void completeKeyFetchBatch(const std::string& channel, bool answered);
  void requestMissingKeys(const std::string& channelId);
  bool hasMissingPendingEpoch(const std::string& channel) const;
  qtk::Future<E2eRequestResult> createEpoch(std::string channel);
  void handleChannelKeys(const nlohmann::json& frame);
  void handleEpochCreated(const nlohmann::json& frame);
  void handleKeysChanged(const nlohmann::json& frame);
  // Another member's "channelKeyRequest", checked and decoded.
  struct ChannelKeyRequest {
    std::string requester;
    std::string keyId;
    crypto::Bytes publicKey;
    nlohmann::json epochs;
  };
  void handleKeyRequest(const nlohmann::json& frame);
  bool listsMember(const std::string& channel, const std::string& userId) const;
  // Whether the request's key is the key its requester has published, as the channel's member
  // list or the key manager knows it, and the requester is a member of the channel.
  bool isPublishedKeyOfMember(const std::string& channel, const ChannelKeyRequest& request) const;
  // Signed in and ready, with an own key, and the requester is someone else.
  bool canShareKeysWith(const std::string& requester) const;
  // Wraps the held keys of the requested epochs for the requester and sends them.
  void answerKeyRequest(const std::string& channel, const ChannelKeyRequest& request);
  void refuseKeyRequest(const std::string& channel, const std::string& requester);
  std::size_t parkedKeyRequestCount() const;
  // Asks for the channel's member keys again, as soon as the fetch throttle allows.
  void refreshChannelMembers(const std::string& channel);
  // After a key answer for the channel: the parked requests are answered or refused.
  void answerParkedKeyRequests(const std::string& channel);
  void onOwnKeyReady();
  // Ends every wait for channel keys, an epoch or an edit (a new connection, the dispose).
  void completePendingWaiters();
  // Releases the waits an error code concerns.
  void handleServerError(const std::string& code);
  void resetRooms();

  // ---- Room messages (e2e_room_messages.cpp) ----
  qtk::Future<std::optional<std::string>> encryptForChannel(std::string channelId, std::string content, bool allowExempt,
                                                            bool refresh);
  qtk::Future<std::optional<nlohmann::json>> prepareRoom(nlohmann::json payload, bool refresh);
  // Sends one "editMessage" with `content` and waits at most 10 s for its echo or error code.
  qtk::Future<RequestOutcome> sendEdit(std::string messageId, std::string content);
  Opened<ChatMessage> decryptRoom(const ChatMessage& message);
  void redecryptRoomPending(const std::string& channelId);
  void setStatusOnce(const std::string& text);
  bool channelUsesEncryption(const std::string& channel) const;

  ClientContext& context_;
  std::optional<std::string> signInPassword_;
  // End-to-end set-up was started for this session.
  bool sessionStarted_ = false;
  bool ready_ = false;
  std::uint64_t generation_ = 0;
  std::unique_ptr<e2e::E2eKeyManager> keyManager_;
  std::optional<qtk::Completer<std::optional<std::string>>> backupWaiter_;
  std::optional<qtk::Completer<std::optional<nlohmann::json>>> ownKeysWaiter_;
  std::map<std::string, std::string> pendingDirectEnvelopes_;
  std::set<std::string> requestedPeerKeyIds_;
  std::map<std::string, Clock::time_point> peerKeyRequestTimes_;
  std::map<std::string, PeerKeyChange> peerKeyChanges_;
  // "getE2eKeys" sent and "e2eKeys" received on this connection, and per peer the count its
  // latest request will be answered at; the waits of first messages complete by these.
  std::uint64_t keyRequestsSent_ = 0;
  std::uint64_t keyAnswersSeen_ = 0;
  std::map<std::string, std::uint64_t> peerKeyAnswerDue_;
  std::vector<std::pair<std::uint64_t, qtk::Completer<void>>> keyAnswerWaits_;
  qtk::SerialChain directChain_;

  e2e::E2eRoomKeyStore roomKeys_;
  std::map<std::string, std::string> pendingRoomEnvelopes_;
  std::map<std::string, nlohmann::json> channelShares_;
  std::map<std::string, Clock::time_point> channelKeyFetchTimes_;
  std::map<std::string, Clock::time_point> channelKeyRequestTimes_;
  // Per channel the outstanding fetches, oldest group first; one answer completes one group.
  std::map<std::string, std::deque<std::vector<qtk::Completer<bool>>>> channelKeyFetches_;
  std::map<std::string, qtk::Completer<E2eRequestResult>> epochWaiters_;
  std::map<std::string, qtk::Completer<E2eRequestResult>> editWaiters_;
  // Per channel and requester, the latest request of someone the member list did not name yet.
  std::map<std::string, std::map<std::string, ChannelKeyRequest>> parkedKeyRequests_;
  std::map<std::string, qtk::Timer> memberRefreshTimers_;
  qtk::SerialChain roomChain_;
  std::function<void(const std::optional<std::string>&)> wakeOutbox_;
};

}  // namespace quatrima
