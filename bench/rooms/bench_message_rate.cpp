// How many chat messages per second the client takes in: "message" frames with ~200 bytes of
// text, sent over a loopback WebSocket as fast as the socket takes them, read by the client's
// own socket, dispatcher and room chat into the state of a channel that holds 500 messages.
// Rounds of every kind alternate, so a change of the machine's load hits all of them; prints
// the median rate of each and the ratios. Run a release build for meaningful figures.
//
// Three floors, each a bare libsoup WebSocket client on the same loop receiving the same frames
// and doing nothing with them:
//  - a libsoup server in a thread of its own sends the frames, to the bare client and then to
//    the client, as a server in another process would: the sending is not on the receiving
//    loop. This is the rate the goal is set against.
//  - libsoup at both ends on one loop: the test fake server sends the frames from the same
//    loop, so its own framing and writing share the loop with the reading.
//  - the receiving side alone: a plain TCP thread answers the opening handshake and then writes
//    the prepared frames in one go, so only the receiving end's own work is counted; the
//    stricter of the two.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "app/models/chat_message.h"
#include "app/services/quatrima_client.h"
#include "bench/support/bench_sockets.h"
#include "bench/support/threaded_websocket_server.h"
#include "tests/support/client_test_access.h"
#include "tests/support/fake_server.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9;
constexpr int kFramesPerRound = 5000;
constexpr int kHeldMessages = 500;
const char* const kChannel = "genel-sohbet";

std::string messageFrame(int index) {
  // About 200 bytes of Turkish text, different in every frame.
  std::string text = "Mesaj " + std::to_string(index) + ": ";
  while (text.size() < 200) text += "akşam toplantısı için odaya geliyorum, ";
  text.resize(200);
  while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 || static_cast<unsigned char>(text.back()) >= 0xC0) {
    text.pop_back();  // never cut a character in two
  }
  const nlohmann::json frame = {
      {"type", "message"},
      {"message",
       {{"id", "m-" + std::to_string(index)},
        {"channelId", kChannel},
        {"userId", "user-" + std::to_string(index % 20)},
        {"name", "Üye " + std::to_string(index % 20)},
        {"accountName", "uye" + std::to_string(index % 20)},
        {"content", text},
        {"createdAt", "2026-12-17T10:15:30.123Z"},
        {"avatarColor", "#55e7ff"},
        {"avatarImage", "/profile-avatars/uye" + std::to_string(index % 20) + ".png"},
        {"nameColor", "#ffcc00"},
        {"replyTo", nullptr},
        {"pinned", false}}}};
  return frame.dump();
}

// The bytes of one unmasked server-to-client text frame.
void appendWireFrame(std::string& wire, const std::string& payload) {
  wire += static_cast<char>(0x81);
  if (payload.size() < 126) {
    wire += static_cast<char>(payload.size());
  } else {
    wire += static_cast<char>(126);
    wire += static_cast<char>((payload.size() >> 8) & 0xFF);
    wire += static_cast<char>(payload.size() & 0xFF);
  }
  wire += payload;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (written <= 0) return false;
    sent += static_cast<std::size_t>(written);
  }
  return true;
}

// Accepts WebSocket connections on loopback, greets each with a "welcome" frame, then writes
// the prepared frames to whichever connection it is told to.
class BlastServer {
 public:
  BlastServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~BlastServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  int connectionCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }
  // Writes `wire` to the connection accepted `connection`-th (0 first).
  void blast(int connection, const std::string* wire) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({connection, wire});
    }
    wake_.notify_all();
  }

 private:
  struct Job {
    int connection;
    const std::string* wire;
  };

  void run() {
    for (int accepted = 0; accepted < 2; ++accepted) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (!handshake(fd)) return;
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
    }
    while (true) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      const Job job = jobs_.front();
      jobs_.pop_front();
      const int fd = connections_[static_cast<std::size_t>(job.connection)];
      lock.unlock();
      writeAll(fd, *job.wire);
    }
  }

  static bool handshake(int fd) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string lower = request;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t keyAt = lower.find("sec-websocket-key:");
    if (keyAt == std::string::npos) return false;
    std::size_t start = keyAt + 18;
    while (request[start] == ' ') ++start;
    const std::string key = request.substr(start, request.find("\r\n", start) - start) +
                            "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    guint8 digest[20];
    gsize digestLength = sizeof digest;
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(key.data()), static_cast<gssize>(key.size()));
    g_checksum_get_digest(checksum, digest, &digestLength);
    g_checksum_free(checksum);
    gchar* accept = g_base64_encode(digest, digestLength);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                               "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
    g_free(accept);
    std::string greeting = answer;
    appendWireFrame(greeting, nlohmann::json{{"type", "welcome"},
                                             {"capabilities", nlohmann::json::object()},
                                             {"serverVersion", "bench"},
                                             {"clientId", "conn-bench"},
                                             {"iceServers", nlohmann::json::array()}}
                                  .dump());
    return writeAll(fd, greeting);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<int> connections_;
  bool stopping_ = false;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::vector<std::vector<std::string>> payloads(kRounds);
  std::vector<std::string> wires(kRounds);
  std::size_t frameBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    wires[static_cast<std::size_t>(round)].reserve(kFramesPerRound * 512);
    for (int i = 0; i < kFramesPerRound; ++i) {
      std::string frame = messageFrame(round * kFramesPerRound + i);
      frameBytes += frame.size();
      appendWireFrame(wires[static_cast<std::size_t>(round)], frame);
      payloads[static_cast<std::size_t>(round)].push_back(std::move(frame));
    }
  }

  // The receiving side alone. The floor's socket first: the server numbers connections in the
  // order it accepts them.
  BlastServer blaster;
  bench::BareReceiver blastRaw;
  if (!blastRaw.open(blaster.url())) {
    std::fprintf(stderr, "the bare socket did not open\n");
    return 1;
  }
  std::unique_ptr<QuatrimaClient> blastClient = bench::connectedClient(blaster.url());

  // libsoup at both ends: the fake server welcomes every connection.
  test::FakeServer server;
  server.onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame()); });
  bench::BareReceiver loopRaw;
  if (blastClient == nullptr || !loopRaw.open(server.url())) {
    std::fprintf(stderr, "a socket did not open\n");
    return 1;
  }
  std::unique_ptr<QuatrimaClient> loopClient = bench::connectedClient(server.url());
  if (loopClient == nullptr || server.connectionCount() != 2) {
    std::fprintf(stderr, "the client did not connect\n");
    return 1;
  }

  // A libsoup server in its own thread.
  bench::ThreadedWebSocketServer threaded(test::FakeServer::welcomeFrame().dump());
  bench::BareReceiver threadRaw;
  if (threaded.url().empty() || !threadRaw.open(threaded.url())) {
    std::fprintf(stderr, "the threaded server's bare socket did not open\n");
    return 1;
  }
  std::unique_ptr<QuatrimaClient> threadClient = bench::connectedClient(threaded.url());
  if (threadClient == nullptr) {
    std::fprintf(stderr, "the client did not connect to the threaded server\n");
    return 1;
  }

  // A channel that already holds a page of history.
  std::vector<ChatMessage> history;
  const DateTime now = std::chrono::system_clock::now();
  for (int i = 0; i < kHeldMessages; ++i) {
    history.push_back(ChatMessage::fromJson(nlohmann::json::parse(messageFrame(-1 - i))["message"], now));
  }
  const ChatMessageList held(std::move(history));
  const auto holdHistory = [&](QuatrimaClient& client) {
    QuatrimaClientTestAccess::update(client, {.desktopNotifications = false,
                                              .currentRoomId = std::string("ABC1234"),
                                              .selectedChannelId = std::string(kChannel),
                                              .messages = held});
  };
  const auto rate = [](Clock::time_point start) {
    return kFramesPerRound / std::chrono::duration<double>(Clock::now() - start).count();
  };

  std::vector<double> blastRawRates, blastClientRates, loopRawRates, loopClientRates, threadRawRates,
      threadClientRates;
  for (int round = 0; round < kRounds; ++round) {
    const std::string* wire = &wires[static_cast<std::size_t>(round)];
    const std::vector<std::string>& frames = payloads[static_cast<std::size_t>(round)];
    std::vector<const std::string*> texts;
    for (const std::string& frame : frames) texts.push_back(&frame);

    long target = threadRaw.received() + kFramesPerRound;
    auto start = Clock::now();
    threaded.send(0, texts);
    bench::pumpWhile([&] { return threadRaw.received() < target; });
    threadRawRates.push_back(rate(start));

    holdHistory(*threadClient);
    const std::size_t clientTarget = held.size() + kFramesPerRound;
    start = Clock::now();
    threaded.send(1, texts);
    bench::pumpWhile([&] { return threadClient->state().messages().size() < clientTarget; });
    threadClientRates.push_back(rate(start));

    target = blastRaw.received() + kFramesPerRound;
    start = Clock::now();
    blaster.blast(0, wire);
    bench::pumpWhile([&] { return blastRaw.received() < target; });
    blastRawRates.push_back(rate(start));

    holdHistory(*blastClient);
    start = Clock::now();
    blaster.blast(1, wire);
    bench::pumpWhile([&] { return blastClient->state().messages().size() < clientTarget; });
    blastClientRates.push_back(rate(start));

    target = loopRaw.received() + kFramesPerRound;
    start = Clock::now();
    for (const std::string& frame : frames) server.connection(0).sendText(frame);
    bench::pumpWhile([&] { return loopRaw.received() < target; });
    loopRawRates.push_back(rate(start));

    holdHistory(*loopClient);
    start = Clock::now();
    for (const std::string& frame : frames) server.connection(1).sendText(frame);
    bench::pumpWhile([&] { return loopClient->state().messages().size() < clientTarget; });
    loopClientRates.push_back(rate(start));
  }
  // The client's own share without the socket: the same frames handed straight to the core.
  std::vector<std::string> frames;
  for (int i = 0; i < kFramesPerRound; ++i) frames.push_back(messageFrame(kRounds * kFramesPerRound + i));
  std::vector<double> inProcess;
  for (int round = 0; round < kRounds; ++round) {
    QuatrimaClientTestAccess::update(*blastClient, {.messages = held});
    const auto start = Clock::now();
    for (const std::string& frame : frames) QuatrimaClientTestAccess::receiveText(*blastClient, frame);
    inProcess.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kFramesPerRound);
  }

  const double loopRaw_ = median(loopRawRates);
  const double loopClient_ = median(loopClientRates);
  const double blastRaw_ = median(blastRawRates);
  const double blastClient_ = median(blastClientRates);
  const double threadRaw_ = median(threadRawRates);
  const double threadClient_ = median(threadClientRates);
  std::printf("\"message\" frames of %zu bytes on average, %d per round, median of %d rounds\n",
              frameBytes / (kRounds * kFramesPerRound), kFramesPerRound, kRounds);
  std::printf("a libsoup server in another thread:\n");
  std::printf("  bare libsoup WebSocket (floor)      %9.0f frames/s  (%.2f us each)\n", threadRaw_, 1e6 / threadRaw_);
  std::printf("  client: socket, dispatcher, state   %9.0f frames/s  (%.2f us each)\n", threadClient_,
              1e6 / threadClient_);
  std::printf("  ratio to the floor                  %9.3fx  (goal: at least 0.70x)\n", threadClient_ / threadRaw_);
  std::printf("libsoup at both ends (the fake server on the same loop):\n");
  std::printf("  bare libsoup WebSocket (floor)      %9.0f frames/s  (%.2f us each)\n", loopRaw_, 1e6 / loopRaw_);
  std::printf("  client: socket, dispatcher, state   %9.0f frames/s  (%.2f us each)\n", loopClient_, 1e6 / loopClient_);
  std::printf("  ratio to the floor                  %9.3fx\n", loopClient_ / loopRaw_);
  std::printf("the receiving side alone (a plain sender thread):\n");
  std::printf("  bare libsoup WebSocket (floor)      %9.0f frames/s  (%.2f us each)\n", blastRaw_, 1e6 / blastRaw_);
  std::printf("  client: socket, dispatcher, state   %9.0f frames/s  (%.2f us each)\n", blastClient_, 1e6 / blastClient_);
  std::printf("  ratio to the floor                  %9.3fx\n", blastClient_ / blastRaw_);
  std::printf("the frame in the client               %9.2f us  (parse, dispatch, room chat, new state; no socket)\n",
              median(inProcess));

  threadClient->dispose();
  loopClient->dispose();
  blastClient->dispose();
  return 0;
}
