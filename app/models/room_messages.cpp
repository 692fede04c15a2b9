/*
 * Turns server frames into message structs. Short messages take their fields straight from the
 * frame, while user objects pass through the profile cache before they become a RoomUser. A roster
 * is either read whole or, when it repeats the one RosterReads finished last, put together from
 * kept members around the objects in the frame. With a RosterReads, both paths read the members in
 * order, then finish the roster, and just then know whether the app versions must be read again.
 */
#include "app/models/room_messages.h"

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "app/models/roster_reads.h"

namespace quatrima {

using namespace json_read;

namespace {

// The result refers into the frame or to one static null that lives as long as the program, so
// callers may keep its address while the frame lives.
const nlohmann::json& valueOf(const nlohmann::json& frame, const char* key) {
  static const nlohmann::json none;
  const nlohmann::json* value = firstPresent(frame, {key});
  return value ? *value : none;
}

std::vector<ChannelInfo> channelsOf(const nlohmann::json& frame) {
  std::vector<ChannelInfo> channels;
  for (const nlohmann::json& item : objectsOf(valueOf(frame, "channels"))) {
    channels.push_back(ChannelInfo::fromJson(item));
  }
  return channels;
}

std::vector<RoomUser> usersOf(View list, ProfileCache& profiles) {
  std::vector<RoomUser> users;
  forEachObject(list, [&](View item) {
    ProfileCache::Fill fill;
    users.push_back(RoomUser::read(profiles.withCachedProfile(item, fill)));
  });
  return users;
}

}  // namespace

RoomListMessage RoomListMessage::fromJson(const nlohmann::json& frame) {
  RoomListMessage message;
  for (const nlohmann::json& item : objectsOf(valueOf(frame, "rooms"))) message.rooms.push_back(RoomSummary::fromJson(item));
  return message;
}

RoomArchivedMessage RoomArchivedMessage::fromJson(const nlohmann::json& frame) {
  return {asciiUpper(readTrimmedText(frame, {"roomId"})), readTrueOnly(frame, {"archived"})};
}

RoomJoinedMessage RoomJoinedMessage::fromJson(const nlohmann::json& frame) {
  RoomJoinedMessage message;
  message.channels = channelsOf(frame);
  message.roomId = readText(frame, {"roomId"}, "null");
  message.roomName = readText(frame, {"roomName"}, "null");
  message.role = readText(frame, {"role"}, "null");
  message.frozen = readTrueOnly(frame, {"frozen"});
  return message;
}

RoomLeftMessage RoomLeftMessage::fromJson(const nlohmann::json& frame) {
  return {readText(frame, {"message"}, "Odadan çıkıldı.")};
}

RoomOwnershipMessage RoomOwnershipMessage::fromJson(const nlohmann::json& frame) {
  return {readText(frame, {"newOwnerId"}), readText(frame, {"newOwnerUsername"})};
}

ChannelsMessage ChannelsMessage::fromJson(const nlohmann::json& frame) { return {channelsOf(frame)}; }

MemberPermissionsMessage MemberPermissionsMessage::fromJson(const nlohmann::json& frame) {
  const nlohmann::json& permissions = asObject(valueOf(frame, "permissions"));
  // Only an explicit false revokes: a missing key or a value that is not a boolean counts as not
  // revoked. {"joinVoiceAllowed": false, "sendMessagesAllowed": 0} gives true, then false.
  const auto revoked = [&permissions](const char* key) {
    const nlohmann::json* value = firstPresent(permissions, {key});
    return value && value->is_boolean() && !value->get<bool>();
  };
  return {revoked("joinVoiceAllowed"), revoked("sendMessagesAllowed")};
}

TournamentTalkMessage TournamentTalkMessage::fromJson(const nlohmann::json& frame) {
  TournamentTalkMessage message;
  message.channelId = readText(frame, {"channelId"});
  if (const nlohmann::json* target = firstPresent(frame, {"target"})) {
    if (!target->is_string()) throw JsonTypeError("\"target\" of \"tournamentTalk\" is not a text");
    message.target = target->get<std::string>();
  }
  return message;
}

MemberListMessage MemberListMessage::fromJson(const nlohmann::json& frame, ProfileCache& profiles) {
  MemberListMessage message;
  // A "members" key wins whatever its value; "users" is looked at only when that key is absent.
  // With neither, raw points at the static null of valueOf, so it can still be dereferenced below.
  message.raw = hasKey(frame, "members") ? &asObject(frame).at("members") : &valueOf(frame, "users");
  message.members = usersOf(View(*message.raw), profiles);
  return message;
}

namespace {

// What a roster holds beside its members.
void readRosterFields(RosterMessage& message, View frame, ProfileCache& profiles, bool readScreenShares) {
  if (readScreenShares) message.screenShares = usersOf(frame["screenShares"], profiles);
  if (const View hidden = frame["hiddenVoicePeerIds"]; hidden.isList()) {
    // Set before the ids are read, so an empty list gives an empty vector, distinct from no list
    // at all. Empty ids are dropped: ["p1", ""] gives one.
    message.hiddenVoicePeerIds.emplace();
    hidden.forEachElement([&message](View id) {
      std::string text = textForm(id);
      if (!text.empty()) message.hiddenVoicePeerIds->push_back(std::move(text));
    });
  }
  forEachObject(frame["tournamentMembers"], [&message](View item) {
    message.tournamentMembers.push_back(TournamentMember::read(item));
  });
}

void readAppVersions(RosterMessage& message, View users) {
  forEachObject(users, [&message](View item) {
    std::string version = readText(item, {"appVersion"}, "unknown");
    if (version.empty()) version = "unknown";
    message.appVersions.emplace_back(readText(item, {"id"}), std::move(version));
  });
}

void finishKeptRead(RosterMessage& message, std::vector<std::shared_ptr<const RoomUser>> users,
                    RosterReads& reads, std::uint64_t frame) {
  // Must come after the last member and before the two questions below: until finishRoster
  // publishes what the reads gathered, both still answer for the roster before.
  reads.finishRoster(frame);
  message.users = ImmutableList<RoomUser>::ofShared(std::move(users));
  message.appVersionsKept = !reads.appVersionsChanged();
  message.appActivityReported = reads.appActivityReported();
}

RosterMessage readWholeRoster(View frame, ProfileCache& profiles, bool readScreenShares, RosterReads* reads,
                              std::uint64_t kept) {
  RosterMessage message;
  const View users = frame["users"];
  message.usersAsSent = [users] { return users; };
  readRosterFields(message, frame, profiles, readScreenShares);
  if (reads != nullptr) {
    // The members unchanged since the roster before are the very ones it gave.
    std::vector<std::shared_ptr<const RoomUser>> members;
    members.reserve(users.size());
    forEachObject(users, [&](View item) { members.push_back(reads->read(item, profiles)); });
    finishKeptRead(message, std::move(members), *reads, kept);
  } else {
    message.users = usersOf(users, profiles);
  }
  // Without a RosterReads the flag keeps its default of false, so the versions are read. With one,
  // finishKeptRead has to set it first.
  if (!message.appVersionsKept) readAppVersions(message, users);
  return message;
}

}  // namespace

RosterMessage RosterMessage::read(View frame, ProfileCache& profiles, bool readScreenShares, RosterReads* reads) {
  return readWholeRoster(frame, profiles, readScreenShares, reads, 0);
}

RosterMessage RosterMessage::read(ListFrame& frame, ProfileCache& profiles, bool readScreenShares,
                                  RosterReads& reads) {
  const std::optional<ListRepeat>& repeat = frame.repeat();
  // Kept members stand for the objects of the roster the reader read last; after any other, the
  // whole roster is read.
  if (!repeat || repeat->of != reads.lastFrame()) {
    return readWholeRoster(frame.whole(), profiles, readScreenShares, &reads, frame.serial());
  }
  RosterMessage message;
  // The root's "users" lists just the members between the kept ones, so the full list comes from
  // whole(), called only when it is asked for.
  message.usersAsSent = [&frame] { return frame.whole()["users"]; };
  readRosterFields(message, frame.root(), profiles, readScreenShares);
  const std::size_t listed = frame.listed();
  std::vector<std::shared_ptr<const RoomUser>> users;
  users.reserve(listed);
  // Adds the member at a place of the new roster from the matching place of the one before. The
  // callback fetches the object only if the kept member no longer holds.
  const auto readKept = [&](std::size_t position) {
    users.push_back(reads.readRepeated(repeat->positionBefore(position, listed),
                                       [&frame, position] { return frame.element(position); }, profiles));
  };
  // The list is filled from front to back. With 6 listed, 2 kept before and 3 kept after, places 0
  // and 1 are reused, the root gives place 2, and places 3 to 5 are reused. Another order would
  // also upset the places RosterReads counts.
  for (std::size_t position = 0; position < repeat->keptBefore; ++position) readKept(position);
  forEachObject(frame.root()["users"], [&](View item) { users.push_back(reads.read(item, profiles)); });
  for (std::size_t position = listed - repeat->keptAfter; position < listed; ++position) readKept(position);
  finishKeptRead(message, std::move(users), reads, frame.serial());
  // The version pairs cover kept members too, so a single change means going through the full list
  // again.
  if (!message.appVersionsKept) readAppVersions(message, message.usersAsSent());
  return message;
}

}  // namespace quatrima
