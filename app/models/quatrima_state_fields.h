// The fields of the client's state snapshot, declared once.
//
// QUATRIMA_STATE_FIELDS(X) calls X(name, Kind, default, Visibility) for each of the 115 fields,
// in the snapshot's order. QuatrimaState, QuatrimaStateChanges (the argument of copyWith), the
// defaults and the debug dump are all generated from this one table, so they cannot drift apart.
//
// Kind says how a field is stored and how copyWith treats it:
//   StateValue<T>         stored as T; copyWith replaces it when a value is given.
//   StateNullable<T>      stored as std::optional<T>; copyWith replaces it when a value is
//                         given; it cannot be set back to none through copyWith (clear flags
//                         and fresh snapshots do that).
//   StateNoneSettable<T>  stored as std::optional<T>; copyWith may also set it to none:
//                         changes.field = std::optional<T>{} (given as none) clears it, while a
//                         field left unset keeps its value.
//   StateOverlayScale     stored as a real; copyWith takes any JSON value (number or text) and
//                         stores normalizeOverlayScale of it.
// Visibility is Shown or Secret; the debug dump never prints a Secret value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/models/channel_file_share.h"
#include "app/models/channel_info.h"
#include "app/models/chat_message.h"
#include "app/models/friend_info.h"
#include "app/models/friend_message.h"
#include "app/models/immutable_json.h"
#include "app/models/immutable_list.h"
#include "app/models/immutable_map.h"
#include "app/models/immutable_set.h"
#include "app/models/media_device_info.h"
#include "app/models/quatrima_user.h"
#include "app/models/room_summary.h"
#include "app/models/room_user.h"
#include "app/models/sound_stage_clip.h"
#include "app/models/tournament_member.h"
#include "app/models/voice_status.h"
#include "app/models/user_suggestion.h"

namespace quatrima {

// Given as any JSON value: a number, a text such as "1.25", or anything else (which gives 1.0).
double normalizeOverlayScale(const nlohmann::json& value);

// The table macros use a kind through four static names: Field types the member and its getter,
// Change types the member of QuatrimaStateChanges, and apply and construct carry a change into the
// field. No base class states this contract, so a new kind has to supply all four or the
// expansions stop compiling. The kind is also a macro argument: a type with a comma of its own,
// such as ImmutableMap<std::string, double>, would be split in two by the preprocessor, so the
// table names maps through aliases such as UserVolumeMap.
template <class T>
struct StateValue {
  using Field = T;
  using Change = std::optional<T>;
  // Whether the change was given decides, not what it holds. With muted at true, a change of false
  // is an optional that holds something, so the field becomes false; an empty text or an empty
  // list that is given replaces the old value in the same way.
  static void apply(Field& field, const Change& change) {
    // The value is copied, not moved, because the changes arrive as const and the caller may apply
    // the same object again. An unset change must leave the field alone: in copyWith the field
    // already holds the old snapshot's value, and in a fresh snapshot the default from the table's
    // third column.
    if (change) field = *change;
  }
  // QuatrimaState::apply calls construct for a fresh snapshot and apply for copyWith and update.
  // The two agree for this kind, yet both names must exist, since the same macro body expands for
  // every row.
  static void construct(Field& field, const Change& change) { apply(field, change); }
};

// Field and Change are the same type here but read differently: an empty Field says the snapshot
// has no value, an empty Change says nothing was asked. So writing std::nullopt into the changes
// is the same as leaving the member out. Going back to none takes a clear flag in
// QuatrimaState::apply, and two rows of this kind, clientId and recoveryCode, belong to no clear
// group: once set, they can be replaced by another value but stay set through copyWith and update
// until a fresh snapshot takes over.
template <class T>
struct StateNullable {
  using Field = std::optional<T>;
  using Change = std::optional<T>;
  static void apply(Field& field, const Change& change) {
    // The test may look needless because `field = change` compiles too, both sides being
    // std::optional<T>, but that would copy an unset change over the field and wipe each nullable
    // field a copyWith does not mention.
    if (change) field = *change;
  }
  // A fresh snapshot starts from std::nullopt in every row of this kind, so an unset change leaves
  // the field at none and a given one is stored unaltered, just as apply does it.
  static void construct(Field& field, const Change& change) { apply(field, change); }
};

// Two layers of optional carry three requests: the outer one tells whether the field was given,
// the inner one whether it is to hold a value. Assigning a bare std::nullopt to the change empties
// the outer layer and so means keep, not clear; clearing needs an outer layer that holds an empty
// std::optional<T>. This lets a field such as tournamentTalkTarget go back to none without a clear
// flag; selectedChannelId has both ways, since clearRoom resets it too.
template <class T>
struct StateNoneSettable {
  using Field = std::optional<T>;
  using Change = std::optional<std::optional<T>>;
  // With the field at "A", an unset change leaves "A", a change holding an empty optional leaves
  // none, and a change holding "B" leaves "B". The second case is the one StateNullable cannot
  // express.
  static void apply(Field& field, const Change& change) {
    // The dereference takes off the outer layer alone, so the right side is still a
    // std::optional<T>, possibly empty, and the assignment copies that emptiness into the field.
    // Testing the inner value as well would turn a request to clear into a request to keep.
    if (change) field = *change;
  }
  // Given as none, the field ends up as if it had been left out, since the rows of this kind have
  // std::nullopt as their default; the difference between the two requests shows only in copyWith
  // and update.
  static void construct(Field& field, const Change& change) { apply(field, change); }
};

// The one kind whose two paths differ, and the one where Change is not built on the field's own
// type. As a result the range 0.7 to 1.5 holds for a value given through copyWith or update but
// not for one given to a fresh snapshot, so a reader of overlayScale cannot count on it. A
// snapshot created with the number 3 keeps 3 through later copies that leave the scale unset, and
// drops to 1.5 only when 3 is given again.
struct StateOverlayScale {
  using Field = double;
  using Change = std::optional<nlohmann::json>;
  // A number in range is kept, 9 becomes 1.5 and 0.1 becomes 0.7. A value that is neither number
  // nor text, such as true or an array, does not leave the field alone but sets it to 1.0, the
  // fallback of normalizeOverlayScale.
  static void apply(Field& field, const Change& change) {
    // Null is sorted out here because normalizeOverlayScale would answer it with 1.0: a field at
    // 1.25 given a JSON null would jump to 1.0 instead of staying at 1.25. The optional is tested
    // first, as is_null may be called only when there is a value.
    if (change && !change->is_null()) field = normalizeOverlayScale(*change);
  }
  // A fresh snapshot stores a number as it is; only a value of another kind is converted.
  static void construct(Field& field, const Change& change) {
    if (change && change->is_number()) {
      // Neither the range nor finiteness is checked on this path, so 0.1 stays 0.1 here, where
      // apply would store 0.7. An integer such as 2 also comes this way and is stored as 2.0.
      field = change->get<double>();
    } else {
      // Text, null and an unset change come here. The text "3" is therefore clamped to 1.5 while
      // the number 3 is stored as 3, and null or an unset change leaves the table's 1.0 in place.
      apply(field, change);
    }
  }
};

using RoomSummaryList = ImmutableList<RoomSummary>;
using FriendInfoList = ImmutableList<FriendInfo>;
using UserSuggestionList = ImmutableList<UserSuggestion>;
using FriendMessageList = ImmutableList<FriendMessage>;
using FriendMessageMap = ImmutableMap<std::string, FriendMessageList>;  // by friend user id
using UserVolumeMap = ImmutableMap<std::string, double>;                // by user id
using MediaDeviceList = ImmutableList<MediaDeviceInfo>;
using TournamentMemberList = ImmutableList<TournamentMember>;
using JsonList = ImmutableList<nlohmann::json>;
using TextList = ImmutableList<std::string>;
using TextSet = ImmutableSet<std::string>;
using ChannelInfoList = ImmutableList<ChannelInfo>;
using RoomUserList = ImmutableList<RoomUser>;
using ChatMessageList = ImmutableList<ChatMessage>;
using ChannelFileShareList = ImmutableList<ChannelFileShare>;
using SoundStageClipList = ImmutableList<SoundStageClip>;

// clang-format off
#define QUATRIMA_STATE_FIELDS(X) \
  X(connected,                        StateValue<bool>,                 false,                   Shown) \
  X(status,                           StateValue<std::string>,          "Başlatılıyor…",         Shown) \
  X(clientId,                         StateNullable<std::string>,       std::nullopt,            Shown) \
  X(user,                             StateNullable<QuatrimaUser>,      std::nullopt,            Shown) \
  X(rooms,                            StateValue<RoomSummaryList>,      {},                      Shown) \
  X(friends,                          StateValue<FriendInfoList>,       {},                      Shown) \
  X(userSuggestions,                  StateValue<UserSuggestionList>,   {},                      Shown) \
  X(friendMessages,                   StateValue<FriendMessageMap>,     {},                      Shown) \
  X(userVolumes,                      StateValue<UserVolumeMap>,        {},                      Shown) \
  X(audioInputs,                      StateValue<MediaDeviceList>,      {},                      Shown) \
  X(audioOutputs,                     StateValue<MediaDeviceList>,      {},                      Shown) \
  X(inputDeviceId,                    StateValue<std::string>,          "",                      Shown) \
  X(outputDeviceId,                   StateValue<std::string>,          "",                      Shown) \
  X(noiseEngine,                      StateValue<std::string>,          "webrtc",                Shown) \
  X(voiceMode,                        StateValue<std::string>,          "continuous",            Shown) \
  X(pttKey,                           StateValue<std::string>,          "F2",                    Shown) \
  X(muteKey,                          StateValue<std::string>,          "F8",                    Shown) \
  X(deafenKey,                        StateValue<std::string>,          "F10",                   Shown) \
  X(windowToggleKey,                  StateValue<std::string>,          "CTRL+SHIFT+TAB",        Shown) \
  X(tournamentTalkAKey,               StateValue<std::string>,          "F3",                    Shown) \
  X(tournamentTalkBKey,               StateValue<std::string>,          "F4",                    Shown) \
  X(tournamentTalkAllKey,             StateValue<std::string>,          "F5",                    Shown) \
  X(tournamentMembers,                StateValue<TournamentMemberList>, {},                      Shown) \
  X(tournamentTalkTarget,             StateNoneSettable<std::string>,   std::nullopt,            Shown) \
  X(tournamentTalkBannerTarget,       StateNoneSettable<std::string>,   std::nullopt,            Shown) \
  X(micVolume,                        StateValue<double>,               100.0,                   Shown) \
  X(voiceGateSensitivity,             StateValue<double>,               62.0,                    Shown) \
  X(autoNormalize,                    StateValue<bool>,                 true,                    Shown) \
  X(invisible,                        StateValue<bool>,                 false,                   Shown) \
  X(showLastSeen,                     StateValue<bool>,                 true,                    Shown) \
  X(overlayEnabled,                   StateValue<bool>,                 false,                   Shown) \
  X(overlayScale,                     StateOverlayScale,                1.0,                     Shown) \
  X(startOnBoot,                      StateValue<bool>,                 false,                   Shown) \
  X(desktopNotifications,             StateValue<bool>,                 true,                    Shown) \
  X(appSounds,                        StateValue<bool>,                 true,                    Shown) \
  X(musicControlsEnabled,             StateValue<bool>,                 true,                    Shown) \
  X(voiceHealthEnabled,               StateValue<bool>,                 false,                   Shown) \
  X(remoteGameControlEnabled,         StateValue<bool>,                 false,                   Shown) \
  X(remoteGameDevices,                StateValue<JsonList>,             {},                      Shown) \
  X(remoteGameStatus,                 StateValue<std::string>,          "",                      Shown) \
  X(remoteGameStatusSerial,           StateValue<std::int64_t>,         0,                       Shown) \
  X(micTestActive,                    StateValue<bool>,                 false,                   Shown) \
  X(micLevel,                         StateValue<double>,               0.0,                     Shown) \
  X(qualityText,                      StateValue<std::string>,          "Ses bağlantısı kapalı", Shown) \
  X(qualityLevel,                     StateValue<std::string>,          "idle",                  Shown) \
  X(qualityRttMs,                     StateValue<double>,               0.0,                     Shown) \
  X(qualityPacketLoss,                StateValue<double>,               0.0,                     Shown) \
  X(qualityJitterMs,                  StateValue<double>,               0.0,                     Shown) \
  X(qualityBitrateKbps,               StateValue<double>,               0.0,                     Shown) \
  X(qualityConcealedSamples,          StateValue<std::int64_t>,         0,                       Shown) \
  X(qualityRoute,                     StateValue<std::string>,          "—",                     Shown) \
  X(connectedPeerCount,               StateValue<std::int64_t>,         0,                       Shown) \
  X(screenSharing,                    StateValue<bool>,                 false,                   Shown) \
  X(cameraEnabled,                    StateValue<bool>,                 false,                   Shown) \
  X(screenShareQuality,               StateValue<std::string>,          "balanced",              Shown) \
  X(mutedScreenAudioIds,              StateValue<TextSet>,              {},                      Shown) \
  X(selectedFriendId,                 StateNullable<std::string>,       std::nullopt,            Shown) \
  X(currentRoomId,                    StateNullable<std::string>,       std::nullopt,            Shown) \
  X(currentRoomName,                  StateNullable<std::string>,       std::nullopt,            Shown) \
  X(roomRole,                         StateNullable<std::string>,       std::nullopt,            Shown) \
  X(channels,                         StateValue<ChannelInfoList>,      {},                      Shown) \
  X(selectedChannelId,                StateNoneSettable<std::string>,   std::nullopt,            Shown) \
  X(voiceChannelId,                   StateNullable<std::string>,       std::nullopt,            Shown) \
  X(voiceJoinedAtMs,                  StateNullable<std::int64_t>,      std::nullopt,            Shown) \
  X(iceServers,                       StateValue<JsonList>,             {},                      Shown) \
  X(users,                            StateValue<RoomUserList>,         {},                      Shown) \
  X(messages,                         StateValue<ChatMessageList>,      {},                      Shown) \
  X(channelFileShares,                StateValue<ChannelFileShareList>, {},                      Shown) \
  X(speakingClientIds,                StateValue<TextSet>,              {},                      Shown) \
  X(channelListening,                 StateValue<ImmutableJson>,        {},                      Shown) \
  X(youtubeSearchResults,             StateValue<JsonList>,             {},                      Shown) \
  X(youtubeSearchLoading,             StateValue<bool>,                 false,                   Shown) \
  X(youtubeSearchQuery,               StateValue<std::string>,          "",                      Shown) \
  X(soundStageClips,                  StateValue<SoundStageClipList>,   {},                      Shown) \
  X(soundStageVolume,                 StateValue<double>,               82.0,                    Shown) \
  X(soundStagePlayerUserId,           StateValue<std::string>,          "",                      Shown) \
  X(soundStagePlayerName,             StateValue<std::string>,          "",                      Shown) \
  X(soundStagePlaySerial,             StateValue<std::int64_t>,         0,                       Shown) \
  X(recoveryCode,                     StateNullable<std::string>,       std::nullopt,            Secret) \
  X(registrationCodeRequested,        StateValue<bool>,                 false,                   Shown) \
  X(passwordResetRequested,           StateValue<bool>,                 false,                   Shown) \
  X(passwordResetCompleted,           StateValue<bool>,                 false,                   Shown) \
  X(twoFactorRequired,                StateValue<bool>,                 false,                   Shown) \
  X(twoFactorChallengeId,             StateNullable<std::string>,       std::nullopt,            Secret) \
  X(twoFactorEmailAvailable,          StateValue<bool>,                 false,                   Shown) \
  X(twoFactorEmailUnavailableReason,  StateValue<std::string>,          "",                      Shown) \
  X(twoFactorMaskedEmail,             StateValue<std::string>,          "",                      Shown) \
  X(twoFactorEmailCodeSent,           StateValue<bool>,                 false,                   Shown) \
  X(twoFactorEnabled,                 StateValue<bool>,                 false,                   Shown) \
  X(twoFactorMethod,                  StateValue<std::string>,          "none",                  Shown) \
  X(twoFactorAccountEmailAvailable,   StateValue<bool>,                 false,                   Shown) \
  X(twoFactorAccountMaskedEmail,      StateValue<std::string>,          "",                      Shown) \
  X(twoFactorAccountEmailCodePurpose, StateValue<std::string>,          "",                      Shown) \
  X(twoFactorRemainingRecoveryCodes,  StateValue<std::int64_t>,         0,                       Shown) \
  X(twoFactorSetupSecret,             StateNullable<std::string>,       std::nullopt,            Secret) \
  X(twoFactorSetupUri,                StateNullable<std::string>,       std::nullopt,            Secret) \
  X(twoFactorRecoveryCodes,           StateValue<TextList>,             {},                      Secret) \
  X(pendingInviteRoomId,              StateNullable<std::string>,       std::nullopt,            Shown) \
  X(muted,                            StateValue<bool>,                 false,                   Shown) \
  X(deafened,                         StateValue<bool>,                 false,                   Shown) \
  X(voiceStatus,                      StateValue<VoiceStatus>,          VoiceStatus::off,        Shown) \
  X(homeVisible,                      StateValue<bool>,                 true,                    Shown) \
  X(voiceEventMessage,                StateValue<std::string>,          "",                      Shown) \
  X(voiceEventJoined,                 StateValue<bool>,                 true,                    Shown) \
  X(voiceEventSerial,                 StateValue<std::int64_t>,         0,                       Shown) \
  X(incomingCallId,                   StateNullable<std::string>,       std::nullopt,            Shown) \
  X(incomingCallFrom,                 StateNullable<RoomUser>,          std::nullopt,            Shown) \
  X(outgoingCallId,                   StateNullable<std::string>,       std::nullopt,            Shown) \
  X(outgoingCallTarget,               StateNullable<RoomUser>,          std::nullopt,            Shown) \
  X(activeCallId,                     StateNullable<std::string>,       std::nullopt,            Shown) \
  X(activeCallPeer,                   StateNullable<RoomUser>,          std::nullopt,            Shown) \
  X(callConnected,                    StateValue<bool>,                 false,                   Shown) \
  X(callPeerMuted,                    StateValue<bool>,                 false,                   Shown) \
  X(callPeerSpeaking,                 StateValue<bool>,                 false,                   Shown) \
  X(callStatus,                       StateValue<std::string>,          "",                      Shown)
// clang-format on

}  // namespace quatrima
