// Cost of the two hot paths of the client's data layer:
//   - one copyWith on a snapshot of a busy room (500 messages, 200 members), the operation
//     behind every state change the screens see, and a message appended to its channel next to
//     a plain status change (the floor; the goal is within 10 times it);
//   - reading a 100-message "messageList" frame into ChatMessage records.
// Prints the median of several rounds; run a release build for meaningful figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/chat_message.h"
#include "app/models/json_read.h"
#include "app/models/room_user.h"
#include "app/models/quatrima_state.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

std::string uuidLike(int seed) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08x-4e2b-4c1d-9a7f-%012x", seed * 2654435761u, seed);
  return buffer;
}

nlohmann::json messageJson(int index) {
  nlohmann::json message = {
      {"id", uuidLike(index)},
      {"channelId", "genel-sohbet"},
      {"userId", uuidLike(1000 + index % 20)},
      {"name", "Üye " + std::to_string(index % 20)},
      {"accountName", "uye" + std::to_string(index % 20)},
      // A room message arrives as an end-to-end envelope of a few hundred characters.
      {"content", "e2g1." + std::string(320, static_cast<char>('A' + index % 26))},
      {"createdAt", "2024-03-05T10:" + std::string(index % 60 < 10 ? "0" : "") +
                        std::to_string(index % 60) + ":00.123Z"},
      {"avatarColor", "#55e7ff"},
      {"avatarImage", "/profile-avatars/" + std::string(64, 'a') + ".png"},
      {"nameColor", "#ffcc00"},
      {"replyTo", nullptr},
      {"pinned", index % 50 == 0},
      {"editedAt", nullptr},
      {"deletedAt", nullptr},
      {"expiresAt", nullptr},
  };
  if (index % 4 == 0) {
    message["reactions"] = {{"👍", {uuidLike(1), uuidLike(2)}}, {"🔥", {uuidLike(3)}}};
  }
  return message;
}

nlohmann::json memberJson(int index) {
  return {{"id", "conn-" + std::to_string(index)},
          {"userId", uuidLike(1000 + index)},
          {"name", "Üye " + std::to_string(index)},
          {"username", "uye" + std::to_string(index)},
          {"role", index == 0 ? "owner" : "member"},
          {"nameColor", "#55e7ff"},
          {"avatarColor", "#55e7ff"},
          {"avatarImage", ""},
          {"statusText", "Çevrimiçi"},
          {"presenceStatus", "online"},
          {"platform", "linux"},
          {"lastSeenAt", "2024-03-05T10:00:00Z"}};
}

template <class Work>
double medianNanos(int rounds, int iterations, Work&& work) {
  std::vector<double> perCall;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) work(i);
    const auto elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    perCall.push_back(elapsed / iterations);
  }
  std::sort(perCall.begin(), perCall.end());
  return perCall[perCall.size() / 2];
}

}  // namespace

int main() {
  const DateTime now = std::chrono::system_clock::now();

  std::vector<ChatMessage> messages;
  for (int i = 0; i < 500; ++i) messages.push_back(ChatMessage::fromJson(messageJson(i), now));
  std::vector<RoomUser> members;
  for (int i = 0; i < 200; ++i) members.push_back(RoomUser::fromJson(memberJson(i)));
  const auto self = QuatrimaUser::fromJson({{"id", uuidLike(1000)}, {"username", "uye0"}});
  const QuatrimaStatePtr busy = QuatrimaState::create({.connected = true,
                                                       .status = std::string("Bağlandı."),
                                                       .user = self,
                                                       .currentRoomId = std::string("ABC1234"),
                                                       .roomRole = std::string("owner"),
                                                       .users = members,
                                                       .messages = messages,
                                                       .incomingCallFrom = members[1],
                                                       .activeCallPeer = members[2]});

  // Keep every result alive until the end of a round so the work cannot be optimised away.
  QuatrimaStatePtr sink;
  const double statusChange = medianNanos(9, 20000, [&](int i) {
    sink = busy->copyWith({.status = (i & 1) ? std::string("Bağlandı.") : std::string("Hazır.")});
  });
  const double speakingChange = medianNanos(9, 20000, [&](int i) {
    sink = busy->copyWith({.speakingClientIds = TextSet{"conn-" + std::to_string(i % 200)}});
  });
  const double roomCleared = medianNanos(9, 20000, [&](int) {
    sink = busy->copyWith({.clearRoom = true});
  });
  // A new message, as the room chat adds it: the list shares the messages it already holds.
  const double messageAppended = medianNanos(9, 20000, [&](int) {
    sink = busy->copyWith({.messages = busy->messages().withAppended(messages.front())});
  });

  nlohmann::json frame = {{"type", "messageList"}, {"channelId", "genel-sohbet"}};
  for (int i = 0; i < 100; ++i) frame["messages"].push_back(messageJson(i));
  const std::string text = frame.dump();

  std::size_t parsedCount = 0;
  const double decode = medianNanos(9, 200, [&](int) {
    const auto decoded = nlohmann::json::parse(text);
    parsedCount += decoded.size();
  });
  // The parse that outside input goes through: the same, with the nesting limit.
  const double limitedDecode = medianNanos(9, 200, [&](int) {
    const auto limited = json_read::parseDepthLimited(text);
    parsedCount += limited ? limited->size() : 0;
  });
  const auto decoded = nlohmann::json::parse(text);
  const double read = medianNanos(9, 200, [&](int) {
    std::vector<ChatMessage> list;
    const auto& items = json_read::asList(decoded["messages"]);
    list.reserve(items.size());
    for (const auto& item : items) list.push_back(ChatMessage::fromJson(item, now));
    parsedCount += list.size();
  });

  std::printf("copyWith on 500 messages / 200 members\n");
  std::printf("  status text changed          %8.0f ns\n", statusChange);
  std::printf("  speaking set replaced        %8.0f ns\n", speakingChange);
  std::printf("  clearRoom                    %8.0f ns\n", roomCleared);
  std::printf("  message appended             %8.0f ns  (%.1fx the status change; goal: within 10x)\n",
              messageAppended, messageAppended / statusChange);
  std::printf("messageList of 100 messages (%zu bytes)\n", text.size());
  std::printf("  JSON text decoded            %8.1f us\n", decode / 1000);
  std::printf("  decoded with the depth limit %8.1f us\n", limitedDecode / 1000);
  std::printf("  read into ChatMessage        %8.1f us\n", read / 1000);
  std::printf("  total                        %8.1f us\n", (decode + read) / 1000);
  return sink && parsedCount > 0 ? 0 : 1;
}
