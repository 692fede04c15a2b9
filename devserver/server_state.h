// What the development server remembers: accounts, sessions, friendships and direct messages,
// rooms with their channels and messages, and the end-to-end key material clients publish (which
// the server relays and stores but can never read a message with). Held in memory; written to
// and read from one JSON file when the server was given one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quatrima::devserver {

struct Session {
  std::string id;
  std::string token;
  std::string deviceInfo;
  std::string createdAt;
  std::string lastSeen;
};

struct Account {
  std::string id;
  std::string username;
  std::string email;
  std::string passwordHash;
  std::string displayName;
  std::string statusText;
  std::string avatarColor = "#55e7ff";
  std::string nameColor = "#ffffff";
  std::string avatarImage;
  std::string presenceStatus = "online";
  bool showLastSeen = true;
  std::string lastSeenAt;
  std::string privacyNoticeAcknowledged;
  // Base32 secret of the authenticator app; empty while two-factor sign-in is off.
  std::string totpSecret;
  // The notification rules as JSON text, in the order the client wrote them: the first rules
  // count, so the order is kept.
  std::string notificationSettings = "{}";
  std::vector<Session> sessions;
  std::set<std::string> blocked;
  // End-to-end: the published public keys by key id, the current one, the encrypted backup.
  std::map<std::string, std::string> e2eKeys;
  std::string e2eCurrentKey;
  std::optional<std::string> e2eBackup;
};

struct ChatRecord {
  std::string id;
  std::string clientMessageId;
  std::string userId;
  std::string content;
  std::string createdAt;
  std::optional<std::string> replyTo;
  std::optional<std::string> editedAt;
  std::optional<std::string> deletedAt;
  bool pinned = false;
  nlohmann::json reactions = nlohmann::json::object();
};

struct DirectRecord {
  std::string id;
  std::string clientMessageId;
  std::string from;
  std::string to;
  std::string content;
  std::string createdAt;
};

struct KeyShare {
  std::int64_t epoch = 0;
  std::string recipient;
  std::string recipientKeyId;
  std::string sharer;
  std::string sharerKeyId;
  std::string wrapped;
};

struct Channel {
  std::string id;
  std::string name;
  std::string kind = "normal";
  bool hidden = false;
  std::vector<ChatRecord> messages;
  std::optional<std::int64_t> currentEpoch;
  std::vector<KeyShare> shares;
};

struct Room {
  std::string id;
  std::string name;
  std::string ownerId;
  // Empty: anyone with the code may join.
  std::string passwordHash;
  // user id -> "owner", "admin" or "member"
  std::map<std::string, std::string> members;
  std::set<std::string> archivedBy;
  std::vector<Channel> channels;
};

// A friendship or a request: `requester` asked `addressee`; accepted once both agreed.
struct Friendship {
  std::string requester;
  std::string addressee;
  bool accepted = false;
  std::string since;
};

struct ServerState {
  std::map<std::string, Account> accounts;  // by id
  std::map<std::string, Room> rooms;        // by id
  std::vector<Friendship> friendships;
  std::vector<DirectRecord> directMessages;

  Account* accountById(const std::string& id);
  Account* accountByUsername(const std::string& username);
  Account* accountByEmail(const std::string& email);
  // The account and session a token names.
  std::pair<Account*, Session*> sessionByToken(const std::string& token);
  Friendship* friendship(const std::string& a, const std::string& b);
  Channel* channel(const std::string& channelId, Room** room = nullptr);

  nlohmann::json toJson() const;
  static ServerState fromJson(const nlohmann::json& json);
};

// The file is written whole to a temporary neighbour and renamed over the old one, so a crash
// never leaves half a state behind.
void saveStateFile(const ServerState& state, const std::filesystem::path& file);
// Nothing when the file does not exist; throws when it exists and cannot be read.
std::optional<ServerState> loadStateFile(const std::filesystem::path& file);

// The current UTC time as ISO-8601 with milliseconds ("2026-12-18T05:00:00.000Z").
std::string nowIso();

}  // namespace quatrima::devserver
