/*
 * Turns the server's whole state into JSON and back, looks records up in it, and keeps it in one
 * file. Saving runs from saveStateFile through toJson into a writer for each nested record;
 * loading runs from loadStateFile through fromJson into the matching readers. A writer and its
 * reader share nothing but the key names, so a field added to one has to be added to the other or
 * it is lost on the next restart. The lookups return pointers into the live state, not copies, so
 * changes made through them are part of the next save.
 */
#include "devserver/server_state.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <glib.h>

#include "app/models/ascii_case.h"
#include "app/models/json_read.h"
#include "devserver/hub.h"

namespace quatrima::devserver {
namespace {

using json = nlohmann::json;

// The state file is ours, but it is still outside input: every field is read through the same
// readers as a frame, so a hand-edited file cannot crash the server.
std::string text(const json& map, std::string_view key) { return json_read::readText(map, {key}); }

std::optional<std::string> optionalText(const json& map, std::string_view key) {
  return json_read::readOptionalText(map, {key});
}

// An empty optional is written as null, so the key is still there and unset stays distinct from an
// empty text.
json optionalJson(const std::optional<std::string>& value) { return value ? json(*value) : json(); }

json sessionJson(const Session& session) {
  // The JSON library makes an object of a brace list only while each element is a pair starting
  // with a string; one element of another shape would turn the whole list into an array.
  return {{"id", session.id}, {"token", session.token}, {"deviceInfo", session.deviceInfo},
          {"createdAt", session.createdAt}, {"lastSeen", session.lastSeen}};
}

Session sessionFrom(const json& map) {
  // Filled by position: the order must follow the members of Session. They are all read as text,
  // so a swapped pair would compile and silently mix up the fields.
  return {text(map, "id"), text(map, "token"), text(map, "deviceInfo"), text(map, "createdAt"), text(map, "lastSeen")};
}

json accountJson(const Account& account) {
  // Starts as an explicit array, so an account without sessions is written as [] and not as null.
  json sessions = json::array();
  for (const Session& session : account.sessions) sessions.push_back(sessionJson(session));
  return {{"id", account.id},
          {"username", account.username},
          {"email", account.email},
          {"passwordHash", account.passwordHash},
          {"displayName", account.displayName},
          {"statusText", account.statusText},
          {"avatarColor", account.avatarColor},
          {"nameColor", account.nameColor},
          {"avatarImage", account.avatarImage},
          {"presenceStatus", account.presenceStatus},
          {"showLastSeen", account.showLastSeen},
          {"lastSeenAt", account.lastSeenAt},
          {"privacyNoticeAcknowledged", account.privacyNoticeAcknowledged},
          {"totpSecret", account.totpSecret},
          {"notificationSettings", account.notificationSettings},
          {"sessions", sessions},
          {"blocked", account.blocked},
          {"e2eKeys", account.e2eKeys},
          {"e2eCurrentKey", account.e2eCurrentKey},
          {"e2eBackup", optionalJson(account.e2eBackup)}};
}

Account accountFrom(const json& map) {
  Account account;
  account.id = text(map, "id");
  account.username = text(map, "username");
  account.email = text(map, "email");
  account.passwordHash = text(map, "passwordHash");
  account.displayName = text(map, "displayName");
  account.statusText = text(map, "statusText");
  // The colours pass the value the new Account already holds as the fallback, so their defaults
  // are kept in the type and not repeated here.
  account.avatarColor = json_read::readText(map, {"avatarColor"}, account.avatarColor);
  account.nameColor = json_read::readText(map, {"nameColor"}, account.nameColor);
  account.avatarImage = text(map, "avatarImage");
  account.presenceStatus = json_read::readText(map, {"presenceStatus"}, "online");
  account.showLastSeen = json_read::readFalseOnly(map, {"showLastSeen"});
  account.lastSeenAt = text(map, "lastSeenAt");
  account.privacyNoticeAcknowledged = text(map, "privacyNoticeAcknowledged");
  account.totpSecret = text(map, "totpSecret");
  account.notificationSettings = json_read::readText(map, {"notificationSettings"}, "{}");
  json_read::forEachObject(memberOf(map, "sessions"), [&](const json& entry) { account.sessions.push_back(sessionFrom(entry)); });
  // Inserted one by one into a set, so an id listed twice in the file counts once.
  for (const json& id : json_read::asList(memberOf(map, "blocked"))) account.blocked.insert(json_read::textForm(id));
  for (const auto& [keyId, key] : json_read::asObject(memberOf(map, "e2eKeys")).items()) {
    account.e2eKeys[keyId] = json_read::textForm(key);
  }
  account.e2eCurrentKey = text(map, "e2eCurrentKey");
  account.e2eBackup = optionalText(map, "e2eBackup");
  return account;
}

json chatJson(const ChatRecord& message) {
  // The three optional fields become null when unset. A message with deletedAt set is written like
  // the others, content included.
  return {{"id", message.id},          {"clientMessageId", message.clientMessageId},
          {"userId", message.userId},  {"content", message.content},
          {"createdAt", message.createdAt}, {"replyTo", optionalJson(message.replyTo)},
          {"editedAt", optionalJson(message.editedAt)}, {"deletedAt", optionalJson(message.deletedAt)},
          {"pinned", message.pinned},  {"reactions", message.reactions}};
}

ChatRecord chatFrom(const json& map) {
  ChatRecord message;
  message.id = text(map, "id");
  message.clientMessageId = text(map, "clientMessageId");
  message.userId = text(map, "userId");
  message.content = text(map, "content");
  message.createdAt = text(map, "createdAt");
  message.replyTo = optionalText(map, "replyTo");
  message.editedAt = optionalText(map, "editedAt");
  message.deletedAt = optionalText(map, "deletedAt");
  message.pinned = json_read::readTrueOnly(map, {"pinned"});
  // Taken over as one object; its entries are not read one by one as the members of a room are.
  message.reactions = json_read::asObject(memberOf(map, "reactions"));
  return message;
}

json shareJson(const KeyShare& share) {
  return {{"epoch", share.epoch},       {"recipient", share.recipient}, {"recipientKeyId", share.recipientKeyId},
          {"sharer", share.sharer},     {"sharerKeyId", share.sharerKeyId}, {"wrapped", share.wrapped}};
}

KeyShare shareFrom(const json& map) {
  // Positional like sessionFrom, with the numeric epoch first and five texts after it whose order
  // the compiler cannot check.
  return {json_read::readWhole(map, {"epoch"}), text(map, "recipient"), text(map, "recipientKeyId"),
          text(map, "sharer"), text(map, "sharerKeyId"), text(map, "wrapped")};
}

json channelJson(const Channel& channel) {
  json messages = json::array();
  // Arrays keep the order of the messages, and channelFrom appends them in the same order, so the
  // history survives a save and load unsorted and unchanged.
  for (const ChatRecord& message : channel.messages) messages.push_back(chatJson(message));
  json shares = json::array();
  for (const KeyShare& share : channel.shares) shares.push_back(shareJson(share));
  return {{"id", channel.id},         {"name", channel.name},
          {"kind", channel.kind},     {"hidden", channel.hidden},
          {"messages", messages},     {"currentEpoch", channel.currentEpoch ? json(*channel.currentEpoch) : json()},
          {"shares", shares}};
}

Channel channelFrom(const json& map) {
  Channel channel;
  channel.id = text(map, "id");
  channel.name = text(map, "name");
  channel.kind = json_read::readText(map, {"kind"}, "normal");
  channel.hidden = json_read::readTrueOnly(map, {"hidden"});
  json_read::forEachObject(memberOf(map, "messages"), [&](const json& entry) { channel.messages.push_back(chatFrom(entry)); });
  // Presence is tested before reading, so a file without the key leaves currentEpoch unset instead
  // of giving it whatever readWhole returns for a missing value.
  if (json_read::firstPresent(map, {"currentEpoch"})) channel.currentEpoch = json_read::readWhole(map, {"currentEpoch"});
  json_read::forEachObject(memberOf(map, "shares"), [&](const json& entry) { channel.shares.push_back(shareFrom(entry)); });
  return channel;
}

json roomJson(const Room& room) {
  json channels = json::array();
  for (const Channel& channel : room.channels) channels.push_back(channelJson(channel));
  // The library writes members as an object from user id to role and archivedBy as an array of
  // ids, which is why roomFrom reads one with asObject and the other with asList.
  return {{"id", room.id},           {"name", room.name},           {"ownerId", room.ownerId},
          {"passwordHash", room.passwordHash}, {"members", room.members}, {"archivedBy", room.archivedBy},
          {"channels", channels}};
}

Room roomFrom(const json& map) {
  Room room;
  room.id = text(map, "id");
  room.name = text(map, "name");
  room.ownerId = text(map, "ownerId");
  room.passwordHash = text(map, "passwordHash");
  for (const auto& [userId, role] : json_read::asObject(memberOf(map, "members")).items()) {
    room.members[userId] = json_read::textForm(role);
  }
  for (const json& id : json_read::asList(memberOf(map, "archivedBy"))) room.archivedBy.insert(json_read::textForm(id));
  json_read::forEachObject(memberOf(map, "channels"), [&](const json& entry) { room.channels.push_back(channelFrom(entry)); });
  return room;
}

}  // namespace

Account* ServerState::accountById(const std::string& id) {
  // Uses find and not operator[], which would add an empty account for an unknown id.
  const auto found = accounts.find(id);
  return found == accounts.end() ? nullptr : &found->second;
}

// Accounts are keyed by id, so this walks through them. Both sides are lowered first: "Deniz"
// finds "deniz".
Account* ServerState::accountByUsername(const std::string& username) {
  const std::string wanted = asciiLower(username);
  for (auto& [id, account] : accounts) {
    if (asciiLower(account.username) == wanted) return &account;
  }
  return nullptr;
}

Account* ServerState::accountByEmail(const std::string& email) {
  const std::string wanted = asciiLower(email);
  for (auto& [id, account] : accounts) {
    // Accounts without an address are skipped; otherwise an empty search text would match the
    // first of them.
    if (!account.email.empty() && asciiLower(account.email) == wanted) return &account;
  }
  return nullptr;
}

// Returns the session together with the account that owns it: both pointers are set or both are
// null, so testing one is enough.
std::pair<Account*, Session*> ServerState::sessionByToken(const std::string& token) {
  // Without this, an empty token would match a stored session whose token is empty.
  if (token.empty()) return {nullptr, nullptr};
  for (auto& [id, account] : accounts) {
    for (Session& session : account.sessions) {
      if (session.token == token) return {&account, &session};
    }
  }
  return {nullptr, nullptr};
}

// Finds the entry whichever side asked, so the order of the arguments does not matter: a request
// from mert to deniz is also found as (deniz, mert). A result may still be a pending request;
// callers have to look at accepted.
Friendship* ServerState::friendship(const std::string& a, const std::string& b) {
  for (Friendship& entry : friendships) {
    if ((entry.requester == a && entry.addressee == b) || (entry.requester == b && entry.addressee == a)) return &entry;
  }
  return nullptr;
}

// Searches the channels of the rooms one after another, since a channel id does not tell its room.
// The room is handed out only on a hit: after a null result *room holds what it held before, and
// callers that don't need it may pass null.
Channel* ServerState::channel(const std::string& channelId, Room** room) {
  for (auto& [id, candidate] : rooms) {
    for (Channel& channel : candidate.channels) {
      if (channel.id != channelId) continue;
      if (room != nullptr) *room = &candidate;
      return &channel;
    }
  }
  return nullptr;
}

nlohmann::json ServerState::toJson() const {
  json accountList = json::array();
  // The map key is not written separately; it is repeated as the id inside the record, and
  // fromJson rebuilds the map from there.
  for (const auto& [id, account] : accounts) accountList.push_back(accountJson(account));
  json roomList = json::array();
  for (const auto& [id, room] : rooms) roomList.push_back(roomJson(room));
  json friendList = json::array();
  for (const Friendship& entry : friendships) {
    friendList.push_back({{"requester", entry.requester}, {"addressee", entry.addressee},
                          {"accepted", entry.accepted}, {"since", entry.since}});
  }
  json directList = json::array();
  for (const DirectRecord& message : directMessages) {
    directList.push_back({{"id", message.id}, {"clientMessageId", message.clientMessageId}, {"from", message.from},
                          {"to", message.to}, {"content", message.content}, {"createdAt", message.createdAt}});
  }
  return {{"version", 1}, {"accounts", accountList}, {"rooms", roomList}, {"friendships", friendList},
          {"directMessages", directList}};
}

ServerState ServerState::fromJson(const nlohmann::json& map) {
  ServerState state;
  json_read::forEachObject(memberOf(map, "accounts"), [&](const json& entry) {
    Account account = accountFrom(entry);
    // An entry without an id has no key and is dropped; of two with the same id the later one
    // wins. std::move is only a cast, so account.id is still intact when it is used as the key,
    // and the move happens in the assignment after that.
    if (!account.id.empty()) state.accounts[account.id] = std::move(account);
  });
  json_read::forEachObject(memberOf(map, "rooms"), [&](const json& entry) {
    Room room = roomFrom(entry);
    if (!room.id.empty()) state.rooms[room.id] = std::move(room);
  });
  json_read::forEachObject(memberOf(map, "friendships"), [&](const json& entry) {
    // Filled by position in the order requester, addressee, accepted, since, the same order seed()
    // relies on.
    state.friendships.push_back({text(entry, "requester"), text(entry, "addressee"),
                                 json_read::readTrueOnly(entry, {"accepted"}), text(entry, "since")});
  });
  json_read::forEachObject(memberOf(map, "directMessages"), [&](const json& entry) {
    state.directMessages.push_back({text(entry, "id"), text(entry, "clientMessageId"), text(entry, "from"),
                                    text(entry, "to"), text(entry, "content"), text(entry, "createdAt")});
  });
  return state;
}

void saveStateFile(const ServerState& state, const std::filesystem::path& file) {
  // The new state goes to a neighbour file first, so a failed write leaves the previous state file
  // as it was. Being in the same directory, it can be renamed without copying.
  const std::filesystem::path temporary = file.string() + ".tmp";
  {
    // The inner block closes the stream before the permissions are set and the file is renamed.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << state.toJson().dump(1);
    // Flushing here brings out errors still held back by buffering, such as a full disk, and an
    // earlier failed write is caught too. The throw comes before the rename.
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  // The file holds password digests and session tokens: only its owner reads it.
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Comes last, so the file that takes over the final name is complete and already restricted to
  // its owner.
  std::filesystem::rename(temporary, file);
}

std::optional<ServerState> loadStateFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives nullopt, which callers can tell apart from a damaged one:
  // that throws below.
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string failure;
  const std::optional<json> parsed = json_read::parseDepthLimited(buffer.str(), &failure);
  // A text that parses but holds, say, an array leaves failure empty, so the message falls back to
  // "not an object".
  if (!parsed || !parsed->is_object()) throw std::runtime_error(file.string() + ": " + (failure.empty() ? "not an object" : failure));
  return ServerState::fromJson(*parsed);
}

std::string nowIso() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds are split from one clock reading, so they cannot disagree: 5007 ms
  // gives second 5 and the suffix ".007Z". The zero padding keeps the width fixed, so times
  // compared as text sort in time order.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  GDateTime* time = g_date_time_new_from_unix_utc(millis / 1000);
  gchar* base = g_date_time_format(time, "%Y-%m-%dT%H:%M:%S");
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%03lldZ", static_cast<long long>(millis % 1000));
  std::string out = std::string(base) + suffix;
  // GLib allocated both the text and the time object; they are released only after the text has
  // been copied into out.
  g_free(base);
  g_date_time_unref(time);
  return out;
}

}  // namespace quatrima::devserver
