// Files kept for chat messages for 24 hours on the HTTP origin: the streamed upload
// (POST "/chat-files?channelId|recipientId&name&size" with the session header), which posts the
// chat message that refers to the file; the access request (POST "/chat-files/<id>", session
// header), which returns the file's record and a ticket; and the two addresses the ticket opens
// without a session ("/chat-files/<id>/view", "/chat-files/<id>/content"). The files live in a
// temporary folder of this server and go with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "devserver/hub.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;

namespace quatrima::devserver {

struct StoredFile {
  std::string id;
  std::string name;
  std::string mime;
  std::int64_t size = 0;
  std::string uploaderId;
  std::string channelId;    // shared in a room channel, or
  std::string recipientId;  // sent to a friend
  std::chrono::system_clock::time_point expiresAt;
  std::filesystem::path path;
  std::string state = "ready";

  nlohmann::json toJson() const;
};

class ChatFileStore {
 public:
  static constexpr std::int64_t kMaxBytes = 2'147'483'648;

  explicit ChatFileStore(Hub& hub);
  ~ChatFileStore();
  ChatFileStore(const ChatFileStore&) = delete;
  ChatFileStore& operator=(const ChatFileStore&) = delete;

  // Serves "/chat-files" and everything under it on `server`.
  void attach(SoupServer* server);

  const std::map<std::string, StoredFile>& files() const { return files_; }
  // Marks a file as removed by the server (the card then says why).
  void evict(const std::string& id);

 private:
  struct Upload;
  void begin(SoupServerMessage* message, const std::string& path);
  void finish(SoupServerMessage* message, const std::string& path);
  void answerAccess(SoupServerMessage* message, const std::string& id);
  void answerTicketed(SoupServerMessage* message, const std::string& id, const std::string& kind);
  const Account* accountOf(SoupServerMessage* message);
  bool mayAccess(const Account& account, const StoredFile& file);

  Hub& hub_;
  std::filesystem::path folder_;
  std::map<std::string, StoredFile> files_;
  // ticket -> file id
  std::map<std::string, std::string> tickets_;
};

}  // namespace quatrima::devserver
