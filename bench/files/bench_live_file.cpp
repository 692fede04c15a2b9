// A live file of 256 MiB on loopback: the client receiving it (credits, the serial queue, each
// chunk written to disk) against a bare webrtcbin pair that carries the same 64 KiB chunks under
// the same credit window and only counts them, in the same run, alternating. Prints the
// throughput of each, their ratio, and how much the process's resident memory grew while the
// client received.
//
//   dbus-run-session -- scripts/test-session.sh build --run $PWD/build/bin/bench_live_file
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/files/files_module.h"
#include "app/services/client/files/live_file_flow.h"
#include "app/services/media/gst_media_engine.h"
#include "app/services/quatrima_client.h"
#include "tests/support/fake_server.h"
#include "tests/support/live_file_sender.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSize = 256LL * 1024 * 1024;
constexpr int kRounds = 3;

// The current resident size from the kernel's "VmRSS:" line. The label is six characters long;
// stol skips the blanks after it and stops at the unit. Returns 0 if there is no such line.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Answers an offer in the order WebRTC asks for: the remote description first, then the answer,
// which becomes the local description before it is sent. The arguments are taken by value because
// the coroutine can still be suspended after the caller's own variables are gone.
qtk::Future<void> answerOffer(std::shared_ptr<media::PeerConnection> peer, std::string sdp,
                              std::function<void(const std::string&)> sendAnswer) {
  auto applying = peer->setRemoteDescription({"offer", sdp});
  co_await applying;
  auto answering = peer->createAnswer();
  const media::SessionDescription answer = co_await answering;
  auto local = peer->setLocalDescription(answer);
  co_await local;
  sendAnswer(answer.sdp);
}

// The floor: the receiving end of a bare pair, which credits as the client does but writes nothing.
double barePair(const std::shared_ptr<media::MediaEngine>& receiving, const std::shared_ptr<media::MediaEngine>& sending) {
  std::shared_ptr<media::PeerConnection> receiver = receiving->createPeerConnection({});
  std::shared_ptr<media::DataChannel> channel;
  std::int64_t received = 0;
  std::int64_t credited = 0;
  bool done = false;
  // The sender's signals go straight to the receiver, with no server between: a description is
  // answered, a candidate is added. The callback refers to `sender` itself to hand the answer
  // back.
  test::LiveFileSender sender(sending, kSize, [&](const json& data) {
    if (data.contains("description")) {
      auto answering = answerOffer(receiver, data["description"]["sdp"].get<std::string>(), [&](const std::string& sdp) {
        sender.receiveSignal({{"description", {{"type", "answer"}, {"sdp", sdp}}}});
      });
      (void)answering;
    } else if (data.contains("candidate")) {
      auto adding = receiver->addIceCandidate({json_read::readText(data["candidate"], {"candidate"}),
                                               json_read::readOptionalText(data["candidate"], {"sdpMid"}),
                                               static_cast<int>(json_read::readWhole(data["candidate"], {"sdpMLineIndex"}))});
      (void)adding;
    }
  });
  media::PeerConnectionCallbacks callbacks;
  callbacks.onIceCandidate = [&](const std::optional<media::IceCandidate>& candidate) {
    // An empty candidate is not passed on; a missing mid or line index is sent as "" or 0.
    if (candidate) sender.receiveSignal({{"candidate", {{"candidate", candidate->candidate}, {"sdpMid", candidate->sdpMid.value_or("")}, {"sdpMLineIndex", candidate->sdpMLineIndex.value_or(0)}}}});
  };
  callbacks.onDataChannel = [&](std::shared_ptr<media::DataChannel> opened) {
    channel = opened;
    media::DataChannelCallbacks events;
    // A credit message carries the running total of bytes received, not an increment, so the first
    // one says 0.
    events.onOpen = [&] { channel->sendText(live_file::creditMessage(0)); };
    events.onMessage = [&](const media::DataChannelMessage& message) {
      // A text message is taken as the sender's end mark; the payload arrives as binary.
      if (!message.binary) {
        done = true;
        return;
      }
      received += static_cast<std::int64_t>(message.data.size());
      // Credits go out once a full step has arrived since the last one, and once more at the very
      // end, where the remainder may be smaller than a step. If the step were 1 MiB, sixteen 64
      // KiB chunks would pass between two credits.
      if (received - credited >= live_file::kCreditEveryBytes || received == kSize) {
        channel->sendText(live_file::creditMessage(received));
        credited = received;
      }
    };
    channel->setCallbacks(std::move(events));
  };
  // The handlers are in place before the sender starts, so no candidate or channel can arrive
  // ahead of them.
  receiver->setCallbacks(std::move(callbacks));
  const Clock::time_point start = Clock::now();
  sender.start();
  // Waits for both the end mark and the full byte count. A run that takes longer than 600 s
  // returns 0, which main() turns into a ratio of 0 instead of dividing by it.
  if (!test::pumpUntil([&] { return done && received == kSize; }, nullptr, 600s)) {
    std::fprintf(stderr, "the bare pair stopped at %lld bytes\n", static_cast<long long>(received));
    return 0;
  }
  // The clock started before the sender did, so connection setup is part of the time here, as it
  // is in the client's run.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sender.close();
  auto closing = receiver->close();
  // Keeps the loop turning while both ends close, as their callbacks refer to locals of this
  // function.
  test::pumpFor(200ms);
  return static_cast<double>(kSize) / seconds / 1048576.0;
}

// Both fields stay 0 when a run fails.
struct ClientRun {
  double mibPerSecond = 0;
  long rssGrowthKiB = 0;
};

// Runs a whole client against a fake server in this process: it signs in, is offered a file,
// accepts it, and then receives it from a sender whose signals travel through that server. Timing
// starts after acceptance.
ClientRun clientReceiving(const std::shared_ptr<media::MediaEngine>& receiving,
                          const std::shared_ptr<media::MediaEngine>& sending, const std::string& folder, int round) {
  test::FakeServer server;
  // Declared before the handlers that refer to it and filled in once the offer is accepted; until
  // then the "fileSignal" handler finds it null and drops the frame.
  std::unique_ptr<test::LiveFileSender> sender;
  server.onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame({}, "c1")); });
  const auto signIn = [](test::FakeConnection& connection, const json&) {
    connection.send(test::FakeServer::authSuccessFrame("token-a", test::FakeServer::userJson("a", "a")));
  };
  server.answer("resume", signIn);
  server.answer("fileSignal", [&](test::FakeConnection&, const json& frame) {
    if (sender) sender->receiveSignal(frame["data"]);
  });
  auto secrets = std::make_shared<platform::InMemorySecureStore>();
  // The stored token is there before the client is built, so it can sign in through "resume",
  // which the server answers with success.
  secrets->write("quatrima_session", "token-a");
  auto prefs = std::make_shared<platform::InMemoryPreferenceStore>();
  prefs->set(kDownloadDirectoryKey, folder);
  QuatrimaClientConfig config;
  config.serverUrl = server.url();
  config.preferences = prefs;
  config.secureStore = secrets;
  config.launcher = std::make_shared<platform::FakeProcessLauncher>();
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  config.mediaEngine = receiving;
  QuatrimaClient client(config);
  bool completed = false;
  std::string path;
  // Records the saved path along with completion, so the file can be deleted afterwards. A failure
  // is printed but does not end the wait, which then runs to its limit.
  auto listening = client.fileTransferEvents().listen([&](const LiveFileTransferEvent& event) {
    if (event.stage == LiveFileTransferStage::completed) {
      completed = true;
      path = event.savedPath.value_or("");
    } else if (event.stage == LiveFileTransferStage::failed) {
      std::fprintf(stderr, "failed: %s\n", event.message.c_str());
    }
  });
  client.connect();
  if (!test::pumpUntil([&] { return client.state().user().has_value(); }, nullptr, 10s)) return {};
  const std::string id = "bench-" + std::to_string(round);
  server.latest().send({{"type", "fileOffer"}, {"transferId", id}, {"fromClientId", "c2"}, {"fromUserId", "u2"},
                        {"fromName", "Ayşe"}, {"fileName", "büyük.bin"}, {"size", kSize}});
  // The steps depend on one another: the offer must be pending before it can be accepted, and
  // accepting needs the reserved destination, which is read once its future is ready.
  test::pumpUntil([&] { return !client.files().pendingLiveFileOffers().empty(); });
  auto reserving = client.files().downloads().destination("büyük.bin");
  test::pumpUntil([&] { return reserving.isReady(); });
  auto accepting = client.files().acceptLiveFileOffer(client.files().pendingLiveFileOffers().back(), reserving.get());
  test::pumpUntil([&] { return accepting.isReady(); });
  // What the sender emits is wrapped as a "fileSignal" frame with the transfer's id; the client's
  // replies come back through the handler set above.
  sender = std::make_unique<test::LiveFileSender>(sending, kSize, [&](const json& data) {
    server.latest().send({{"type", "fileSignal"}, {"transferId", id}, {"data", data}});
  });
  // The baseline is taken after sign-in and acceptance, so their memory is left out. The sender
  // lives in the same process, so its buffers count towards the growth too.
  const long before = residentKiB();
  long peak = before;
  const Clock::time_point start = Clock::now();
  sender->start();
  // Memory is sampled between 100 ms turns, and completion is noticed at the same step. A transfer
  // done after 1.95 s may be timed as 2.0 s, giving 128 MiB/s instead of 131.
  while (!completed && Clock::now() - start < 600s) {
    test::pumpFor(100ms);
    peak = std::max(peak, residentKiB());
  }
  if (!completed) {
    std::fprintf(stderr, "the client stopped at %lld bytes\n", static_cast<long long>(sender->credited()));
    return {};
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Deletes the received 256 MiB, so the rounds do not pile up on disk.
  std::remove(path.c_str());
  // The sender goes first, while the server and client its signals pass through still exist.
  sender.reset();
  test::pumpFor(200ms);
  return {static_cast<double>(kSize) / seconds / 1048576.0, peak - before};
}

// Sorts its own copy, so the caller's values keep their round order. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace quatrima

int main() {
  using namespace quatrima;
  media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  auto receiving = media::makeGstMediaEngine(settings);
  auto sending = media::makeGstMediaEngine(settings);
  test::TempFolder folder("quatrima-bench-live-file");
  std::vector<double> floors;
  std::vector<double> clients;
  std::vector<double> ratios;
  long growth = 0;
  // The two runs of a round follow each other on the same engines, so a change in the machine's
  // load tends to touch both.
  for (int round = 0; round < kRounds; ++round) {
    const double floor = barePair(receiving, sending);
    const ClientRun run = clientReceiving(receiving, sending, folder.path().string(), round);
    floors.push_back(floor);
    clients.push_back(run.mibPerSecond);
    // The ratio is taken within a round, and its median need not equal the ratio of the medians:
    // floors 100, 200, 400 with clients 80, 100, 360 give ratios 0.8, 0.5, 0.9 and a median of
    // 0.8, while 100 / 200 is 0.5.
    ratios.push_back(floor > 0 ? run.mibPerSecond / floor : 0);
    growth = std::max(growth, run.rssGrowthKiB);
    std::printf("round %d: bare pair %.1f MiB/s, client %.1f MiB/s (%.2fx), RSS growth %ld KiB\n", round + 1, floor,
                run.mibPerSecond, ratios.back(), run.rssGrowthKiB);
    // Shows a round as soon as it ends, even when the output goes to a pipe and is buffered.
    std::fflush(stdout);
  }
  std::printf("median: bare pair %.1f MiB/s, client %.1f MiB/s, ratio %.2fx; largest RSS growth %.1f MiB\n",
              median(floors), median(clients), median(ratios), static_cast<double>(growth) / 1024.0);
  return 0;
}
