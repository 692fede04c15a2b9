// Sounds played for real into the sound server: each case plays into a null sink of its own
// (other tests of the session may be sounding into the shared one), and that sink's monitor
// shows what was played into it.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/app_sounds/app_sound_service.h"
#include "tests/support/loop_pump.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Whether a PulseAudio sink can be opened here at all.
bool soundServerReachable() {
  gst_init(nullptr, nullptr);
  GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
  if (sink == nullptr) return false;
  const bool reachable = gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
  return reachable;
}

// Runs pactl with `arguments`; its output, or none when it failed.
std::optional<std::string> pactl(std::vector<std::string> arguments) {
  std::vector<char*> argv{const_cast<char*>("pactl")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                    &out, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    g_free(out);
    return std::nullopt;
  }
  std::string text(out != nullptr ? out : "");
  g_free(out);
  return text;
}

// A null sink of this process, made the default of every stream it opens (PULSE_SINK), removed
// at the end.
class PrivateSink {
 public:
  PrivateSink() : name_("quatrima_playback_" + std::to_string(::getpid())) {
    const auto index = pactl({"load-module", "module-null-sink", "sink_name=" + name_});
    if (!index) return;
    module_ = index->substr(0, index->find_first_of("\r\n"));
    ::setenv("PULSE_SINK", name_.c_str(), 1);
  }
  ~PrivateSink() {
    if (module_.empty()) return;
    ::unsetenv("PULSE_SINK");
    pactl({"unload-module", module_});
  }
  bool ready() const { return !module_.empty(); }
  std::string monitor() const { return name_ + ".monitor"; }

 private:
  std::string name_;
  std::string module_;
};

// Records a sink's monitor as 16-bit mono and keeps the loudest sample seen.
class SinkMonitor {
 public:
  explicit SinkMonitor(const std::string& device) {
    pipeline_ = gst_parse_launch(
        ("pulsesrc device=" + device +
         " ! audioconvert ! audio/x-raw,format=S16LE,channels=1 ! appsink name=out sync=false")
            .c_str(),
        nullptr);
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~SinkMonitor() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(sink_);
    gst_object_unref(pipeline_);
  }

  // A new null sink's monitor can stall for about two seconds while its first streams join, and
  // longer on a busy machine: 2 s was seen to run out there, so it gets 10.
  bool recording() {
    GstState state;
    return gst_element_get_state(pipeline_, &state, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
           state == GST_STATE_PLAYING;
  }

  // Reads what arrived so far; the loudest sample since the last reset.
  int peak() {
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 0)) {
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
        for (std::size_t i = 0; i < map.size / 2; ++i) peak_ = std::max(peak_, std::abs(int(samples[i])));
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
    return peak_;
  }
  void reset() {
    peak();
    peak_ = 0;
  }

 private:
  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  int peak_ = 0;
};

// Wraps the real player to see when it is released.
class CountedPlayer final : public AudioPlayer {
 public:
  CountedPlayer(std::unique_ptr<AudioPlayer> inner, int& alive) : inner_(std::move(inner)), alive_(alive) { ++alive_; }
  ~CountedPlayer() override { --alive_; }
  void setOnComplete(std::function<void()> onComplete) override { inner_->setOnComplete(std::move(onComplete)); }
  bool play(const fs::path& file, double volume, AudioPlayMode mode) override {
    return inner_->play(file, volume, mode);
  }

 private:
  std::unique_ptr<AudioPlayer> inner_;
  int& alive_;
};

class RealPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!soundServerReachable()) GTEST_SKIP() << "no PulseAudio server to play into";
    sink = std::make_unique<PrivateSink>();
    ASSERT_TRUE(sink->ready()) << "pactl could not add a null sink";
  }
  void TearDown() override { sink.reset(); }

  AppSoundService::PlayerFactory countedPlayers() {
    return [this] { return std::make_unique<CountedPlayer>(makeGstAudioPlayer(), alivePlayers); };
  }

  std::unique_ptr<PrivateSink> sink;
  int alivePlayers = 0;
};

TEST_F(RealPlaybackTest, ASoundReachesTheSinkAndItsPlayerIsReleasedAtTheEnd) {
  SinkMonitor monitor(sink->monitor());
  ASSERT_TRUE(monitor.recording()) << "waited 10 s for the recording of the private sink's monitor to start";
  test::pumpFor(200ms);
  monitor.reset();
  test::pumpFor(150ms);
  const int silence = monitor.peak();

  AppSoundService sounds(fs::path(QUATRIMA_SOURCE_DIR) / "assets", countedPlayers());
  ASSERT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::diagnosticSoundTest), true));
  EXPECT_EQ(alivePlayers, 1);
  ASSERT_TRUE(test::pumpUntil([&] { return sounds.playingCount() == 0; }, nullptr, 10s)) << "the sound never ended";
  EXPECT_EQ(alivePlayers, 0);
  test::pumpFor(200ms);
  const int played = monitor.peak();
  // The message sound peaks near -5 dBFS; at volume 0.55 about -10 dBFS, some 10000.
  EXPECT_LT(silence, 100);
  EXPECT_GT(played, 3000) << "silence peaked at " << silence;
}

TEST_F(RealPlaybackTest, AMissingOrBrokenSoundLeavesNoPlayerBehind) {
  test::TempFolder assets;
  fs::create_directories(assets.path() / "sounds");
  std::ofstream(assets.path() / "sounds" / "broken.wav") << "RIFF, but not really a sound file";
  AppSoundService sounds(assets.path(), countedPlayers());

  EXPECT_FALSE(sounds.play({"sounds/missing.wav", 0.5}, true));
  EXPECT_EQ(alivePlayers, 0);
  EXPECT_EQ(sounds.playingCount(), 0u);

  // A file that only fails once decoding starts ends like a finished sound.
  sounds.play({"sounds/broken.wav", 0.5}, true);
  ASSERT_TRUE(test::pumpUntil([&] { return sounds.playingCount() == 0; }, nullptr, 10s));
  EXPECT_EQ(alivePlayers, 0);
}

TEST_F(RealPlaybackTest, DisposeStopsSoundsStillPlaying) {
  AppSoundService sounds(fs::path(QUATRIMA_SOURCE_DIR) / "assets", countedPlayers());
  ASSERT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::incomingFriendCall), true));
  ASSERT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::ownCallRinging), true));
  test::pumpFor(100ms);
  sounds.dispose();
  EXPECT_EQ(alivePlayers, 0);
  // A completion already on its way finds nothing to do.
  test::pumpFor(100ms);
}

}  // namespace
}  // namespace quatrima
