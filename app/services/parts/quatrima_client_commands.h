// The account, room, friend and launch-link commands of the client, and the waiters of the
// few commands whose caller waits for the server's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/models/user_suggestion.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

class QuatrimaClient;

class QuatrimaClientCommands {
 public:
  explicit QuatrimaClientCommands(QuatrimaClient& client) : client_(client) {}

  // The running friend request by user name waits here: none on success, else the error text.
  std::optional<qtk::Completer<std::optional<std::string>>> friendRequestCompleter;
  std::optional<std::string> friendRequestUsername;

  // The profile-link lookup.
  std::optional<std::string> pendingProfileQuery;
  std::optional<UserSuggestion> pendingProfileResult;
  bool profileLinkLoading = false;
  std::string profileLinkError;
  qtk::Timer profileLinkTimer;

  // Room archive requests waiting for their answer.
  std::set<std::string> pendingArchiveRoomIds;
  std::map<std::string, std::chrono::steady_clock::time_point> archiveRequestTimes;
  // The last archive announcement and its counter; the app shell toasts each new one.
  std::string roomArchiveNotice;
  std::int64_t roomArchiveNoticeSerial = 0;

  // The pending account deletion: none when it succeeded, else the error text. Dispose leaves
  // it alone; its own time-out ends it.
  std::optional<qtk::Completer<std::optional<std::string>>> _accountDeletion;

  // Requests the session messages start after sign-in. They arrive with the account, room and
  // friend commands; until then they send nothing.
  void listRooms() {}
  void listFriends() {}
  void _resolvePendingProfile() {}
  void requestAccountSafety() {}
  void requestAccountSessions() {}
  void requestTwoFactorStatus() {}
  void _resetAccountSafety() {}
  // Announces an archive result: notice, counter and status line, without a notification.
  void _announceRoomArchive(const std::string& text);

  // The first two steps of the client's dispose: the profile-link timer stops and a waiting
  // friend request ends with "Sunucudan yanıt gelmedi…".
  void _endWaitsForDispose();

 private:
  QuatrimaClient& client_;
};

}  // namespace quatrima
