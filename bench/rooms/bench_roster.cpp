// Cost of following a busy room's live roster: a "roster" of 500 connected members arrives for
// each presence change (someone mutes, speaks, comes or goes), at 100 changes per second. Each
// one is read in place, merged into the member list and installed as a new state snapshot by
// the client's own dispatcher. Prints the median cost of one update, of its parts, and the share
// of a 16.7 ms frame it takes. Run a release build for meaningful figures.
//
// Then the same updates through a real loopback WebSocket: a libsoup server in a thread of its
// own sends each frame, and the time from asking it to send until the client's new snapshot is
// installed stands beside the time until a bare libsoup client on the same loop got the same
// frame (the floor: reading 320 KB off the socket is a large part of an update).
//
// BENCH_SOCKET_ONLY=1 runs only the socket section, BENCH_SOCKET_ROUNDS=<n> times over (10 by
// default), for a profile of the client's part, e.g.
//   BENCH_SOCKET_ONLY=1 BENCH_SOCKET_ROUNDS=100 perf record -g build/bin/bench_roster
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/models/profile_cache.h"
#include "app/models/repeated_list.h"
#include "app/models/room_messages.h"
#include "app/models/roster_reads.h"
#include "app/services/quatrima_client.h"
#include "bench/support/bench_sockets.h"
#include "bench/support/threaded_websocket_server.h"
#include "tests/support/client_test_access.h"
#include "tests/support/fake_server.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 500;
constexpr int kUpdatesPerSecond = 100;

nlohmann::json member(int index, int change) {
  // Change `change` flips the mute, speaking and presence of one member.
  const bool flipped = index == change % kMembers;
  return {{"id", "conn-" + std::to_string(index)},
          {"userId", "user-" + std::to_string(index)},
          {"name", "Üye " + std::to_string(index)},
          {"username", "uye" + std::to_string(index)},
          {"channelId", index % 5 == 0 ? nlohmann::json("ses-1") : nlohmann::json(nullptr)},
          {"muted", flipped ? change % 2 == 0 : false},
          {"speaking", flipped && change % 3 == 0},
          {"role", index == 0 ? "owner" : "member"},
          {"nameColor", "#55e7ff"},
          {"avatarColor", "#55e7ff"},
          {"avatarImage", "/profile-avatars/" + std::to_string(index) + ".png"},
          {"statusText", "Çevrimiçi"},
          {"presenceStatus", flipped ? "away" : "online"},
          {"platform", "linux"},
          {"appVersion", "5.0.83"}};
}

std::string rosterText(int change) {
  nlohmann::json frame = {{"type", "roster"}, {"screenShares", nlohmann::json::array()}};
  for (int i = 0; i < kMembers; ++i) frame["users"].push_back(member(i, change));
  return frame.dump();
}

template <class Work>
double medianMicros(int rounds, int iterations, Work&& work) {
  std::vector<double> perCall;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) work(round * iterations + i);
    perCall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations);
  }
  std::sort(perCall.begin(), perCall.end());
  return perCall[perCall.size() / 2];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct SocketFigures {
  double bare = 0;
  double client = 0;
  double ratio = 0;  // the median of each update's ratio to the bare receive just before it
};

// Each change is sent to the bare receiver, then to the client, one at a time, so the two see
// the same load; returns the medians in microseconds.
SocketFigures throughSocket(const std::vector<std::string>& texts, int rounds) {
  bench::ThreadedWebSocketServer server(test::FakeServer::welcomeFrame().dump());
  bench::BareReceiver bare;
  if (server.url().empty() || !bare.open(server.url())) return {};
  std::unique_ptr<QuatrimaClient> client = bench::connectedClient(server.url());
  if (!client) return {};
  QuatrimaClientTestAccess::update(*client, {.clientId = std::string("conn-0"),
                                             .currentRoomId = std::string("ABC1234"),
                                             .voiceChannelId = std::string("ses-1")});
  std::vector<double> bareTimes, clientTimes, ratios;
  for (int round = 0; round < rounds; ++round) {
    for (const std::string& text : texts) {
      const long got = bare.received();
      auto start = Clock::now();
      server.send(0, {&text});
      bench::pumpWhile([&] { return bare.received() == got; });
      const double bareTime = std::chrono::duration<double, std::micro>(Clock::now() - start).count();

      const std::uint64_t revision = client->stateRevision();
      start = Clock::now();
      server.send(1, {&text});
      bench::pumpWhile([&] { return client->stateRevision() == revision; });
      const double clientTime = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      if (round == 0) continue;  // the first round warms both ends
      bareTimes.push_back(bareTime);
      clientTimes.push_back(clientTime);
      ratios.push_back(clientTime / bareTime);
    }
  }
  client->dispose();
  return {median(bareTimes), median(clientTimes), median(ratios)};
}

// The update handed to the client's dispatcher in the same process, whole and in its parts;
// prints the figures and returns whether every part did its work.
bool inProcess(const std::vector<std::string>& texts) {
  QuatrimaClient client;
  QuatrimaClientTestAccess::update(client, {.connected = true,
                                            .clientId = std::string("conn-0"),
                                            .currentRoomId = std::string("ABC1234"),
                                            .voiceChannelId = std::string("ses-1")});
  QuatrimaClientTestAccess::receiveText(client, texts[0]);

  // The whole update as the client runs it: parse, decode through the profile cache, merge with
  // the shown members, new snapshot, one notification.
  const double update = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    QuatrimaClientTestAccess::receiveText(client, texts[static_cast<std::size_t>(i % kUpdatesPerSecond)]);
  });

  // Its parts, on the same frames.
  ProfileCache profiles;
  std::size_t sink = 0;
  const double parse = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    json_read::ParsedJson parsed;
    sink += parsed.read(texts[static_cast<std::size_t>(i % kUpdatesPerSecond)]) ? parsed.root().size() : 0;
  });
  // The same text built into a nlohmann value, which the roster no longer needs, and nlohmann's
  // own parser, for comparison with the client's reader.
  const double treeParse = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    sink += json_read::parseDepthLimited(texts[static_cast<std::size_t>(i % kUpdatesPerSecond)])->size();
  });
  const double plainParse = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    sink += nlohmann::json::parse(texts[static_cast<std::size_t>(i % kUpdatesPerSecond)]).size();
  });
  std::vector<json_read::ParsedJson> frames(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) frames[i].read(texts[i]);
  const auto frame = [&frames](int i) { return frames[static_cast<std::size_t>(i % kUpdatesPerSecond)].root(); };
  const double decode = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    sink += RosterMessage::read(frame(i), profiles, true).users.size();
  });
  // The same with the members of the roster before kept, as the client reads them.
  ProfileCache keptProfiles;
  RosterReads reads;
  const double decodeKept = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    sink += RosterMessage::read(frame(i), keptProfiles, true, &reads).users.size();
  });
  // The reading as the client runs it: each roster compared as text with the one before, and
  // only the members that differ parsed and read.
  json_read::RepeatedList repeatedList("users");
  repeatedList.keep(texts.back());
  ProfileCache repeatProfiles;
  RosterReads repeatReads;
  const double repeatRead = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    const std::string& text = texts[static_cast<std::size_t>(i % kUpdatesPerSecond)];
    json_read::ParsedJson reduced;
    const std::optional<json_read::ListRepeat> repeat = repeatedList.readRepeat(text, reduced);
    if (!repeat) {
      reduced.read(text);
      repeatedList.keep(text);
    }
    json_read::ListFrame listFrame(reduced.root(), repeat, repeatedList);
    sink += RosterMessage::read(listFrame, repeatProfiles, true, repeatReads).users.size();
  });
  std::vector<ImmutableList<RoomUser>> lists;
  for (const auto& parsed : frames) lists.push_back(RosterMessage::read(parsed.root(), profiles, true).users);
  const QuatrimaStatePtr shown = client.statePtr();
  // The merge shares the read members; the shown list is not the one it made before, so each
  // merge indexes the users.
  const double merge = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    sink += mergeRoomMemberPresence(shown->users(), lists[static_cast<std::size_t>(i % kUpdatesPerSecond)]).size();
  });
  // The merge as the client runs it for each roster: the shown list is the one the merge made
  // from the roster before, in the same order.
  std::vector<ImmutableList<RoomUser>> merged{lists[0]};
  for (std::size_t i = 1; i < lists.size(); ++i) merged.push_back(mergeRoomMemberPresence(merged.back(), lists[i], true));
  const double mergeInOrder = medianMicros(9, kUpdatesPerSecond, [&](int i) {
    const auto at = static_cast<std::size_t>(i % kUpdatesPerSecond);
    sink += mergeRoomMemberPresence(merged[at == 0 ? lists.size() - 1 : at - 1], lists[at], true).size();
  });
  QuatrimaStatePtr next;
  const double copy = medianMicros(9, kUpdatesPerSecond * 10, [&](int i) {
    next = shown->copyWith({.users = lists[static_cast<std::size_t>(i % kUpdatesPerSecond)]});
  });

  std::printf("roster of %d members, %d presence changes per second\n", kMembers, kUpdatesPerSecond);
  std::printf("  one update through the client   %8.1f us  (%.1f%% of a 16.7 ms frame; goal: under 1000 us)\n",
              update, update / 16'666.7 * 100);
  std::printf("    read as a repeat of the last  %8.1f us  (the text compared, changed members parsed and read)\n",
              repeatRead);
  std::printf("    or read whole: JSON parsed    %8.1f us\n", parse);
  std::printf("      (into a nlohmann value      %8.1f us)\n", treeParse);
  std::printf("      (nlohmann's parser alone    %8.1f us)\n", plainParse);
  std::printf("    read into RoomUser            %8.1f us\n", decodeKept);
  std::printf("      (reading every member again %8.1f us)\n", decode);
  std::printf("    merged with the shown members %8.1f us\n", merge);
  std::printf("      (onto the list it made last %8.1f us)\n", mergeInOrder);
  std::printf("    state copy with the new list  %8.2f us\n", copy);
  std::printf("  a second of changes             %8.1f ms\n", update * kUpdatesPerSecond / 1000);
  client.dispose();
  return sink > 0 && next != nullptr;
}

}  // namespace

int main() {
  // A second of changes, prepared up front so that building the text is not measured.
  std::vector<std::string> texts;
  for (int change = 0; change < kUpdatesPerSecond; ++change) texts.push_back(rosterText(change));

  const char* socketOnly = std::getenv("BENCH_SOCKET_ONLY");
  const bool worked = (socketOnly != nullptr && std::string(socketOnly) == "1") || inProcess(texts);
  const char* rounds = std::getenv("BENCH_SOCKET_ROUNDS");
  const SocketFigures socket = throughSocket(texts, rounds != nullptr ? std::max(2, std::atoi(rounds)) : 10);
  if (socket.bare == 0) {
    std::fprintf(stderr, "the socket benchmark did not connect\n");
    return 1;
  }
  std::printf("through a loopback WebSocket from a libsoup server in another thread (%zu KB a frame):\n",
              texts[0].size() / 1024);
  std::printf("  bare libsoup receive (floor)    %8.1f us\n", socket.bare);
  std::printf("  one update through the client   %8.1f us  (goal: under 1000 us)\n", socket.client);
  std::printf("  ratio to the floor              %8.2fx  (median of each update's ratio; goal: at most 2x)\n",
              socket.ratio);
  return worked ? 0 : 1;
}
