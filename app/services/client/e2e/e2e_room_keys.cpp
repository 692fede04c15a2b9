// Room key distribution: fetching a channel's keys, creating and sharing epochs, answering
// other members' key requests, and the reset and drop of the channel key state.
#include <algorithm>
#include <set>

#include "app/models/json_read.h"
#include "app/services/client/e2e/e2e_module.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/epoch_share_builder.h"

namespace quatrima {
namespace {

// Keeps a channel's key state in step with the server and hands keys on to other members. Work
// that applies key state or answers key requests runs as jobs on one chain, so a key answer, a
// member's request and a message waiting to be opened are handled one after another. Callers that
// need a result register a waiter, send a frame and wait. The matching answer, a server error, a
// reset or a time limit then ends the wait. Nearly every step after a wait checks first that the
// client is still alive and, where state is written, that the generation has not moved on.
constexpr auto kFetchThrottle = std::chrono::seconds(2);
constexpr auto kMissingKeyThrottle = std::chrono::seconds(20);
// Caps one answer to a key request; epochs past the 500th wrapped share are left out of that
// frame.
constexpr std::size_t kMaxSharesPerAnswer = 500;
// Requests from requesters not yet known as members, kept for one refresh of the member list.
constexpr std::size_t kMaxParkedKeyRequests = 64;

// Gives no epoch for anything but a JSON number, so a missing field, null or the string "7" all
// come back empty and callers treat the frame as having none.
std::optional<int64_t> epochOf(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return json_read::truncatedWhole(value);
}

// Which waiters one error code releases: key fetches, epoch creations, encrypted edits.
struct ErrorReach {
  const char* code;
  bool fetches;
  bool epochs;
  bool edits;
};
// The first two columns release waiters of every channel at once, since the error is matched by
// its code alone. For example, channel_epoch_conflict ends epoch creations and edits but leaves
// key fetches waiting. A code that is not listed releases nobody, and those waiters run into their
// time limit.
constexpr ErrorReach kErrorReach[] = {
    {"channel_access_denied", true, true, false},  {"hidden_channel_forbidden", true, true, false},
    {"rate_limited", true, true, false},           {"channel_epoch_conflict", false, true, true},
    {"invalid_channel_share", false, true, false}, {"invalid_e2e_key", false, true, false},
    {"channel_epoch_stale", false, false, true},   {"channel_rotate_required", false, false, true},
    {"e2e_required", false, false, true},          {"invalid_message", false, false, true},
    {"message_window_expired", false, false, true}, {"request_failed", false, false, true},
};

}  // namespace

// Runs a job after all earlier room jobs have ended. The generation is taken when the job is
// queued, not when it runs, so a job queued before a change of generation is dropped without
// running. The returned future completes in that case too, so a caller can't tell from it whether
// the job ran.
qtk::Future<void> E2eModule::enqueueRoom(std::function<qtk::Future<void>()> job) {
  const ClientLifeToken life = context_.life();
  const std::uint64_t generation = generation_;
  return roomChain_.enqueue([this, life, generation, job = std::move(job)]() -> qtk::Future<void> {
    // Always a loop turn later, so that a reset in the same turn still drops the job.
    const qtk::Future<void> turn = qtk::Future<void>::ready();
    co_await turn;
    if (life->disposed || generation_ != generation) co_return;
    try {
      auto running = job();
      co_await running;
    } catch (const std::exception&) {
      // A malformed answer ends its own job only; the chain goes on.
    }
  });
}

// Asks the server for a channel's keys and waits until the answer has been applied to the key
// store. Returns false when offline, without a user, on a failed send, on a server error and on
// timeout. Unlike requestChannelKeys it ignores the throttle, but it records its time, so
// throttled requests count it.
qtk::Future<bool> E2eModule::fetchChannelKeys(std::string channelId) {
  const std::string channel = channelKeyOf(channelId);
  if (channel.empty() || !context_.state().connected() || ownUserId().empty()) co_return false;
  const qtk::Completer<bool> waiter;
  auto& groups = channelKeyFetches_[channel];
  // Each fetch adds its own group at the back, and completeKeyFetchBatch takes groups from the
  // front, so answers are matched to fetches by order. The waiter goes in before the send so that
  // an answer can't arrive and find nobody.
  groups.push_back({waiter});
  channelKeyFetchTimes_[channel] = context_.scheduler().now();
  // Finds this call's waiter by its shared state, since several fetches may wait on the same
  // channel. Emptied groups must go as well, or the next answer would be spent on a group with
  // nobody in it.
  const auto forget = [this, channel, &waiter] {
    const auto found = channelKeyFetches_.find(channel);
    if (found == channelKeyFetches_.end()) return;
    for (auto& group : found->second) {
      std::erase_if(group, [&](const qtk::Completer<bool>& item) {
        return qtk::detail::FutureAccess::state(item) == qtk::detail::FutureAccess::state(waiter);
      });
    }
    std::erase_if(found->second, [](const auto& group) { return group.empty(); });
    if (found->second.empty()) channelKeyFetches_.erase(found);
  };
  if (!context_.send({{"type", "getChannelKeys"}, {"channelId", channel}})) {
    forget();
    co_return false;
  }
  const ClientLifeToken life = context_.life();
  auto answer = qtk::withTimeout(waiter.future(), kRequestLimit);
  try {
    const bool answered = co_await answer;
    co_return answered && !life->disposed;
  } catch (const qtk::TimeoutError&) {
    // The group leaves the queue on timeout so that a late answer goes to the next fetch. The
    // removal touches members of this object, hence the check that the client still lives.
    if (!life->disposed) forget();
    co_return false;
  }
}

void E2eModule::completeKeyFetchBatch(const std::string& channel, bool answered) {
  const auto found = channelKeyFetches_.find(channel);
  if (found == channelKeyFetches_.end() || found->second.empty()) return;
  // The group is taken out of the map before any waiter is completed, so a waiter that starts
  // another fetch can't disturb the list being walked.
  const std::vector<qtk::Completer<bool>> group = std::move(found->second.front());
  found->second.pop_front();
  if (found->second.empty()) channelKeyFetches_.erase(found);
  for (const auto& waiter : group) waiter.complete(answered);
}

// Sends a fetch that nobody waits for; the result shows up through handleChannelKeys. Without
// force, a fetch sent less than two seconds after the last one for that channel is dropped, not
// delayed: after one at 10.0 s, a call at 11.5 s does nothing and a call at 12.0 s sends.
void E2eModule::requestChannelKeys(const std::string& channelId, bool force) {
  const std::string channel = channelKeyOf(channelId);
  if (channel.empty() || !context_.state().connected() || ownUserId().empty() || !sessionStarted_) return;
  const auto now = context_.scheduler().now();
  if (const auto last = channelKeyFetchTimes_.find(channel);
      !force && last != channelKeyFetchTimes_.end() && now - last->second < kFetchThrottle) {
    return;
  }
  channelKeyFetchTimes_[channel] = now;
  context_.send({{"type", "getChannelKeys"}, {"channelId", channel}});
}

// Asks for keys this client lacks, which is a different frame from the fetch above:
// requestChannelKeys sends "getChannelKeys", while this sends "requestChannelKeys". It needs a
// current own key, and goes out at most once in twenty seconds per channel. The two throttles keep
// separate times.
void E2eModule::requestMissingKeys(const std::string& channelId) {
  const std::string channel = channelKeyOf(channelId);
  if (channel.empty() || !context_.state().connected() || ownUserId().empty() || !ready_ || !keyManager_->current()) {
    return;
  }
  const auto now = context_.scheduler().now();
  if (const auto last = channelKeyRequestTimes_.find(channel);
      last != channelKeyRequestTimes_.end() && now - last->second < kMissingKeyThrottle) {
    return;
  }
  channelKeyRequestTimes_[channel] = now;
  context_.send({{"type", "requestChannelKeys"}, {"channelId", channel}});
}

// Parses every waiting envelope again to learn its channel and epoch, because the map holds them
// by message id alone. This finds gaps in older epochs, which a look at the current epoch would
// miss.
bool E2eModule::hasMissingPendingEpoch(const std::string& channel) const {
  for (const auto& [id, text] : pendingRoomEnvelopes_) {
    const std::optional<e2e::E2eRoomEnvelope> envelope = e2e::parseRoomEnvelope(text);
    if (envelope && envelope->channelId == channel && !roomKeys_.hasKey(channel, envelope->epoch)) return true;
  }
  return false;
}

// Generates a key for the next epoch, wraps it for the listed members on worker threads and offers
// it to the server. The result is ok only once the server confirms this very channel and epoch. An
// empty result without a code means that nothing was confirmed, whether through a failed
// precondition, a failed send or a timeout.
qtk::Future<E2eRequestResult> E2eModule::createEpoch(std::string channelId) {
  const ClientLifeToken life = context_.life();
  const std::uint64_t generation = generation_;
  const std::string own = ownUserId();
  const std::optional<e2e::E2eKey> ownKey = keyManager_->current();
  if (own.empty() || !ownKey || !ready_) co_return E2eRequestResult{};
  const std::string channel = channelKeyOf(channelId);
  const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
  // A channel at epoch 4 gets 5; one with no state or no epoch yet gets 1. Two clients starting
  // from the same state therefore offer the same number.
  const int64_t epoch = (state && state->currentEpoch ? *state->currentEpoch : 0) + 1;
  const crypto::SecretBytes key = e2e::generateChannelKey();
  // The members are copied here because the state pointer must not be used after the wait below,
  // during which the store may be replaced.
  std::vector<e2e::ChannelKeyMember> members = state ? state->members : std::vector<e2e::ChannelKeyMember>{};
  auto building = e2e::buildEpochShareListOnWorkers(channel, key, epoch, std::move(members), *ownKey, own);
  std::vector<std::string> shares = co_await building;
  // The user, the connection or the client itself may have gone while the workers ran, and the
  // shares were built for the user who started.
  if (life->disposed || !context_.state().connected() || ownUserId() != own) co_return E2eRequestResult{};

  const std::string waiterKey = channel + "|" + std::to_string(epoch);
  // A second creation of the same epoch takes over the entry, so the earlier caller is released
  // with an empty result and not left to time out.
  if (const auto old = epochWaiters_.find(waiterKey); old != epochWaiters_.end()) old->second.complete(E2eRequestResult{});
  const qtk::Completer<E2eRequestResult> waiter;
  epochWaiters_.insert_or_assign(waiterKey, waiter);
  // The workers wrote the shares' text: building and writing a tree of hundreds of shares here
  // would hold the loop for about a millisecond.
  nlohmann::ordered_json frame;
  frame["type"] = "createChannelEpoch";
  frame["channelId"] = channel;
  frame["epoch"] = epoch;
  frame["sharerKeyId"] = ownKey->id;
  if (!context_.sendOrdered(frame, WrittenJsonList{"shares", std::move(shares)})) {
    epochWaiters_.erase(waiterKey);
    co_return E2eRequestResult{};
  }
  auto answer = qtk::withTimeout(waiter.future(), kRequestLimit);
  E2eRequestResult result;
  try {
    result = co_await answer;
  } catch (const qtk::TimeoutError&) {
    if (!life->disposed) epochWaiters_.erase(waiterKey);
    co_return E2eRequestResult{};
  }
  // The key is stored only after the server has accepted the epoch. Storing it earlier would leave
  // a key for an epoch that another member may have won with a different key. The generation check
  // keeps it out of a store that was reset during the wait.
  if (result.ok && !life->disposed && generation_ == generation) roomKeys_.markEpochCreated(channel, epoch, key.view());
  co_return result;
}

void E2eModule::handleEpochCreated(const nlohmann::json& frame) {
  const std::string channel = channelKeyOf(json_read::readText(frame, {"channelId"}));
  const std::optional<int64_t> epoch = epochOf(frame.value("epoch", nlohmann::json()));
  if (channel.empty() || !epoch) return;
  // Channel and epoch together find the waiter, as in "abc|5", so a confirmation of another epoch
  // leaves it waiting. The entry is erased before completion, which makes a repeated confirmation
  // harmless.
  const auto found = epochWaiters_.find(channel + "|" + std::to_string(*epoch));
  if (found == epochWaiters_.end()) return;
  const qtk::Completer<E2eRequestResult> waiter = found->second;
  epochWaiters_.erase(found);
  waiter.complete(E2eRequestResult{std::nullopt, true});
}

void E2eModule::handleKeysChanged(const nlohmann::json& frame) {
  const std::string channel = channelKeyOf(json_read::readText(frame, {"channelId"}));
  // Forced past the throttle, because a fetch answered a moment ago may not contain the change
  // announced here.
  if (!channel.empty()) requestChannelKeys(channel, true);
}

// Reads the frame at once but applies it as a room job, so it takes its place among the messages
// being opened and the requests being answered. Lists that are missing become empty through
// asList.
void E2eModule::handleChannelKeys(const nlohmann::json& frame) {
  const std::string channel = channelKeyOf(json_read::readText(frame, {"channelId"}));
  if (channel.empty()) return;
  const std::optional<int64_t> currentEpoch = epochOf(frame.value("currentEpoch", nlohmann::json()));
  const bool rotate = json_read::readTrueOnly(frame, {"rotateRequired"});
  const nlohmann::json shares = json_read::asList(frame.value("shares", nlohmann::json()));
  const nlohmann::json members = json_read::asList(frame.value("members", nlohmann::json()));
  const ClientLifeToken life = context_.life();
  enqueueRoom([this, life, channel, currentEpoch, rotate, shares, members]() -> qtk::Future<void> {
    const std::uint64_t generation = generation_;
    // The shares are kept as received so that onOwnKeyReady can try them again when this client's
    // own key becomes usable later.
    channelShares_[channel] = shares;
    const bool changed = roomKeys_.applyChannelKeysResponse(channel, currentEpoch, *keyManager_, members, shares, rotate);
    if (life->disposed || generation_ != generation) co_return;
    // The order matters from here on. Waiters are released after the store has been updated, since
    // encryptForChannel reads it as soon as it resumes, and parked requests are judged against the
    // member list just applied.
    completeKeyFetchBatch(channel, true);
    answerParkedKeyRequests(channel);
    if (changed) redecryptRoomPending(channel);
    // Either gap is enough. With the key for the current epoch 5 in hand but a message waiting
    // under epoch 3, the key for 3 is still asked for.
    if ((currentEpoch && !roomKeys_.hasKey(channel, *currentEpoch)) || hasMissingPendingEpoch(channel)) {
      requestMissingKeys(channel);
    }
    if (changed && wakeOutbox_) wakeOutbox_(channel);
  });
}

bool E2eModule::listsMember(const std::string& channel, const std::string& userId) const {
  const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
  if (state == nullptr) return false;
  return std::any_of(state->members.begin(), state->members.end(),
                     [&userId](const e2e::ChannelKeyMember& entry) { return entry.userId == userId; });
}

// Says whether the key in a request really belongs to a listed member. Membership comes first and
// is required in both cases. After that the key must match an entry of the member list in id and
// bytes, or the bytes the key manager holds for that user and key id. The state pointer can't be
// null in the loop, since listsMember has already found the member in it.
bool E2eModule::isPublishedKeyOfMember(const std::string& channel, const ChannelKeyRequest& request) const {
  if (!listsMember(channel, request.requester)) return false;
  for (const e2e::ChannelKeyMember& entry : roomKeys_.stateFor(channel)->members) {
    if (entry.userId == request.requester && entry.keyId == request.keyId && entry.publicKey == request.publicKey) {
      return true;
    }
  }
  const std::optional<crypto::Bytes> known = keyManager_->peerPublicKey(request.requester, request.keyId);
  return known && *known == request.publicKey;
}

// Handles another member's wish for channel keys in one of three ways: answer, park until the
// member list is refreshed, or refuse with a log record. Frames with an empty field or no epochs
// are dropped silently.
void E2eModule::handleKeyRequest(const nlohmann::json& frame) {
  const std::string channel = channelKeyOf(json_read::readText(frame, {"channelId"}));
  const std::string requester = json_read::readText(frame, {"userId"});
  const std::string requesterKeyId = json_read::readText(frame, {"recipientKeyId"});
  const std::string requesterKeyText = json_read::readText(frame, {"publicKey"});
  const nlohmann::json epochs = frame.value("epochs", nlohmann::json());
  if (channel.empty() || requester.empty() || requesterKeyId.empty() || requesterKeyText.empty() ||
      !epochs.is_array() || epochs.empty()) {
    return;
  }
  const ClientLifeToken life = context_.life();
  enqueueRoom([this, life, channel, requester, requesterKeyId, requesterKeyText, epochs]() -> qtk::Future<void> {
    // Checked inside the job because the connection and the own key may have changed while it was
    // queued.
    if (life->disposed || !canShareKeysWith(requester)) co_return;
    const std::optional<crypto::Bytes> publicKey = e2e::b64uDecode(requesterKeyText);
    if (!publicKey) co_return;
    // The key id must be the one computed from the key bytes. Later steps rely on id and bytes
    // belonging together, so a mismatch ends the request before it can be parked.
    if (publicKey->size() != crypto::kX25519KeySize || e2e::e2eKeyId(*publicKey) != requesterKeyId) {
      diag("Tutarsız kanal anahtarı isteği reddedildi.");
      co_return;
    }
    ChannelKeyRequest request{requester, requesterKeyId, *publicKey, epochs};
    // The server relays requests from anyone: keys go only to a member of the channel, and only
    // under the key that member is known to have published, never one first seen here.
    if (isPublishedKeyOfMember(channel, request)) {
      // A listed member asking under an unknown key is not parked and goes straight to refusal.
      // The limit counts parked requests over all channels, so with 64 waiting the next unknown
      // requester is refused too. A new request from the same user in the same channel replaces
      // the parked one.
      answerKeyRequest(channel, request);
    } else if (!listsMember(channel, requester) && parkedKeyRequestCount() < kMaxParkedKeyRequests) {
      // Someone who joined after this client's last look at the members: the next member list
      // tells whether the request is answered.
      parkedKeyRequests_[channel].insert_or_assign(requester, std::move(request));
      refreshChannelMembers(channel);
    } else {
      refuseKeyRequest(channel, requester);
    }
  });
}

bool E2eModule::canShareKeysWith(const std::string& requester) const {
  const std::string own = ownUserId();
  return context_.state().connected() && !own.empty() && keyManager_->current() && ready_ && requester != own;
}

// Wraps each requested epoch key that this client holds for the requester's key and sends them in
// one frame. The sharing conditions are tested again because a parked request may be answered much
// later. If epochs is [3, 3, 0, "4", 5] and only the key for 3 is held, the answer carries one
// share.
void E2eModule::answerKeyRequest(const std::string& channel, const ChannelKeyRequest& request) {
  if (!canShareKeysWith(request.requester)) return;
  const std::string own = ownUserId();
  const e2e::E2eKey ownKey = *keyManager_->current();
  nlohmann::ordered_json shares = nlohmann::ordered_json::array();
  std::set<int64_t> seen;
  for (const nlohmann::json& item : request.epochs) {
    const std::optional<int64_t> epoch = epochOf(item);
    if (!epoch || *epoch < 1 || !seen.insert(*epoch).second) continue;
    const crypto::SecretBytes* key = roomKeys_.keyFor(channel, *epoch);
    if (key == nullptr) continue;
    // A failure to wrap costs that epoch alone; the others are still sent.
    try {
      nlohmann::ordered_json share;
      share["epoch"] = *epoch;
      share["wrapped"] = e2e::wrapChannelKey(channel, key->view(), *epoch, request.keyId, request.publicKey,
                                             request.requester, ownKey, own);
      shares.push_back(std::move(share));
    } catch (const std::exception&) {
      continue;
    }
    if (shares.size() >= kMaxSharesPerAnswer) break;
  }
  // With nothing to share no frame goes out, and the requester hears nothing from this client.
  if (shares.empty()) return;
  nlohmann::ordered_json answer;
  answer["type"] = "shareChannelKeys";
  answer["channelId"] = channel;
  answer["userId"] = request.requester;
  answer["sharerKeyId"] = ownKey.id;
  answer["recipientKeyId"] = request.keyId;
  answer["shares"] = std::move(shares);
  context_.sendOrdered(answer);
}

void E2eModule::refuseKeyRequest(const std::string& channel, const std::string& requester) {
  context_.record("e2e", "Kanal anahtarı isteği tanınmayan bir anahtar için geldi; yanıtlanmadı.", "warning",
                  {{"userId", requester}, {"channelId", channel}});
}

std::size_t E2eModule::parkedKeyRequestCount() const {
  std::size_t count = 0;
  for (const auto& [channel, requests] : parkedKeyRequests_) count += requests.size();
  return count;
}

// Gets a fresh member list for parked requests without breaking the fetch throttle: at once if it
// allows, otherwise by a timer. Each channel has one timer, so several requests parked within the
// same two seconds share one refresh.
void E2eModule::refreshChannelMembers(const std::string& channel) {
  const auto now = context_.scheduler().now();
  const auto last = channelKeyFetchTimes_.find(channel);
  if (last == channelKeyFetchTimes_.end() || now - last->second >= kFetchThrottle) {
    requestChannelKeys(channel, false);
    return;
  }
  // A fetch went out moments ago; the refresh follows when the throttle allows one again,
  // unless an answer arrived meanwhile and settled the parked requests.
  qtk::Timer& timer = memberRefreshTimers_[channel];
  if (timer.isActive()) return;
  // Rounded up so that the timer can't fire early, as requestChannelKeys would then drop the
  // fetch. With the last fetch at 10.0 s and the time now 11.2 s, it waits 0.8 s.
  timer = qtk::Timer::oneShot(std::chrono::ceil<qtk::Duration>(last->second + kFetchThrottle - now), [this, channel] {
    if (parkedKeyRequests_.contains(channel)) requestChannelKeys(channel, false);
  });
}

// Each parked request gets the one refresh: answered when the fresh list names the requester
// under that key, refused otherwise.
void E2eModule::answerParkedKeyRequests(const std::string& channel) {
  const auto parked = parkedKeyRequests_.find(channel);
  if (parked == parkedKeyRequests_.end()) return;
  // Taken out of the map first, so each request is settled once and a refused one is not tried
  // again with the next list.
  const std::map<std::string, ChannelKeyRequest> requests = std::move(parked->second);
  parkedKeyRequests_.erase(parked);
  for (const auto& [requester, request] : requests) {
    if (isPublishedKeyOfMember(channel, request)) {
      answerKeyRequest(channel, request);
    } else {
      refuseKeyRequest(channel, requester);
    }
  }
}

// Goes back over the shares received so far, as they could not be unwrapped without this client's
// own key. Messages that become readable are opened, and keys still lacking are asked for from the
// members.
void E2eModule::onOwnKeyReady() {
  const ClientLifeToken life = context_.life();
  enqueueRoom([this, life]() -> qtk::Future<void> {
    const std::uint64_t generation = generation_;
    if (life->disposed || ownUserId().empty()) co_return;
    // A copy, so the loop doesn't depend on the map staying unchanged while messages are opened
    // and requests go out.
    const std::map<std::string, nlohmann::json> stored = channelShares_;
    for (const auto& [channel, shares] : stored) {
      const bool added = roomKeys_.unwrapShares(channel, *keyManager_, shares);
      if (life->disposed || generation_ != generation) co_return;
      if (added) redecryptRoomPending(channel);
      const e2e::ChannelKeyState* state = roomKeys_.stateFor(channel);
      if ((state && state->currentEpoch && !roomKeys_.hasKey(channel, *state->currentEpoch)) ||
          hasMissingPendingEpoch(channel)) {
        requestMissingKeys(channel);
      }
    }
    const std::optional<std::string>& selected = context_.state().selectedChannelId();
    if (selected && !roomKeys_.hasLoaded(channelKeyOf(*selected))) requestChannelKeys(*selected);
    if (ready_ && wakeOutbox_) wakeOutbox_(std::nullopt);
  });
}

// Releases the waiters that an error code concerns. Epoch and edit waiters receive the code,
// because their callers decide by it whether to try again; fetch waiters get a plain false.
void E2eModule::handleServerError(const std::string& code) {
  for (const ErrorReach& reach : kErrorReach) {
    if (code != reach.code) continue;
    if (reach.fetches) {
      // Waiters are moved out before they are completed, so one that registers again at once lands
      // in the emptied map and is not failed by the same error. The clear is needed because a
      // moved-from map has no promised content.
      const auto fetches = std::move(channelKeyFetches_);
      channelKeyFetches_.clear();
      for (const auto& [channel, groups] : fetches) {
        for (const auto& group : groups) {
          for (const auto& waiter : group) waiter.complete(false);
        }
      }
    }
    const auto fail = [&code](std::map<std::string, qtk::Completer<E2eRequestResult>>& waiters) {
      const auto taken = std::move(waiters);
      waiters.clear();
      for (const auto& [key, waiter] : taken) waiter.complete(E2eRequestResult{code, false});
    };
    if (reach.epochs) fail(epochWaiters_);
    if (reach.edits) fail(editWaiters_);
  }
}

// Ends every wait without an error code, which callers take as a failure not worth repeating.
void E2eModule::completePendingWaiters() {
  const auto fetches = std::move(channelKeyFetches_);
  channelKeyFetches_.clear();
  for (const auto& [channel, groups] : fetches) {
    for (const auto& group : groups) {
      for (const auto& waiter : group) waiter.complete(false);
    }
  }
  for (auto* waiters : {&epochWaiters_, &editWaiters_}) {
    const auto taken = std::move(*waiters);
    waiters->clear();
    for (const auto& [key, waiter] : taken) waiter.complete(E2eRequestResult{});
  }
}

// Forgets the keys, shares, parked requests and throttle times of the given channels, so a channel
// that comes back starts with a fresh fetch. Waiters are left alone and end by their answer, an
// error or the time limit.
void E2eModule::dropChannels(const std::vector<std::string>& channelIds) {
  for (const std::string& id : channelIds) {
    const std::string channel = channelKeyOf(id);
    if (channel.empty()) continue;
    roomKeys_.dropChannel(channel);
    parkedKeyRequests_.erase(channel);
    memberRefreshTimers_.erase(channel);
    channelShares_.erase(channel);
    channelKeyRequestTimes_.erase(channel);
    channelKeyFetchTimes_.erase(channel);
  }
  // Waiting envelopes are held by message id without their channel, so they are cleared as a
  // whole.
  pendingRoomEnvelopes_.clear();
}

void E2eModule::resetRooms() {
  sessionStarted_ = false;
  roomKeys_ = e2e::E2eRoomKeyStore();
  parkedKeyRequests_.clear();
  memberRefreshTimers_.clear();
  pendingRoomEnvelopes_.clear();
  channelShares_.clear();
  channelKeyRequestTimes_.clear();
  channelKeyFetchTimes_.clear();
  // Done last, so that callers released here find the state already emptied.
  completePendingWaiters();
}

}  // namespace quatrima
