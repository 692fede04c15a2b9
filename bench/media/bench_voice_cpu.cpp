// CPU of one microphone sent to N voice peers and received from them: the measured side is one
// engine in this process (its microphone processed as the voice channel asks, one Opus encode
// shared by the connections, every peer's voice decoded, mixed and played); the peers are one
// engine in a child process, connected over loopback through a pipe that carries the offers,
// answers and candidates. The figure is this process's CPU time (user + system) over a window
// of audio flowing both ways, as a share of one core: 1 peer and 8 peers in the same run.
// Goals: 8 peers < 15 % of one core and <= 3x one peer. Beside it, how often a thread of the
// process went to sleep a second (voluntary context switches): the cost is mostly threads waking
// for 10-20 ms of audio each, and their count, unlike CPU time, hardly moves with the machine's
// load (being preempted does; it is not counted). BENCH_THREADS=1 also lists the
// busiest threads of each window with how often each went to sleep (BENCH_THREADS=each: every
// thread apart). Run in the test session (PulseAudio):
//   dbus-run-session -- ./scripts/test-session.sh build --run $PWD/build/bin/bench_voice_cpu
#include <glib-unix.h>
#include <openssl/crypto.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/media/gst_media_engine.h"
#include "bench_audio.h"
#include "tests/support/loop_pump.h"

namespace {

using namespace quatrima;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kWindow = 10s;

// JSON lines over a pipe pair, read on the GLib loop.
class Wire {
 public:
  Wire(int in, int out, std::function<void(const json&)> onMessage)
      : in_(in), out_(out), onMessage_(std::move(onMessage)) {
    watch_ = g_unix_fd_add(in_, G_IO_IN, &Wire::onReadable, this);
  }
  ~Wire() {
    if (!closed_) g_source_remove(watch_);
  }

  void send(const json& message) {
    const std::string line = message.dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t wrote = write(out_, line.data() + done, line.size() - done);
      if (wrote <= 0) return;
      done += static_cast<std::size_t>(wrote);
    }
  }
  bool closed() const { return closed_; }

 private:
  static gboolean onReadable(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Wire*>(data);
    char chunk[65536];
    const ssize_t got = read(self->in_, chunk, sizeof chunk);
    if (got <= 0) {
      self->closed_ = true;
      return G_SOURCE_REMOVE;
    }
    self->buffer_.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = self->buffer_.find('\n')) != std::string::npos;) {
      const json message = json::parse(self->buffer_.substr(0, end));
      self->buffer_.erase(0, end + 1);
      self->onMessage_(message);
    }
    return G_SOURCE_CONTINUE;
  }

  int in_, out_;
  std::function<void(const json&)> onMessage_;
  std::string buffer_;
  guint watch_ = 0;
  bool closed_ = false;
};

// One connection's end with the candidates that came before its remote description.
struct End {
  std::shared_ptr<media::PeerConnection> connection;
  std::vector<media::IceCandidate> held;
  bool connected = false;
  std::shared_ptr<media::AudioRenderer> renderer;
};

json candidateMessage(int peer, const media::IceCandidate& candidate) {
  return {{"peer", peer}, {"candidate", candidate.candidate}, {"mline", candidate.sdpMLineIndex.value_or(0)}};
}

void addOrHold(End& end, const json& message) {
  media::IceCandidate candidate{message["candidate"].get<std::string>(), std::nullopt, message["mline"].get<int>()};
  if (end.connection->remoteDescription()) {
    (void)end.connection->addIceCandidate(candidate);
  } else {
    end.held.push_back(candidate);
  }
}

void releaseHeld(End& end) {
  for (const auto& candidate : end.held) (void)end.connection->addIceCandidate(candidate);
  end.held.clear();
}

media::MediaEngineSettings loopbackSettings() {
  media::MediaEngineSettings settings;
  settings.loopbackIceOnly = true;
  return settings;
}

std::shared_ptr<media::MediaStream> openMicrophone(media::MediaEngine& engine, const std::string& device) {
  auto opening = engine.openMicrophone({.deviceId = device});
  if (!test::pumpUntil([&] { return opening.isReady(); }, nullptr, 10s) || opening.hasError()) return nullptr;
  return opening.get();
}

// The peers' side: answers every offer with a connection that sends its own microphone.
int runPeers(int in, int out, const std::string& microphone) {
  auto engine = media::makeGstMediaEngine(loopbackSettings());
  auto mic = openMicrophone(*engine, microphone);
  if (!mic) return 1;
  std::map<int, End> ends;
  bool done = false;
  std::unique_ptr<Wire> wire;
  wire = std::make_unique<Wire>(in, out, [&](const json& message) {
    if (message.contains("reset")) {
      for (auto& [peer, end] : ends) (void)end.connection->close();
      ends.clear();
      return;
    }
    if (message.contains("quit")) {
      done = true;
      return;
    }
    const int peer = message["peer"].get<int>();
    End& end = ends[peer];
    if (!end.connection) {
      end.connection = engine->createPeerConnection({});
      media::PeerConnectionCallbacks callbacks;
      callbacks.onIceCandidate = [&wire, peer](const std::optional<media::IceCandidate>& candidate) {
        if (candidate) wire->send(candidateMessage(peer, *candidate));
      };
      end.connection->setCallbacks(std::move(callbacks));
      end.connection->addTrack(mic->tracks().front(), {mic->id()});
    }
    if (message.contains("candidate")) {
      addOrHold(end, message);
      return;
    }
    auto connection = end.connection;
    auto setting = connection->setRemoteDescription({"offer", message["sdp"].get<std::string>()});
    setting.then([&wire, &ends, peer, connection](const qtk::Future<void>&) {
      releaseHeld(ends[peer]);
      connection->createAnswer().then([&wire, peer, connection](const qtk::Future<media::SessionDescription>& answer) {
        if (answer.hasError()) return;
        (void)connection->setLocalDescription(answer.get());
        wire->send({{"peer", peer}, {"sdp", answer.get().sdp}});
      });
    });
  });
  test::pumpUntil([&] { return done || wire->closed(); }, nullptr, std::chrono::hours(1));
  for (auto& [peer, end] : ends) (void)end.connection->close();
  return 0;
}

// What the threads of one name took: CPU seconds and times they went to sleep (voluntary
// context switches). GStreamer names a streaming thread after its element and pad, cut to 15
// characters, so the threads of every connection's like element add up under one name.
struct ThreadUse {
  double seconds = 0;
  double sleeps = 0;
  int threads = 0;
};

std::map<std::string, ThreadUse> threadUse() {
  std::map<std::string, ThreadUse> byName;
  GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
  if (tasks == nullptr) return byName;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (const char* tid = g_dir_read_name(tasks)) {
    const std::string base = std::string("/proc/self/task/") + tid;
    gchar* stat = nullptr;
    if (!g_file_get_contents((base + "/stat").c_str(), &stat, nullptr, nullptr)) continue;
    const std::string text(stat);
    g_free(stat);
    // Fields after the name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    const std::size_t close = text.rfind(')');
    const std::string name = text.substr(text.find('(') + 1, close - text.find('(') - 1);
    std::vector<std::string> fields;
    gchar** parts = g_strsplit(text.c_str() + close + 2, " ", -1);
    for (gchar** part = parts; *part != nullptr; ++part) fields.emplace_back(*part);
    g_strfreev(parts);
    if (fields.size() <= 12) continue;
    // BENCH_THREADS=each keeps every thread apart (by its id), for the threads GStreamer and
    // GLib leave unnamed, which carry the process's name.
    static const bool each = std::getenv("BENCH_THREADS") != nullptr && std::string(std::getenv("BENCH_THREADS")) == "each";
    ThreadUse& use = byName[each ? name + "/" + tid : name];
    use.seconds += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    use.threads += 1;
    gchar* status = nullptr;
    if (g_file_get_contents((base + "/status").c_str(), &status, nullptr, nullptr)) {
      const char* line = std::strstr(status, "\nvoluntary_ctxt_switches:");
      if (line != nullptr) use.sleeps += std::strtod(line + std::strlen("\nvoluntary_ctxt_switches:"), nullptr);
      g_free(status);
    }
  }
  g_dir_close(tasks);
  return byName;
}

// Runs the GLib loop as the program does, blocking until something is due: the tests' pump
// wakes every 2 ms to look at its condition, which would be counted as the engine's CPU.
void runLoopFor(std::chrono::milliseconds window) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(window.count()), [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

struct Usage {
  double cpuSeconds = 0;
  double sleeps = 0;  // voluntary context switches of every thread
};

Usage usageNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_nvcsw)};
}

// What one window cost: a share of one core, and sleeps a second.
struct Cost {
  double share;
  double sleepsPerSecond;
};

// The measured side: one engine and one microphone, connecting to `count` peers per round.
class MeasuredSide {
 public:
  MeasuredSide(int in, int out, const std::string& microphone)
      : engine_(media::makeGstMediaEngine(loopbackSettings())),
        mic_(openMicrophone(*engine_, microphone)),
        wire_(in, out, [this](const json& message) { onMessage(message); }) {}

  bool ready() const { return mic_ != nullptr; }
  void quit() { wire_.send({{"quit", true}}); }

  // What this process takes while audio flows to and from `count` peers.
  std::optional<Cost> measure(int count) {
    for (int peer = 0; peer < count; ++peer) {
      if (!offerTo(peer)) return std::nullopt;
    }
    const auto allPlaying = [&] {
      for (auto& [peer, end] : ends_) {
        if (!end.connected || !end.renderer) return false;
      }
      return true;
    };
    std::optional<Cost> cost;
    if (test::pumpUntil(allPlaying, nullptr, 30s)) {
      test::pumpFor(2s);  // past the connections' start
      const Usage usageBefore = usageNow();
      const auto threadsBefore = threadUse();
      const auto wallBefore = std::chrono::steady_clock::now();
      runLoopFor(kWindow);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
      const Usage usageAfter = usageNow();
      cost = Cost{(usageAfter.cpuSeconds - usageBefore.cpuSeconds) / wall, (usageAfter.sleeps - usageBefore.sleeps) / wall};
      if (std::getenv("BENCH_THREADS") != nullptr) {
        // Threads that began inside the window count from zero; those that ended are missing.
        std::vector<std::pair<ThreadUse, std::string>> busiest;
        for (const auto& [name, use] : threadUse()) {
          ThreadUse during = use;
          if (const auto before = threadsBefore.find(name); before != threadsBefore.end()) {
            during.seconds -= before->second.seconds;
            during.sleeps -= before->second.sleeps;
          }
          busiest.emplace_back(during, name);
        }
        std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) { return a.first.seconds > b.first.seconds; });
        std::printf("    %-16s %7s %9s %s\n", "thread", "CPU", "sleeps/s", "threads");
        for (std::size_t i = 0; i < busiest.size() && i < 30; ++i) {
          const ThreadUse& use = busiest[i].first;
          std::printf("    %-16s %5.1f %% %9.0f %d\n", busiest[i].second.c_str(), use.seconds / wall * 100, use.sleeps / wall,
                      use.threads);
        }
      }
    }
    for (auto& [peer, end] : ends_) {
      if (end.renderer) end.renderer->dispose();
      (void)end.connection->close();
    }
    ends_.clear();
    wire_.send({{"reset", true}});
    test::pumpFor(1s);
    return cost;
  }

 private:
  bool offerTo(int peer) {
    End& end = ends_[peer];
    end.connection = engine_->createPeerConnection({});
    media::PeerConnectionCallbacks callbacks;
    callbacks.onIceCandidate = [this, peer](const std::optional<media::IceCandidate>& candidate) {
      if (candidate) wire_.send(candidateMessage(peer, *candidate));
    };
    callbacks.onConnectionStateChange = [this, peer](media::PeerConnectionState state) {
      ends_[peer].connected = state == media::PeerConnectionState::Connected;
    };
    callbacks.onTrack = [this, peer](const media::TrackEvent& event) {
      if (event.streams.empty()) return;
      ends_[peer].renderer = engine_->createAudioRenderer();
      ends_[peer].renderer->setSource(event.streams.front());
    };
    end.connection->setCallbacks(std::move(callbacks));
    end.connection->addTrack(mic_->tracks().front(), {mic_->id()});
    auto offer = end.connection->createOffer();
    if (!test::pumpUntil([&] { return offer.isReady(); }, nullptr, 10s) || offer.hasError()) return false;
    (void)end.connection->setLocalDescription(offer.get());
    wire_.send({{"peer", peer}, {"sdp", offer.get().sdp}});
    return true;
  }

  void onMessage(const json& message) {
    const auto found = ends_.find(message["peer"].get<int>());
    if (found == ends_.end()) return;
    End& end = found->second;
    if (message.contains("candidate")) {
      addOrHold(end, message);
      return;
    }
    auto connection = end.connection;
    connection->setRemoteDescription({"answer", message["sdp"].get<std::string>()})
        .then([this, peer = found->first](const qtk::Future<void>&) {
          if (const auto again = ends_.find(peer); again != ends_.end()) releaseHeld(again->second);
        });
  }

  std::shared_ptr<media::MediaEngine> engine_;
  std::shared_ptr<media::MediaStream> mic_;
  Wire wire_;
  std::map<int, End> ends_;
};

}  // namespace

int main(int argc, char** argv) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  const bench::NullSink toneSink("bench_cpu_tone", true);
  if (toneSink.name().empty()) {
    std::fprintf(stderr, "no PulseAudio: run inside the test session\n");
    return 1;
  }
  int toPeers[2], fromPeers[2];
  if (pipe(toPeers) != 0 || pipe(fromPeers) != 0) return 1;
  // The peers' process starts before this one makes any thread.
  const pid_t child = fork();
  if (child == 0) {
    close(toPeers[1]);
    close(fromPeers[0]);
    gst_init(&argc, &argv);
    _exit(runPeers(toPeers[0], fromPeers[1], toneSink.monitor()));
  }
  close(toPeers[0]);
  close(fromPeers[1]);
  gst_init(&argc, &argv);
  int status = 0;
  {
    MeasuredSide side(fromPeers[0], toPeers[1], toneSink.monitor());
    if (!side.ready()) {
      std::fprintf(stderr, "the microphone did not open\n");
      return 1;
    }
    std::printf("one microphone to N voice peers and back: this process's CPU over %lld s, as a share of one core\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWindow).count()));
    const auto one = side.measure(1);
    const auto eight = side.measure(8);
    if (!one || !eight) {
      std::printf("the peers did not all connect\n");
      status = 1;
    } else {
      std::printf("1 peer:  %5.1f %%\n8 peers: %5.1f %%, %.2fx one peer (goals: < 15 %%, <= 3x)\n", one->share * 100,
                  eight->share * 100, eight->share / one->share);
      std::printf("threads going to sleep a second: 1 peer %.0f, 8 peers %.0f\n", one->sleepsPerSecond,
                  eight->sleepsPerSecond);
    }
    side.quit();
    test::pumpFor(200ms);
  }
  close(toPeers[1]);
  waitpid(child, nullptr, 0);
  return status;
}
