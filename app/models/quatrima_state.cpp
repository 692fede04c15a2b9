/*
 * Builds, changes, queries and prints the state snapshot, with much of the code expanded from the
 * field table. A change enters through create, copyWith or update and reaches apply, which first
 * stores the given fields and then runs the clear flags. copyWith works on a new copy, while
 * update and updateMessages go through writable, which copies only when the snapshot has another
 * holder. The permission getters build on one another: a managing role answers first, then the
 * user's own member entry. normalizeOverlayScale serves the overlay scale field.
 */
#include "app/models/quatrima_state.h"

#include <cmath>
#include <sstream>

#include "app/models/json_read.h"

namespace quatrima {

namespace {

// Each row adds one to the sum, so adding or removing a row means changing kFieldCount too.
#define QUATRIMA_STATE_COUNT(name, Kind, def, visibility) +1
static_assert(0 QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_COUNT) == QuatrimaState::kFieldCount,
              "the state table must hold every field exactly once");
#undef QUATRIMA_STATE_COUNT

constexpr double kMinOverlayScale = 0.7;
constexpr double kMaxOverlayScale = 1.5;
constexpr double kDefaultOverlayScale = 1.0;

// ---- debug dump -------------------------------------------------------------------------

enum Visibility { Shown, Secret };

// The replace handler swaps invalid UTF-8 for a replacement character; the strict default would
// throw out of the dump.
std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe(bool value) { return value ? "true" : "false"; }
std::string describe(double value) { return json_read::realText(value); }
std::string describe(std::int64_t value) { return std::to_string(value); }
std::string describe(const std::string& value) { return quoted(value); }
std::string describe(VoiceStatus value) { return quoted(std::string(voiceStatusText(value))); }
std::string describe(const QuatrimaUser& user) {
  return "QuatrimaUser(userId " + quoted(user.userId) + ", username " + quoted(user.username) + ")";
}
std::string describe(const RoomUser& member) {
  return "RoomUser(id " + quoted(member.id) + ", userId " + quoted(member.userId) + ", name " +
         quoted(member.name) + ")";
}
template <class T>
std::string describe(const ImmutableList<T>& list) {
  return "[" + std::to_string(list.size()) + " items]";
}
template <class K, class V>
std::string describe(const ImmutableMap<K, V>& map) {
  return "{" + std::to_string(map.size()) + " entries}";
}
template <class T>
std::string describe(const ImmutableSet<T>& set) {
  return "{" + std::to_string(set.size()) + " items}";
}
std::string describe(const ImmutableJson& json) {
  return "{" + std::to_string(json->size()) + " keys}";
}
template <class T>
std::string describe(const std::optional<T>& value) {
  return value ? describe(*value) : "none";
}

// Answers for plain values, maps and sets, which count as set whatever they hold; the optional and
// list overloads below are more specialised and win for those. A Secret row of a plain type would
// therefore be redacted even at its default.
template <class T>
bool holdsSomething(const T&) {
  return true;
}
template <class T>
bool holdsSomething(const std::optional<T>& value) {
  return value.has_value();
}
template <class T>
bool holdsSomething(const ImmutableList<T>& list) {
  return !list.empty();
}

template <class T>
std::string describeAs(const T& value, Visibility visibility) {
  // An empty Secret falls through to describe and prints as none or [0 items], which tells only
  // that it is unset.
  if (visibility == Secret && holdsSomething(value)) return "[REDACTED]";
  return describe(value);
}

}  // namespace

double normalizeOverlayScale(const nlohmann::json& value) {
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = json_read::parseReal(value.get_ref<const std::string&>());
  }
  // This test must come before the clamp, which would not reject a NaN and would turn infinity
  // into 1.5.
  if (!number || !std::isfinite(*number)) return kDefaultOverlayScale;
  // 3 becomes 1.5, 0.2 becomes 0.7, and 1.25 stays.
  return std::clamp(*number, kMinOverlayScale, kMaxOverlayScale);
}

QuatrimaState::QuatrimaState(const QuatrimaStateChanges& given) { apply(given, false); }

QuatrimaStatePtr QuatrimaState::create(const QuatrimaStateChanges& given) {
  return std::make_shared<QuatrimaState>(given);
}

const QuatrimaStatePtr& QuatrimaState::initial() {
  static const QuatrimaStatePtr snapshot = std::make_shared<QuatrimaState>();
  return snapshot;
}

const QuatrimaStatePtr& QuatrimaState::signedOut() {
  static const QuatrimaStatePtr snapshot =
      create({.connected = true, .status = std::string("Çıkış yapıldı.")});
  return snapshot;
}

QuatrimaStatePtr QuatrimaState::copyWith(const QuatrimaStateChanges& changes) const {
  // Even empty changes give a new object, so the result never counts as the same snapshot.
  auto next = std::make_shared<QuatrimaState>(*this);
  next->apply(changes, true);
  return next;
}

QuatrimaState& QuatrimaState::writable(QuatrimaStatePtr& current) {
  // A count of 1 means `current` is the only owner, so no other snapshot pointer sees the write.
  // `current` must not be null. References from getters and the currentRoomMember pointer do not
  // count as owners, so those taken earlier may change or dangle after the write.
  if (current.use_count() != 1) current = std::make_shared<QuatrimaState>(*current);
  // Every snapshot is made as a mutable object (make_shared in create, copyWith and here); the
  // const only keeps holders from changing it.
  return const_cast<QuatrimaState&>(*current);
}

void QuatrimaState::update(QuatrimaStatePtr& current, const QuatrimaStateChanges& changes) {
  writable(current).apply(changes, true);
}

void QuatrimaState::updateMessages(QuatrimaStatePtr& current, ChatMessageList messages) {
  // The list is moved in directly, skipping apply, so one message does not walk all the rows and
  // flags.
  writable(current).messages_ = std::move(messages);
}

void QuatrimaState::apply(const QuatrimaStateChanges& changes, bool normalize) {
#define QUATRIMA_STATE_APPLY(name, Kind, def, visibility) \
  if (normalize) {                                        \
    Kind::apply(name##_, changes.name);                   \
  } else {                                                \
    Kind::construct(name##_, changes.name);               \
  }
  // Given fields go in before the flags below, which is what lets a clear flag win.
  QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_APPLY)
#undef QUATRIMA_STATE_APPLY

  // Every value a clear flag sets is the field's default, so clearing means resetting.
  static const QuatrimaState defaults;
// The object reset from comes from the default constructor, which does not call apply, so building
// it here cannot recurse.
#define RESET(name) name##_ = defaults.name##_;
  // Clearing the user ends the running call as well, yet leaves the room, voice and calls still
  // ringing alone; those need their own flags.
  if (changes.clearUser || changes.clearActiveCall) {
    RESET(activeCallId) RESET(activeCallPeer) RESET(callConnected) RESET(callPeerMuted)
    RESET(callPeerSpeaking)
  }
  if (changes.clearUser) { RESET(user) }
  if (changes.clearIncomingCall) { RESET(incomingCallId) RESET(incomingCallFrom) }
  if (changes.clearOutgoingCall) { RESET(outgoingCallId) RESET(outgoingCallTarget) }
  if (changes.clearPendingInvite) { RESET(pendingInviteRoomId) }
  if (changes.clearSelectedFriend) { RESET(selectedFriendId) }
  if (changes.clearTwoFactorChallenge) {
    RESET(twoFactorChallengeId) RESET(twoFactorEmailAvailable) RESET(twoFactorEmailCodeSent)
    RESET(twoFactorEmailUnavailableReason) RESET(twoFactorMaskedEmail)
  }
  if (changes.clearTwoFactorSetup) {
    RESET(twoFactorSetupSecret) RESET(twoFactorSetupUri) RESET(twoFactorAccountEmailCodePurpose)
  }
  // Leaving the room leaves voice too, so clearRoom passes through this group before its own.
  // voiceStatus, muted and iceServers are in neither group and keep their values.
  if (changes.clearVoice || changes.clearRoom) {
    RESET(voiceChannelId) RESET(voiceJoinedAtMs) RESET(screenSharing) RESET(cameraEnabled)
    RESET(speakingClientIds) RESET(channelListening) RESET(soundStageClips)
    RESET(soundStagePlayerUserId) RESET(soundStagePlayerName)
  }
  if (changes.clearRoom) {
    RESET(currentRoomId) RESET(currentRoomName) RESET(roomRole) RESET(selectedChannelId)
    RESET(channels) RESET(users) RESET(messages) RESET(channelFileShares)
    RESET(youtubeSearchResults) RESET(mutedScreenAudioIds) RESET(youtubeSearchLoading)
    RESET(youtubeSearchQuery) RESET(homeVisible)
  }
#undef RESET
}

bool QuatrimaState::systemAdmin() const { return user_ && user_->systemRole == "admin"; }

const RoomUser* QuatrimaState::currentRoomMember() const {
  if (!user_) return nullptr;
  // Matches by userId, not by id, and the first entry wins if a user appears twice.
  for (const RoomUser& member : users_) {
    if (member.userId == user_->userId) return &member;
  }
  return nullptr;
}

bool QuatrimaState::canManageRoom() const {
  // roomRole_ is optional; an unset one equals neither text, so without a role only a system admin
  // passes.
  return roomRole_ == "owner" || roomRole_ == "admin" || systemAdmin();
}

bool QuatrimaState::isRoomOwner() const { return roomRole_ == "owner" || systemAdmin(); }

// Joining voice and sending messages are granted unless the member entry withdraws them; the
// management grants hold only when the member entry gives them.
bool QuatrimaState::canJoinVoice() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  // No entry means allowed, so with nobody signed in or an empty user list this returns true;
  // canManageMessages and the other management getters return false then, unless the role already
  // granted them.
  return !member || member->joinVoiceAllowed;
}

bool QuatrimaState::canSendMessages() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  return !member || member->sendMessagesAllowed;
}

bool QuatrimaState::canManageMessages() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  return member && member->manageMessagesAllowed;
}

bool QuatrimaState::canManageChannels() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  return member && member->manageChannelsAllowed;
}

bool QuatrimaState::canManageTimedMessages() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  return member && member->manageTimedMessagesAllowed;
}

bool QuatrimaState::canManagePermissions() const {
  if (canManageRoom()) return true;
  const RoomUser* member = currentRoomMember();
  return member && member->managePermissionsAllowed;
}

bool QuatrimaState::joiningVoice() const {
  return voiceStatus_ == VoiceStatus::preparingMicrophone || voiceStatus_ == VoiceStatus::joining;
}

std::string QuatrimaState::debugDump() const {
  std::ostringstream out;
// #name turns the row's field name into text, so a dump line follows any rename in the table.
#define QUATRIMA_STATE_DUMP(name, Kind, def, visibility) \
  out << #name ": " << describeAs(name##_, visibility) << '\n';
  QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_DUMP)
#undef QUATRIMA_STATE_DUMP
  return out.str();
}

}  // namespace quatrima
