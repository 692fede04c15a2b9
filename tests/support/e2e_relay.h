// The key side of the server for end-to-end tests: scripted on a FakeServer, it keeps the
// published identity keys and backups, the channels' members, epochs and shares, and relays
// key requests and key-change notices between the connected clients, as the real service does.
// It never sees a key it could read a message with.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_server.h"

namespace quatrima::test {

class E2eRelay {
 public:
  // Welcomes every connection and answers "resume" for the tokens of addUser.
  explicit E2eRelay(FakeServer& server);

  // A session token "token-<userId>" signs in as userId.
  void addUser(const std::string& userId);
  void addMember(const std::string& channelId, const std::string& userId);
  // The stored backup text of a user, if any.
  std::optional<std::string> backupOf(const std::string& userId) const;
  void setBackup(const std::string& userId, std::string backup) { users_[userId].backup = std::move(backup); }
  // Whether a new epoch is announced to the other members at once (default) or left for them
  // to find later.
  void setAnnounceEpochs(bool announce) { announceEpochs_ = announce; }
  // Sends `frame` to every open connection of the user.
  void sendTo(const std::string& userId, const nlohmann::json& frame);

 private:
  struct User {
    std::optional<std::string> current;
    nlohmann::json keys = nlohmann::json::object();
    std::optional<std::string> backup;
    std::set<std::size_t> connections;
  };
  struct Share {
    int64_t epoch;
    std::string recipient;
    std::string recipientKeyId;
    std::string sharer;
    std::string sharerKeyId;
    std::string wrapped;
  };
  struct Channel {
    std::vector<std::string> members;
    std::optional<int64_t> currentEpoch;
    std::vector<Share> shares;
  };

  std::string userOf(const FakeConnection& connection) const;
  nlohmann::json channelKeysFor(const std::string& channelId, const std::string& userId) const;

  FakeServer& server_;
  bool announceEpochs_ = true;
  std::map<std::string, User> users_;
  std::map<std::string, Channel> channels_;
};

}  // namespace quatrima::test
