// Join to first audio heard: two clients of one voice channel on loopback. A speaker whose
// microphone hears a steady tone sits in the channel; a listener joins, and the delay runs from
// its joinVoice call to the first sound in its output sink's monitor (one clock). The path is the
// whole join: microphone, "joinChannel" and the roster through the fake server, the offer, answer
// and candidates relayed as "signal", ICE and DTLS on 127.0.0.1, the first packets decoded and
// played. Round 1 is the first join of the process, BENCH_FIRST_PAUSE_MS (default 4000) after its
// clients signed in (0: as the program starts); the later rounds join with fresh clients 2 s after
// they signed in. Goal: <= 1.5 s.
// Run in the test session (PulseAudio):
//   dbus-run-session -- ./scripts/test-session.sh build --run $PWD/build/bin/bench_voice_join
#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/voice/voice_mesh.h"
#include "app/services/media/gst_media_engine.h"
#include "app/services/quatrima_client.h"
#include "bench_audio.h"
#include "tests/support/client_test_access.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/loop_stall_meter.h"
#include "tests/support/platform_doubles.h"

namespace {

using namespace quatrima;
using namespace std::chrono_literals;
using nlohmann::json;
using Access = QuatrimaClientTestAccess;

constexpr int kRounds = 6;
const char* const kChannel = "voice-1";

// The service's part: ids "c<n>", one user per connection, seats and rosters, "signal" relayed.
void serveVoice(test::FakeServer& server, std::map<std::size_t, std::string>& seats) {
  server.onOpen([](test::FakeConnection& connection) {
    connection.send(test::FakeServer::welcomeFrame({}, "c" + std::to_string(connection.index() + 1)));
  });
  const auto signIn = [](test::FakeConnection& connection, const json&) {
    const std::string user = "u" + std::to_string(connection.index() + 1);
    connection.send(test::FakeServer::authSuccessFrame("token-a", test::FakeServer::userJson(user, user)));
  };
  server.answer("resume", signIn);
  server.answer("login", signIn);
  server.answer("joinChannel", [&server, &seats](test::FakeConnection& connection, const json& frame) {
    seats[connection.index()] = frame.value("channelId", "");
    connection.send({{"type", "channelJoined"}, {"channelId", frame["channelId"]}});
    json users = json::array();
    for (const auto& [index, channel] : seats) {
      const std::string number = std::to_string(index + 1);
      users.push_back({{"id", "c" + number}, {"userId", "u" + number}, {"name", "u" + number}, {"channelId", channel}});
    }
    server.sendToAll({{"type", "roster"}, {"users", users}});
  });
  server.answer("signal", [&server](test::FakeConnection& connection, const json& frame) {
    const std::string target = frame.value("target", "");
    if (target.size() < 2) return;
    const std::size_t index = std::stoul(target.substr(1)) - 1;
    if (index >= server.connectionCount()) return;
    server.connection(index).send(
        {{"type", "signal"}, {"from", "c" + std::to_string(connection.index() + 1)}, {"data", frame["data"]}});
  });
}

// A signed-in client in room "ROOM1" on the GStreamer engine, hearing `microphone` and playing
// into `output`.
std::unique_ptr<QuatrimaClient> signedInClient(test::FakeServer& server, const std::string& microphone,
                                               const std::string& output) {
  QuatrimaClientConfig config;
  config.serverUrl = server.url();
  config.trustedRootPem = std::string(QUATRIMA_SOURCE_DIR) + "/assets/certificates/isrg-root-x1.pem";
  config.preferences = std::make_shared<platform::InMemoryPreferenceStore>();
  auto secrets = std::make_shared<platform::InMemorySecureStore>();
  (void)secrets->write("quatrima_session", "token-a");
  config.secureStore = secrets;
  config.launcher = std::make_shared<platform::FakeProcessLauncher>();
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  config.mediaEngine = media::makeGstMediaEngine(settings);
  auto client = std::make_unique<QuatrimaClient>(config);
  client->connect();
  if (!test::pumpUntil([&] { return client->state().user().has_value(); }, nullptr, 10s)) return nullptr;
  QuatrimaStateChanges room;
  room.currentRoomId = "ROOM1";
  room.homeVisible = false;
  room.inputDeviceId = microphone;
  room.outputDeviceId = output;
  // A steady tone is what a noise suppressor learns to take out.
  room.noiseEngine = "off";
  room.autoNormalize = false;
  Access::update(*client, room);
  return client;
}

struct Round {
  double seatedMs = -1, connectedMs = -1, heardMs = -1;
  double longestTurnMs = 0;  // loop-thread CPU of the longest loop turn during the join
};

// The meter's running time now, on the clock its onsets are on.
double nowOf(GstElement* meter) {
  GstClock* clock = gst_element_get_clock(meter);
  const double now = static_cast<double>(gst_clock_get_time(clock) - gst_element_get_base_time(meter));
  gst_object_unref(clock);
  return now;
}

std::optional<Round> joinOnce(std::chrono::milliseconds pause, const bench::NullSink& tone, const bench::NullSink& quiet,
                              const bench::NullSink& ear, GstElement* meter, bench::OnsetMeter& heard) {
  test::FakeServer server;
  std::map<std::size_t, std::string> seats;
  serveVoice(server, seats);
  auto speaker = signedInClient(server, tone.monitor(), "");
  auto listener = signedInClient(server, quiet.monitor(), ear.name());
  if (!speaker || !listener) return std::nullopt;
  (void)speaker->voice().joinVoice(kChannel);
  if (!test::pumpUntil([&] { return speaker->state().voiceChannelId() == kChannel; }, nullptr, 10s)) return std::nullopt;
  test::pumpFor(pause);
  Round round;
  const test::LoopStallMeter stalls;
  const double start = nowOf(meter);
  const auto since = [&] { return (nowOf(meter) - start) / 1e6; };
  (void)listener->voice().joinVoice(kChannel);
  VoiceMesh& mesh = *Access::voiceMesh(*listener);
  const bool done = test::pumpUntil(
      [&] {
        if (round.seatedMs < 0 && listener->state().voiceChannelId() == kChannel) round.seatedMs = since();
        if (round.connectedMs < 0 && !mesh.connectedPeerIds().empty()) round.connectedMs = since();
        std::lock_guard lock(heard.mutex);
        for (const double at : heard.onsets) {
          if (at > start) {
            round.heardMs = (at - start) / 1e6;
            return true;
          }
        }
        return false;
      },
      nullptr, 10s);
  round.longestTurnMs = std::chrono::duration<double, std::milli>(stalls.longestCpu()).count();
  (void)listener->voice().leaveVoice();
  (void)speaker->voice().leaveVoice();
  test::pumpFor(300ms);
  listener.reset();
  speaker.reset();
  test::pumpFor(700ms);  // quiet again before the next onset
  if (!done) return std::nullopt;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  // Engine threads may still be inside OpenSSL as the program ends.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  gst_init(&argc, &argv);
  const bench::NullSink tone("bench_join_tone", true);
  const bench::NullSink quiet("bench_join_quiet");
  const bench::NullSink ear("bench_join_ear");
  if (tone.name().empty() || quiet.name().empty() || ear.name().empty()) {
    std::fprintf(stderr, "no PulseAudio: run inside the test session\n");
    return 1;
  }
  GstElement* awake = bench::keepAwake({tone.name(), quiet.name()});
  GstElement* meter = bench::launch(bench::meterBranch(ear.name(), "ear"));
  bench::useMonotonicClock(meter);
  bench::OnsetMeter heard(true);
  heard.attach(meter, "ear");
  gst_element_set_state(meter, GST_STATE_PLAYING);
  // A monitor's first seconds arrive in fits.
  test::pumpFor(3s);

  std::printf("join to first audio heard, two clients on loopback (goal: <= 1500 ms)\n");
  // How long the first clients of the process wait before the join: 0 joins as the program
  // starts, before anything could be made ahead.
  const char* firstPause = std::getenv("BENCH_FIRST_PAUSE_MS");
  const std::chrono::milliseconds pauseFirst(firstPause != nullptr ? std::atoi(firstPause) : 4000);
  std::vector<double> later;
  for (int i = 0; i < kRounds; ++i) {
    const auto round = joinOnce(i == 0 ? pauseFirst : 2000ms, tone, quiet, ear, meter, heard);
    if (!round) {
      std::printf("round %d: nothing heard within 10 s\n", i + 1);
      continue;
    }
    std::printf("round %d%s: seated %6.1f ms, connected %6.1f ms, heard %6.1f ms, longest loop turn %5.1f ms CPU\n",
                i + 1, i == 0 ? " (first of the process)" : "", round->seatedMs, round->connectedMs, round->heardMs,
                round->longestTurnMs);
    if (i > 0) later.push_back(round->heardMs);
  }
  std::printf("heard after a join: median %.1f ms of %zu rounds (goal: <= 1500 ms)\n", bench::median(later), later.size());
  for (GstElement* pipeline : {meter, awake}) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  return 0;
}
