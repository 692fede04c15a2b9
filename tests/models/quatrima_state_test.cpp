/*
 * Checks the state snapshot of the app: its defaults, copies with changes, updates in place,
 * derived getters and debug dump. The field table QUATRIMA_STATE_FIELDS drives the helpers:
 * everyFieldSet gives each field a sample away from its default, and differingFields names the
 * fields on which two snapshots disagree. The copy and update tests compare those names with an
 * expected set, so a field changed by mistake shows up just like one that was missed. A field
 * added to the table joins these comparisons once a sampleOf overload fits its type, but the
 * expected dump and the count of 115 have to be changed by hand.
 */
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "app/models/quatrima_state.h"

namespace quatrima {
namespace {

using nlohmann::json;

// ---- helpers: a snapshot with every field away from its default ----------------------------

bool sampleOf(bool defaultValue) { return !defaultValue; }
// Adding 0.25 moves any default in the table by an exact amount. The overlay scale becomes 1.25,
// which lies within the 0.7 to 1.5 that copyWith allows, so the sample comes through a copy
// unchanged; a sample outside that range would break the clear flag test.
double sampleOf(double defaultValue) { return defaultValue + 0.25; }
// The integer fields start at 0 in the default dump, so any other number would serve.
std::int64_t sampleOf(std::int64_t) { return 7; }
std::string sampleOf(const std::string&) { return "sample"; }
VoiceStatus sampleOf(VoiceStatus) { return VoiceStatus::speaking; }
// The optional overloads are chosen by the field's type and return a plain value. Their fields
// default to none, so holding any value is already a difference.
QuatrimaUser sampleOf(const std::optional<QuatrimaUser>&) {
  return QuatrimaUser::fromJson({{"id", "u-self"}, {"username", "self"}});
}
RoomUser sampleOf(const std::optional<RoomUser>&) {
  return RoomUser::fromJson({{"id", "c-peer"}, {"userId", "u-peer"}});
}
std::string sampleOf(const std::optional<std::string>&) { return "sample"; }
std::int64_t sampleOf(const std::optional<std::int64_t>&) { return 7; }
template <class T>
ImmutableList<T> sampleOf(const ImmutableList<T>&) {
  // One default element is enough, because the default list is empty and the comparison looks at
  // the contents.
  return ImmutableList<T>{T{}};
}
template <class V>
ImmutableMap<std::string, V> sampleOf(const ImmutableMap<std::string, V>&) {
  return ImmutableMap<std::string, V>{{"key", V{}}};
}
TextSet sampleOf(const TextSet&) { return TextSet{"sample"}; }
ImmutableJson sampleOf(const ImmutableJson&) { return json{{"key", 1}}; }

// Built on first use and kept until the program ends, so references into it stay valid. The macros
// pass its getters to sampleOf, where the type picks the overload and, for flags and doubles, the
// value is used too.
const QuatrimaState& defaults() {
  static const QuatrimaState state;
  return state;
}

// Each call builds a separate snapshot with equal contents. The update tests need both properties:
// a fresh result has a single holder, and a second call gives an untouched reference to compare
// with. The clear flags are not part of the field table, so they stay unset here.
QuatrimaStatePtr everyFieldSet() {
  QuatrimaStateChanges changes;
#define SET_SAMPLE(name, Kind, def, visibility) changes.name = sampleOf(defaults().name());
  QUATRIMA_STATE_FIELDS(SET_SAMPLE)
#undef SET_SAMPLE
  return QuatrimaState::create(changes);
}

// The names of the fields whose values differ between two snapshots.
std::set<std::string> differingFields(const QuatrimaState& a, const QuatrimaState& b) {
  std::set<std::string> names;
// The table name serves both as the getter to call and, through #name, as the text in the set.
// Values are compared, not storage: two separately built lists with equal items count as the same,
// which is why sharing is tested with sameAs instead.
#define COMPARE(name, Kind, def, visibility) \
  if (!(a.name() == b.name())) names.insert(#name);
  QUATRIMA_STATE_FIELDS(COMPARE)
#undef COMPARE
  return names;
}

// A field whose sample happened to equal its default would be missing here, so the size check of
// 115 below also guards the helpers.
std::set<std::string> allFields() { return differingFields(*everyFieldSet(), defaults()); }

// ---- defaults -----------------------------------------------------------------------------

TEST(QuatrimaState, DefaultsOfAllFieldsInTableOrder) {
  // Comparing one long text checks names, order and defaults together, so a new field needs its
  // line at the same place as in the table. Texts appear in quotes, absent values as none, and
  // collections only as a count.
  const char* expected =
      "connected: false\n"
      "status: \"Başlatılıyor…\"\n"
      "clientId: none\n"
      "user: none\n"
      "rooms: [0 items]\n"
      "friends: [0 items]\n"
      "userSuggestions: [0 items]\n"
      "friendMessages: {0 entries}\n"
      "userVolumes: {0 entries}\n"
      "audioInputs: [0 items]\n"
      "audioOutputs: [0 items]\n"
      "inputDeviceId: \"\"\n"
      "outputDeviceId: \"\"\n"
      "noiseEngine: \"webrtc\"\n"
      "voiceMode: \"continuous\"\n"
      "pttKey: \"F2\"\n"
      "muteKey: \"F8\"\n"
      "deafenKey: \"F10\"\n"
      "windowToggleKey: \"CTRL+SHIFT+TAB\"\n"
      "tournamentTalkAKey: \"F3\"\n"
      "tournamentTalkBKey: \"F4\"\n"
      "tournamentTalkAllKey: \"F5\"\n"
      "tournamentMembers: [0 items]\n"
      "tournamentTalkTarget: none\n"
      "tournamentTalkBannerTarget: none\n"
      "micVolume: 100.0\n"
      "voiceGateSensitivity: 62.0\n"
      "autoNormalize: true\n"
      "invisible: false\n"
      "showLastSeen: true\n"
      "overlayEnabled: false\n"
      "overlayScale: 1.0\n"
      "startOnBoot: false\n"
      "desktopNotifications: true\n"
      "appSounds: true\n"
      "musicControlsEnabled: true\n"
      "voiceHealthEnabled: false\n"
      "remoteGameControlEnabled: false\n"
      "remoteGameDevices: [0 items]\n"
      "remoteGameStatus: \"\"\n"
      "remoteGameStatusSerial: 0\n"
      "micTestActive: false\n"
      "micLevel: 0.0\n"
      "qualityText: \"Ses bağlantısı kapalı\"\n"
      "qualityLevel: \"idle\"\n"
      "qualityRttMs: 0.0\n"
      "qualityPacketLoss: 0.0\n"
      "qualityJitterMs: 0.0\n"
      "qualityBitrateKbps: 0.0\n"
      "qualityConcealedSamples: 0\n"
      "qualityRoute: \"—\"\n"
      "connectedPeerCount: 0\n"
      "screenSharing: false\n"
      "cameraEnabled: false\n"
      "screenShareQuality: \"balanced\"\n"
      "mutedScreenAudioIds: {0 items}\n"
      "selectedFriendId: none\n"
      "currentRoomId: none\n"
      "currentRoomName: none\n"
      "roomRole: none\n"
      "channels: [0 items]\n"
      "selectedChannelId: none\n"
      "voiceChannelId: none\n"
      "voiceJoinedAtMs: none\n"
      "iceServers: [0 items]\n"
      "users: [0 items]\n"
      "messages: [0 items]\n"
      "channelFileShares: [0 items]\n"
      "speakingClientIds: {0 items}\n"
      "channelListening: {0 keys}\n"
      "youtubeSearchResults: [0 items]\n"
      "youtubeSearchLoading: false\n"
      "youtubeSearchQuery: \"\"\n"
      "soundStageClips: [0 items]\n"
      "soundStageVolume: 82.0\n"
      "soundStagePlayerUserId: \"\"\n"
      "soundStagePlayerName: \"\"\n"
      "soundStagePlaySerial: 0\n"
      "recoveryCode: none\n"
      "registrationCodeRequested: false\n"
      "passwordResetRequested: false\n"
      "passwordResetCompleted: false\n"
      "twoFactorRequired: false\n"
      "twoFactorChallengeId: none\n"
      "twoFactorEmailAvailable: false\n"
      "twoFactorEmailUnavailableReason: \"\"\n"
      "twoFactorMaskedEmail: \"\"\n"
      "twoFactorEmailCodeSent: false\n"
      "twoFactorEnabled: false\n"
      "twoFactorMethod: \"none\"\n"
      "twoFactorAccountEmailAvailable: false\n"
      "twoFactorAccountMaskedEmail: \"\"\n"
      "twoFactorAccountEmailCodePurpose: \"\"\n"
      "twoFactorRemainingRecoveryCodes: 0\n"
      "twoFactorSetupSecret: none\n"
      "twoFactorSetupUri: none\n"
      "twoFactorRecoveryCodes: [0 items]\n"
      "pendingInviteRoomId: none\n"
      "muted: false\n"
      "deafened: false\n"
      "voiceStatus: \"Ses bağlantısı kapalı\"\n"
      "homeVisible: true\n"
      "voiceEventMessage: \"\"\n"
      "voiceEventJoined: true\n"
      "voiceEventSerial: 0\n"
      "incomingCallId: none\n"
      "incomingCallFrom: none\n"
      "outgoingCallId: none\n"
      "outgoingCallTarget: none\n"
      "activeCallId: none\n"
      "activeCallPeer: none\n"
      "callConnected: false\n"
      "callPeerMuted: false\n"
      "callPeerSpeaking: false\n"
      "callStatus: \"\"\n";
  // The shared starting snapshot and a default-constructed one must agree, since the tests use
  // both as the meaning of "default".
  EXPECT_EQ(QuatrimaState::initial()->debugDump(), expected);
  EXPECT_EQ(QuatrimaState().debugDump(), expected);
  EXPECT_EQ(allFields().size(), 115u);
}

TEST(QuatrimaState, EmptyCollectionsAreSharedConstants) {
  const QuatrimaState a;
  const QuatrimaState b;
  EXPECT_TRUE(a.messages().sameAs(b.messages()));
  EXPECT_TRUE(a.friendMessages().sameAs(b.friendMessages()));
  EXPECT_TRUE(a.speakingClientIds().sameAs(b.speakingClientIds()));
  EXPECT_TRUE(a.channelListening().sameAs(b.channelListening()));
  // Sharing goes across fields as well: two different lists in two different snapshots use the
  // same empty one.
  EXPECT_TRUE(a.iceServers().sameAs(b.youtubeSearchResults()));
}

TEST(QuatrimaState, SignedOutDiffersFromInitialInTwoFieldsOnly) {
  // The returned pointer is gone after this statement. The reference stays valid only because
  // signedOut() keeps its one constant alive, as the last check of this test confirms.
  const auto& signedOut = *QuatrimaState::signedOut();
  EXPECT_EQ(differingFields(signedOut, *QuatrimaState::initial()),
            (std::set<std::string>{"connected", "status"}));
  EXPECT_TRUE(signedOut.connected());
  EXPECT_EQ(signedOut.status(), "Çıkış yapıldı.");
  EXPECT_EQ(QuatrimaState::signedOut(), QuatrimaState::signedOut());  // one constant
}

// ---- copyWith -----------------------------------------------------------------------------

TEST(QuatrimaStateCopyWith, NoArgumentGivesANewEqualSnapshotSharingCollections) {
  const auto full = everyFieldSet();
  const auto copy = full->copyWith({});
  // This compares the pointers, not the contents: even an empty set of changes gives a new object.
  EXPECT_NE(copy, full);
  EXPECT_EQ(differingFields(*copy, *full), std::set<std::string>{});
  EXPECT_TRUE(copy->messages().sameAs(full->messages()));
  EXPECT_TRUE(copy->friendMessages().sameAs(full->friendMessages()));
  EXPECT_TRUE(copy->channelListening().sameAs(full->channelListening()));
}

TEST(QuatrimaStateCopyWith, GivenValuesReplaceAndTheRestIsKept) {
  const auto start = QuatrimaState::initial();
  std::vector<ChatMessage> messages(2);
  // Designated initialisers must follow the order in which QuatrimaStateChanges declares its
  // members, or the code does not compile. In the calls in this file the clear flags come after
  // the fields.
  const auto next = start->copyWith({.status = "Bağlandı.",
                                     .currentRoomId = "ABC1234",
                                     .messages = messages,
                                     .homeVisible = false});
  EXPECT_EQ(differingFields(*next, *start),
            (std::set<std::string>{"status", "currentRoomId", "messages", "homeVisible"}));
  EXPECT_EQ(next->messages().size(), 2u);
  EXPECT_EQ(start->status(), "Başlatılıyor…");  // the old snapshot never changes
  // A list that was not given is shared with the old snapshot, not copied.
  EXPECT_TRUE(next->users().sameAs(start->users()));
}

TEST(QuatrimaStateUpdate, AHeldSnapshotNeverChangesAndAnUnheldOneTakesTheChangesLikeCopyWith) {
  // The changes mix a plain value, a value that needs normalising (the text "9" is cut to 1.5) and
  // a clear flag. This holds the path without a copy to the special rules of copyWith, not just to
  // simple assignment.
  const QuatrimaStateChanges changes{.status = "Bağlandı.", .overlayScale = json("9"), .clearRoom = true};
  const auto start = everyFieldSet();
  const auto expected = start->copyWith(changes);

  // Someone still holds the snapshot: it stays as it was, the holder of `current` gets a new one.
  QuatrimaStatePtr current = start;
  // Both start and current hold the snapshot at this point, so update has to put a new one into
  // current.
  QuatrimaState::update(current, changes);
  EXPECT_NE(current, start);
  EXPECT_EQ(differingFields(*current, *expected), std::set<std::string>{});
  EXPECT_EQ(differingFields(*start, *everyFieldSet()), std::set<std::string>{});

  // Nobody else holds it: the same changes, the same result, without a copy.
  QuatrimaStatePtr alone = everyFieldSet();
  // A raw pointer does not count as a holder, so alone remains the only one. The equal address
  // afterwards shows that the object was changed in place.
  const QuatrimaState* address = alone.get();
  QuatrimaState::update(alone, changes);
  EXPECT_EQ(alone.get(), address);
  EXPECT_EQ(differingFields(*alone, *expected), std::set<std::string>{});

  // The shared starting snapshots are held by their owners and never change.
  QuatrimaStatePtr fromInitial = QuatrimaState::initial();
  // fromInitial looks like a single holder, but initial() keeps its own hold on the same object.
  // Without that hold this update would change the starting state for everyone.
  QuatrimaState::update(fromInitial, {.status = "Bağlandı."});
  EXPECT_EQ(QuatrimaState::initial()->status(), "Başlatılıyor…");
}

TEST(QuatrimaStateUpdate, ANewMessageListAloneChangesOnlyTheMessagesLikeTheChanges) {
  // The sample list has one message and the appended one has two, so the new list is sure to
  // differ from the one it replaces.
  const ChatMessageList messages = everyFieldSet()->messages().withAppended(ChatMessage{});
  const auto expected = everyFieldSet()->copyWith({.messages = messages});

  QuatrimaStatePtr held = everyFieldSet();
  // This second holder is what forces updateMessages to make a new snapshot; without it, held
  // would be changed in place as alone is below.
  const QuatrimaStatePtr holder = held;
  QuatrimaState::updateMessages(held, messages);
  EXPECT_NE(held, holder);
  EXPECT_EQ(differingFields(*held, *expected), std::set<std::string>{});
  // The list that was passed in is taken over as it is, without copying the messages.
  EXPECT_TRUE(held->messages().sameAs(messages));
  EXPECT_EQ(differingFields(*holder, *everyFieldSet()), std::set<std::string>{});

  QuatrimaStatePtr alone = everyFieldSet();
  const QuatrimaState* address = alone.get();
  QuatrimaState::updateMessages(alone, messages);
  EXPECT_EQ(alone.get(), address);
  EXPECT_EQ(differingFields(*alone, *expected), std::set<std::string>{});
}

TEST(QuatrimaStateCopyWith, NullableFieldsIgnoreNoneButTalkTargetsCanBeCleared) {
  const auto start = QuatrimaState::create(
      {.clientId = "c1", .tournamentTalkTarget = "A", .tournamentTalkBannerTarget = "B"});

  const auto kept = start->copyWith({});
  EXPECT_EQ(kept->clientId(), "c1");
  EXPECT_EQ(kept->tournamentTalkTarget(), "A");
  EXPECT_EQ(kept->tournamentTalkBannerTarget(), "B");

  QuatrimaStateChanges clearTargets;
  // The talk targets tell "not given" from "given as none". Leaving the member alone keeps "A", as
  // the copy above shows, while an empty optional clears it. The banner target is left alone here
  // and must keep "B".
  clearTargets.tournamentTalkTarget = std::optional<std::string>{};  // given as none
  const auto cleared = start->copyWith(clearTargets);
  EXPECT_EQ(cleared->tournamentTalkTarget(), std::nullopt);
  EXPECT_EQ(cleared->tournamentTalkBannerTarget(), "B");

  EXPECT_EQ(start->copyWith({.tournamentTalkBannerTarget = std::optional<std::string>{}})
                ->tournamentTalkBannerTarget(),
            std::nullopt);
  EXPECT_EQ(start->copyWith({.tournamentTalkTarget = "all"})->tournamentTalkTarget(), "all");
}

// Each flag is checked in two ways: on a full snapshot it must reset exactly its group, and
// together with given values it must still win. The groups build on each other: clearing the room
// also clears the voice fields, and clearing the user also clears the active call.
TEST(QuatrimaStateCopyWith, EachClearFlagResetsItsGroupAndWinsOverGivenValues) {
  const std::set<std::string> activeCall = {"activeCallId", "activeCallPeer", "callConnected",
                                            "callPeerMuted", "callPeerSpeaking"};
  const std::set<std::string> voice = {"voiceChannelId",    "voiceJoinedAtMs",
                                       "screenSharing",     "cameraEnabled",
                                       "speakingClientIds", "channelListening",
                                       "soundStageClips",   "soundStagePlayerUserId",
                                       "soundStagePlayerName"};
  // Starts from the voice group, so a field added there is expected from clearRoom as well.
  std::set<std::string> room = voice;
  room.insert({"currentRoomId", "currentRoomName", "roomRole", "selectedChannelId", "channels",
               "users", "messages", "channelFileShares", "youtubeSearchResults",
               "mutedScreenAudioIds", "youtubeSearchLoading", "youtubeSearchQuery",
               "homeVisible"});
  std::set<std::string> user = activeCall;
  user.insert("user");

  struct Case {
    const char* flag;
    // A pointer to member lets one loop set a different flag for each row.
    bool QuatrimaStateChanges::*member;
    std::set<std::string> resets;
  };
  const Case cases[] = {
      {"clearUser", &QuatrimaStateChanges::clearUser, user},
      {"clearActiveCall", &QuatrimaStateChanges::clearActiveCall, activeCall},
      {"clearIncomingCall", &QuatrimaStateChanges::clearIncomingCall,
       {"incomingCallId", "incomingCallFrom"}},
      {"clearOutgoingCall", &QuatrimaStateChanges::clearOutgoingCall,
       {"outgoingCallId", "outgoingCallTarget"}},
      {"clearPendingInvite", &QuatrimaStateChanges::clearPendingInvite, {"pendingInviteRoomId"}},
      {"clearSelectedFriend", &QuatrimaStateChanges::clearSelectedFriend, {"selectedFriendId"}},
      {"clearTwoFactorChallenge", &QuatrimaStateChanges::clearTwoFactorChallenge,
       {"twoFactorChallengeId", "twoFactorEmailAvailable", "twoFactorEmailCodeSent",
        "twoFactorEmailUnavailableReason", "twoFactorMaskedEmail"}},
      {"clearTwoFactorSetup", &QuatrimaStateChanges::clearTwoFactorSetup,
       {"twoFactorSetupSecret", "twoFactorSetupUri", "twoFactorAccountEmailCodePurpose"}},
      {"clearVoice", &QuatrimaStateChanges::clearVoice, voice},
      {"clearRoom", &QuatrimaStateChanges::clearRoom, room},
  };
  const auto full = everyFieldSet();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    QuatrimaStateChanges changes;
    changes.*(c.member) = true;
    const auto cleared = full->copyWith(changes);
    // No field of the full snapshot holds its default, so each reset field must show up here, and
    // a field outside the group that changes fails the row.
    EXPECT_EQ(differingFields(*cleared, *full), c.resets);
    // The check above shows only that the covered fields changed. This one shows that they went
    // back to their defaults, because a covered field may no longer differ from them.
    for (const std::string& name : differingFields(*cleared, defaults())) {
      EXPECT_EQ(c.resets.count(name), 0u) << name << " was cleared to a non-default value";
    }

    // Values given for covered fields in the same call lose against the flag.
    QuatrimaStateChanges withValues;
#define GIVE_SAMPLE(name, Kind, def, visibility) withValues.name = sampleOf(defaults().name());
    QUATRIMA_STATE_FIELDS(GIVE_SAMPLE)
#undef GIVE_SAMPLE
    withValues.*(c.member) = true;
    // Starting from the defaults, the given samples would rebuild the full snapshot. With the flag
    // set, the result may fall short of it only in the covered fields, which shows that their
    // given values were ignored.
    EXPECT_EQ(differingFields(*QuatrimaState::initial()->copyWith(withValues), *full), c.resets);
  }
}

TEST(QuatrimaStateCopyWith, ClearRoomBringsHomeToTheFront) {
  const auto inRoom = QuatrimaState::create(
      {.currentRoomId = "ABC1234", .channels = std::vector<ChannelInfo>(3), .homeVisible = false});
  // The call asks for homeVisible false and clearRoom at once. The flag wins, so home is shown
  // again although the caller said otherwise.
  const auto left = inRoom->copyWith({.homeVisible = false, .clearRoom = true});
  EXPECT_TRUE(left->homeVisible());
  EXPECT_TRUE(left->channels().empty());
  EXPECT_EQ(left->currentRoomId(), std::nullopt);
}

TEST(QuatrimaStateCopyWith, ClearUserLeavesRingingAndPlacedCallsAlone) {
  // Only the active call goes with the user. The incoming and outgoing calls have flags of their
  // own, so a caller who wants them gone must set clearIncomingCall and clearOutgoingCall too.
  const auto state = everyFieldSet()->copyWith({.clearUser = true});
  EXPECT_FALSE(state->user());
  EXPECT_FALSE(state->activeCallId());
  EXPECT_FALSE(state->callConnected());
  EXPECT_EQ(state->incomingCallId(), "sample");
  EXPECT_TRUE(state->incomingCallFrom());
  EXPECT_EQ(state->outgoingCallId(), "sample");
  EXPECT_TRUE(state->outgoingCallTarget());
}

// The rule that the rows trace: a text is trimmed and read as a number, with one leading plus
// allowed, and a finite number is then limited to 0.7 to 1.5. So 3 becomes 1.5 and -5 becomes 0.7.
// What cannot be read as a finite number gives 1.0; infinity is therefore not cut to 1.5.
TEST(QuatrimaStateCopyWith, OverlayScaleIsNormalised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    json given;
    double stored;
  };
  const Case cases[] = {
      {"text 1.25", "1.25", 1.25},   {"text with spaces", " 0.9 ", 0.9},
      {"text abc", "abc", 1.0},      {"empty text", "", 1.0},
      {"integer 3", 3, 1.5},         {"0.2", 0.2, 0.7},
      {"1.1", 1.1, 1.1},             {"-5", -5, 0.7},
      {"NaN", nan, 1.0},             {"infinity", infinity, 1.0},
      {"text 1e0", "1e0", 1.0},      {"text 2,5", "2,5", 1.0},
      {"flag", true, 1.0},           {"object", json::object(), 1.0},
      {"text +1.2", "+1.2", 1.2},    {"text +-1", "+-1", 1.0},
      {"text ++1", "++1", 1.0},      {"text +", "+", 1.0},
  };
  // No row expects 1.3, so a copy that ignored the given value would fail in each of them. It also
  // tells "kept" (1.3) from "fell back" (1.0) in the checks after the loop.
  const auto start = QuatrimaState::create({.overlayScale = 1.3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(start->copyWith({.overlayScale = c.given})->overlayScale(), c.stored);
  }
  EXPECT_DOUBLE_EQ(start->copyWith({})->overlayScale(), 1.3);
  // A null value counts as not given, so copyWith keeps the old scale. Calling
  // normalizeOverlayScale directly with null has no old value to keep and gives 1.0.
  EXPECT_DOUBLE_EQ(start->copyWith({.overlayScale = json()})->overlayScale(), 1.3);
  // A fresh snapshot stores what it is given.
  EXPECT_DOUBLE_EQ(QuatrimaState::create({.overlayScale = 3})->overlayScale(), 3.0);
  EXPECT_DOUBLE_EQ(normalizeOverlayScale(json()), 1.0);
}

// ---- derived getters ----------------------------------------------------------------------

struct Grants {
  // The rows below fill these members by position, so their order has to match both the rows and
  // grantsOf. All of them are bool, so a swap would compile without complaint.
  bool manageRoom, owner, joinVoice, sendMessages, manageMessages, manageChannels,
      manageTimedMessages, managePermissions;
  bool operator==(const Grants&) const = default;
};

Grants grantsOf(const QuatrimaState& state) {
  return {state.canManageRoom(),      state.isRoomOwner(),         state.canJoinVoice(),
          state.canSendMessages(),    state.canManageMessages(),   state.canManageChannels(),
          state.canManageTimedMessages(), state.canManagePermissions()};
}

TEST(QuatrimaStateGetters, PermissionsFromRolesAndTheMemberEntry) {
  const auto self = QuatrimaUser::fromJson({{"id", "u1"}});
  const auto admin = QuatrimaUser::fromJson({{"id", "u1"}, {"systemRole", "admin"}});
  const auto restricted = RoomUser::fromJson(
      {{"userId", "u1"}, {"joinVoiceAllowed", false}, {"sendMessagesAllowed", false}});
  const auto moderator = RoomUser::fromJson(
      {{"userId", "u1"}, {"manageMessagesAllowed", true}, {"manageChannelsAllowed", true},
       {"manageTimedMessagesAllowed", true}, {"managePermissionsAllowed", true}});
  // Belongs to another user and grants message management. If the lookup took any entry instead of
  // the one matching the signed-in user, the row "member without an entry" would wrongly show that
  // right.
  const auto someoneElse = RoomUser::fromJson({{"userId", "u2"}, {"manageMessagesAllowed", true}});

  struct Case {
    const char* what;
    QuatrimaStatePtr state;
    Grants grants;
  };
  // Without an entry of their own, users may join voice and write; those two rights are taken away
  // only by an entry that says so.
  const Grants none{false, false, true, true, false, false, false, false};
  const Grants all{true, true, true, true, true, true, true, true};
  // The rows show which source wins. An owner keeps all rights even with a restricting entry, a
  // room admin lacks only ownership, and a system admin has everything without a room role. A
  // moderator gets the four rights from the member entry, but neither manageRoom nor ownership.
  const Case cases[] = {
      {"signed out", QuatrimaState::initial(), none},
      {"member without an entry", QuatrimaState::create({.user = self, .roomRole = "member",
                                                         .users = RoomUserList{someoneElse}}),
       none},
      {"owner", QuatrimaState::create({.user = self, .roomRole = "owner"}), all},
      {"room admin", QuatrimaState::create({.user = self, .roomRole = "admin"}),
       {true, false, true, true, true, true, true, true}},
      {"system admin without a room role", QuatrimaState::create({.user = admin}), all},
      {"restricted member",
       QuatrimaState::create(
           {.user = self, .roomRole = "member", .users = RoomUserList{restricted}}),
       {false, false, false, false, false, false, false, false}},
      {"restricted owner",
       QuatrimaState::create(
           {.user = self, .roomRole = "owner", .users = RoomUserList{restricted}}),
       all},
      {"moderator",
       QuatrimaState::create(
           {.user = self, .roomRole = "member", .users = RoomUserList{moderator}}),
       {false, false, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(grantsOf(*c.state), c.grants);
  }
}

TEST(QuatrimaStateGetters, CurrentRoomMemberNeedsASignedInUser) {
  const auto anonymous = RoomUser::fromJson({{"id", "c0"}});  // empty user id
  // With nobody signed in there is no user id to look for. The entry's empty id must not be taken
  // as a match for that.
  const auto signedOut = QuatrimaState::create({.users = RoomUserList{anonymous}});
  EXPECT_EQ(signedOut->currentRoomMember(), nullptr);
  EXPECT_FALSE(signedOut->authenticated());

  const auto self = QuatrimaUser::fromJson({{"id", "u1"}});
  const auto first = RoomUser::fromJson({{"id", "c1"}, {"userId", "u1"}});
  const auto second = RoomUser::fromJson({{"id", "c2"}, {"userId", "u1"}});
  // Two entries carry the same user id, and the first in list order is the one returned.
  const auto state = QuatrimaState::create({.user = self, .users = RoomUserList{first, second}});
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(state->currentRoomMember(), nullptr);
  EXPECT_EQ(state->currentRoomMember()->id, "c1");
  EXPECT_TRUE(state->authenticated());
}

TEST(QuatrimaStateGetters, JoiningVoiceAndFriendCall) {
  for (const VoiceStatus status : {VoiceStatus::preparingMicrophone, VoiceStatus::joining}) {
    EXPECT_TRUE(QuatrimaState::create({.voiceStatus = status})->joiningVoice()) << voiceStatusText(status);
  }
  // An established, switched off, failed or renewing connection does not count as joining; of the
  // statuses tried here, only the two above do.
  for (const VoiceStatus status : {VoiceStatus::connected, VoiceStatus::off, VoiceStatus::microphoneFailed,
                                   VoiceStatus::renewing}) {
    EXPECT_FALSE(QuatrimaState::create({.voiceStatus = status})->joiningVoice()) << voiceStatusText(status);
  }
  // A call id alone is not enough: the peer has to be known as well.
  EXPECT_FALSE(QuatrimaState::create({.activeCallId = "call"})->inFriendCall());
  EXPECT_TRUE(QuatrimaState::create({.activeCallId = "call", .activeCallPeer = RoomUser{}})
                  ->inFriendCall());
}

TEST(QuatrimaStateDump, NeverPrintsSecrets) {
  const auto state =
      QuatrimaState::create({.recoveryCode = "RECOVERY-1234",
                             .twoFactorChallengeId = "challenge-abc",
                             .twoFactorSetupSecret = "JBFHX9CSUMMI2IFV",
                             .twoFactorSetupUri = "otpauth://totp/x?secret=JBSWY3",
                             .twoFactorRecoveryCodes = TextList{"code-1", "code-2"}});
  const std::string dump = state->debugDump();
  // "JBSWY3" begins the setup secret and also occurs inside the setup link, so one search covers
  // both fields.
  for (const char* secret : {"RECOVERY-1234", "challenge-abc", "JBSWY3", "code-1"}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  }
  // A secret that is set prints as [REDACTED], while an unset one prints as none, so the dump
  // still tells whether it is there. For the recovery codes the marker also replaces the item
  // count.
  EXPECT_NE(dump.find("recoveryCode: [REDACTED]\n"), std::string::npos);
  EXPECT_NE(dump.find("twoFactorRecoveryCodes: [REDACTED]\n"), std::string::npos);
}

}  // namespace
}  // namespace quatrima
