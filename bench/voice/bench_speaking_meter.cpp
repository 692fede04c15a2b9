// What speaking detection costs with 8 peers, as a fraction of one core:
//  - the client's side: a signed-in client in a voice channel with 8 peers on the recording fake
//    engine, whose tracks' meters report growing energy; virtual time moves in 90 ms steps for
//    a minute of meter ticks (the own level every tick, the peers' once a second, a quality
//    pass every 3 s without figures), timed in the loop thread's CPU;
//  - the engine's meters: a minute of 9 48 kHz mono streams (one capture, 8 received voices)
//    through the `level` element every 50 ms of audio, with its messages read on the GLib loop as
//    the engine reads them, against the same streams without meters; made as fast as the
//    machine goes and counted in the process's CPU, so another program's load changes the wall
//    time but little of the CPU counted, then divided by the minute of audio.
// Rounds alternate so a change of the machine's load hits both kinds.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "app/services/app_sounds/audio_player.h"
#include "app/services/client/voice/voice_module.h"
#include "app/services/quatrima_client.h"
#include "tests/support/client_test_access.h"
#include "tests/support/fake_media_engine.h"
#include "tests/support/fake_server.h"
#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"
#include "toolkit/async/scheduler.h"

namespace {

using namespace quatrima;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kPeers = 8;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The client's meter over `ticks` ticks of 90 ms; CPU seconds per second of meter time.
double clientMeterShare(int ticks) {
  qtk::ScopedVirtualScheduler time;
  test::FakeServer server;
  server.onOpen([](test::FakeConnection& connection) { connection.send(test::FakeServer::welcomeFrame({}, "c0")); });
  const auto signIn = [](test::FakeConnection& connection, const json&) {
    connection.send(test::FakeServer::authSuccessFrame("token-a", test::FakeServer::userJson("u0", "u0")));
  };
  server.answer("resume", signIn);
  server.answer("joinChannel", [](test::FakeConnection& connection, const json& frame) {
    connection.send({{"type", "channelJoined"}, {"channelId", frame["channelId"]}});
  });
  auto engine = std::make_shared<test::FakeMediaEngine>();
  auto secrets = std::make_shared<platform::InMemorySecureStore>();
  secrets->write("quatrima_session", "token-a");
  QuatrimaClientConfig config;
  config.serverUrl = server.url();
  config.trustedRootPem = std::string(QUATRIMA_SOURCE_DIR) + "/assets/certificates/isrg-root-x1.pem";
  config.preferences = std::make_shared<platform::InMemoryPreferenceStore>();
  config.secureStore = secrets;
  config.launcher = std::make_shared<platform::FakeProcessLauncher>();
  config.makeAudioPlayer = [] { return std::unique_ptr<AudioPlayer>(); };
  config.mediaEngine = engine;
  QuatrimaClient client(config);
  client.connect();
  if (!test::pumpUntil([&] { return client.state().user().has_value(); }, &time)) return -1;
  std::vector<ChannelInfo> channels(1);
  channels[0].id = "voice-1";
  QuatrimaClientTestAccess::update(client, {.currentRoomId = "ROOM1", .channels = ChannelInfoList(std::move(channels))});
  auto joining = client.voice().joinVoice("voice-1");
  if (!test::pumpUntil([&] { return client.state().voiceChannelId().has_value(); }, &time)) return -1;
  json users = json::array();
  for (int i = 0; i <= kPeers; ++i) {
    const std::string id = "c" + std::to_string(i);
    users.push_back({{"id", id}, {"userId", "u" + std::to_string(i)}, {"name", id}, {"channelId", "voice-1"}});
  }
  QuatrimaClientTestAccess::receive(client, {{"type", "roster"}, {"users", users}});
  if (!test::pumpUntil([&] { return engine->peers.size() == kPeers; }, &time)) return -1;
  std::vector<std::shared_ptr<test::FakeMediaTrack>> meters{engine->microphones.at(0)};
  for (const auto& peer : engine->peers) {
    peer->raiseConnectionState(media::PeerConnectionState::Connected);
    meters.push_back(std::static_pointer_cast<test::FakeMediaTrack>(peer->raiseTrack(media::MediaKind::Audio, {"s"}).track));
  }
  test::pumpFor(50ms, &time);
  const double start = threadCpuSeconds();
  for (int tick = 0; tick < ticks; ++tick) {
    // Every other stream speaks.
    for (std::size_t i = 0; i < meters.size(); ++i) {
      meters[i]->energy.total += (i % 2 == 0 ? 1e-4 : 1e-7) * 0.09;
      meters[i]->energy.seconds += 0.09;
    }
    time->advance(90ms);
  }
  const double spent = threadCpuSeconds() - start;
  if (client.state().speakingClientIds().size() < 4) std::fprintf(stderr, "the meter did not run\n");
  client.dispose();
  return spent / (ticks * 0.09);
}

// A minute of audio of 9 streams, with or without a level meter each; CPU seconds per second of
// audio.
double engineMeterShare(bool metered) {
  constexpr int kSeconds = 60;
  std::string description;
  for (int i = 0; i <= kPeers; ++i) {
    description += "audiotestsrc wave=sine samplesperbuffer=480 num-buffers=" + std::to_string(kSeconds * 100) +
                   " ! audio/x-raw,format=F32LE,rate=48000,channels=1 ! ";
    if (metered) description += "level interval=50000000 post-messages=true ! ";
    description += "fakesink sync=false ";
  }
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr) {
    std::fprintf(stderr, "pipeline: %s\n", error != nullptr ? error->message : "?");
    return -1;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  struct Seen {
    int levels = 0;
    bool ended = false;
  } seen;
  gst_bus_add_watch(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) -> gboolean {
        auto& found = *static_cast<Seen*>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) found.ended = true;
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT) return TRUE;
        const GstStructure* s = gst_message_get_structure(message);
        if (s != nullptr && gst_structure_has_name(s, "level")) {
          // Read what the engine reads: the channels' RMS.
          G_GNUC_BEGIN_IGNORE_DEPRECATIONS
          const GValue* rms = gst_structure_get_value(s, "rms");
          if (rms != nullptr) {
            auto* array = static_cast<GValueArray*>(g_value_get_boxed(rms));
            if (array != nullptr && array->n_values > 0) (void)g_value_get_double(g_value_array_get_nth(array, 0));
          }
          G_GNUC_END_IGNORE_DEPRECATIONS
          ++found.levels;
        }
        return TRUE;
      },
      &seen);
  const double start = processCpuSeconds();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  test::pumpUntil([&] { return seen.ended; }, nullptr, std::chrono::seconds(120));
  test::pumpFor(50ms);
  const double spent = processCpuSeconds() - start;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_bus_remove_watch(bus);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  if (metered && seen.levels < kSeconds * 20 * (kPeers + 1) * 9 / 10) std::fprintf(stderr, "only %d level messages\n", seen.levels);
  return spent / kSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  constexpr int kRounds = 3;
  std::vector<double> client, metered, bare;
  for (int round = 0; round < kRounds; ++round) {
    client.push_back(clientMeterShare(667));  // a minute of ticks
    metered.push_back(engineMeterShare(true));
    bare.push_back(engineMeterShare(false));
    std::printf("round %d: client meter %.4f%% of a core; a minute of 9 streams metered %.3f%%, bare %.3f%%\n", round + 1,
                client.back() * 100, metered.back() * 100, bare.back() * 100);
  }
  const double levels = median(metered) - median(bare);
  std::printf("median: client meter %.4f%%, levels of 9 streams %.3f%% (metered %.3f%% against bare %.3f%%), "
              "together %.3f%% of a core\n",
              median(client) * 100, levels * 100, median(metered) * 100, median(bare) * 100, (median(client) + levels) * 100);
  return 0;
}
