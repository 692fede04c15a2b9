// The immutable snapshot of everything the user interface shows.
//
// The client holds exactly one current snapshot as a QuatrimaStatePtr and replaces it whole:
//
//   state_ = state_->copyWith({.status = "Bağlandı.", .homeVisible = false});
//   state_ = state_->copyWith({.clearRoom = true});
//
// (Designated initializers must follow the table order of quatrima_state_fields.h, with the
// clear flags last; a QuatrimaStateChanges can also be filled member by member.)
//
// Nothing in a snapshot is ever changed. Its collections are shared immutable values, so a
// copy costs pointer copies, an unchanged collection stays the very same object from snapshot
// to snapshot, and a screen can tell what changed by identity (`sameAs`). Two snapshots are the
// same only when they are the same object; there is no field-wise equality.
#pragma once

#include <memory>
#include <string>

#include "app/models/quatrima_state_fields.h"

namespace quatrima {

class QuatrimaState;
using QuatrimaStatePtr = std::shared_ptr<const QuatrimaState>;

// The named arguments of copyWith and of a fresh snapshot: one optional per field (left unset,
// a field keeps its value in copyWith and takes its default in a fresh snapshot), then the ten
// clear flags. A clear flag wins over a value given for a field it covers.
struct QuatrimaStateChanges {
#define QUATRIMA_STATE_CHANGE_MEMBER(name, Kind, def, visibility) Kind::Change name;
  QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_CHANGE_MEMBER)
#undef QUATRIMA_STATE_CHANGE_MEMBER

  bool clearUser = false;             // user, and everything clearActiveCall resets
  bool clearActiveCall = false;       // the running friend call and its flags
  bool clearIncomingCall = false;     // incomingCallId, incomingCallFrom
  bool clearOutgoingCall = false;     // outgoingCallId, outgoingCallTarget
  bool clearPendingInvite = false;    // pendingInviteRoomId
  bool clearSelectedFriend = false;   // selectedFriendId
  bool clearTwoFactorChallenge = false;
  bool clearTwoFactorSetup = false;
  bool clearVoice = false;  // voice channel, screen/camera flags, speaking, listening, stage
  bool clearRoom = false;   // everything clearVoice resets, the open room, and home in front
};

class QuatrimaState {
 public:
  static constexpr int kFieldCount = 115;

  // Every field at its default.
  QuatrimaState() = default;
  // Every field given in `given` stored as it is (no normalisation, an overlay scale of 3 stays
  // 3), every other field at its default; the clear flags apply as in copyWith.
  explicit QuatrimaState(const QuatrimaStateChanges& given);

  static QuatrimaStatePtr create(const QuatrimaStateChanges& given = {});

  // The snapshot the client starts with: every default (not connected, "Başlatılıyor…").
  static const QuatrimaStatePtr& initial();
  // The snapshot after sign-out: the defaults, but connected and "Çıkış yapıldı.".
  static const QuatrimaStatePtr& signedOut();

  // A new snapshot: this one with the given fields replaced and the requested groups cleared.
  // A given overlayScale (a number or a text) is stored as normalizeOverlayScale of it.
  QuatrimaStatePtr copyWith(const QuatrimaStateChanges& changes) const;
  // Replaces `current` with current->copyWith(changes). A snapshot that only `current` holds can
  // no longer be seen by anyone once it is replaced, so it takes the changes where it stands
  // instead of being copied: a busy channel changes the state for every message, and copying
  // every field each time is most of what a message costs. A snapshot someone else still holds
  // is never changed.
  static void update(QuatrimaStatePtr& current, const QuatrimaStateChanges& changes);
  // update() with only `messages` given, without building the changes of every other field.
  static void updateMessages(QuatrimaStatePtr& current, ChatMessageList messages);

#define QUATRIMA_STATE_GETTER(name, Kind, def, visibility) \
  const Kind::Field& name() const { return name##_; }
  QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_GETTER)
#undef QUATRIMA_STATE_GETTER

  // Derived getters. Together with the client's communication-mute and frozen-room flags they
  // decide which controls are enabled; every screen reads these same getters.
  bool authenticated() const { return user_.has_value(); }
  // The signed-in user's entry in `users` (pointing into this snapshot), or nullptr.
  const RoomUser* currentRoomMember() const;
  bool canManageRoom() const;
  bool isRoomOwner() const;
  bool canJoinVoice() const;
  bool canSendMessages() const;
  bool canManageMessages() const;
  bool canManageChannels() const;
  bool canManageTimedMessages() const;
  bool canManagePermissions() const;
  bool joiningVoice() const;
  bool inFriendCall() const { return activeCallId_.has_value() && activeCallPeer_.has_value(); }

  // One line per field, "name: value", for logs and debugging; collections show their size and
  // secrets (recovery and setup codes, the sign-in challenge) show only whether they are set.
  std::string debugDump() const;

 private:
  void apply(const QuatrimaStateChanges& changes, bool normalize);
  // `current` itself when nobody else holds it, else a copy put in its place.
  static QuatrimaState& writable(QuatrimaStatePtr& current);
  bool systemAdmin() const;

#define QUATRIMA_STATE_MEMBER(name, Kind, def, visibility) Kind::Field name##_ = def;
  QUATRIMA_STATE_FIELDS(QUATRIMA_STATE_MEMBER)
#undef QUATRIMA_STATE_MEMBER
};

}  // namespace quatrima
