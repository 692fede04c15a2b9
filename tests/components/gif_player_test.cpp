// The shared GIF player on virtual time: pacing, frame dropping, what stops it, sharing, and
// the motion mode preference.
#include <gtest/gtest.h>

#include "app/platform/preference_store.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "app/ui_logic/gif_player.h"
#include "app/ui_logic/kit_geometry.h"
#include "components/image_test_data.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/loop_pump.h"
#include "tests/support/loop_stall_meter.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::ui {
namespace {

using namespace std::chrono_literals;

// Frames numbered in order, all of one duration; counts what it was asked for.
class CountingFrames final : public FrameSource {
 public:
  CountingFrames(int frameCount, std::chrono::microseconds duration, std::int64_t canvasPixels = 1)
      : count_(frameCount), duration_(duration), canvasPixels_(canvasPixels) {}
  bool multiFrame() const override { return count_ > 1; }
  std::int64_t canvasPixels() const override { return canvasPixels_; }
  std::chrono::microseconds advance() override {
    ++advanced_;
    return duration_;
  }
  PixbufRef image(int /*decodeSize*/) override {
    if (failDrawing) throw std::runtime_error("frame data damaged");
    PixbufRef image = adoptPixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1));
    indexOf_[image.get()] = (advanced_ - 1) % count_;
    ++drawn_;
    return image;
  }
  int indexOf(const PixbufRef& image) const { return indexOf_.at(image.get()); }
  int advanced() const { return advanced_; }
  // Frames drawn (dropped ones are only advanced past).
  int drawn() const { return drawn_; }
  bool failDrawing = false;

 private:
  int count_;
  std::chrono::microseconds duration_;
  std::int64_t canvasPixels_;
  int advanced_ = 0;
  int drawn_ = 0;
  std::map<GdkPixbuf*, int> indexOf_;
};

// Frame jobs run at once on the loop, so virtual time alone paces the player.
qtk::Future<GifPlayer::ReadyFrame> runFrameJobAtOnce(GifPlayer::FrameJob job) {
  qtk::Completer<GifPlayer::ReadyFrame> done;
  try {
    done.complete(job());
  } catch (...) {
    done.completeError(std::current_exception());
  }
  return done.future();
}

class GifPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AvatarAnimationGate::resetForTesting();
    AvatarAnimationGate::setPreferenceStore(store);
    GifPlayer::setFrameLoader([this](ImageBytesRef, int) {
      loads++;
      return loadResult;
    });
    GifPlayer::setFrameJobRunner(runFrameJobAtOnce);
  }
  void TearDown() override {
    GifPlayer::setFrameLoader(nullptr);
    GifPlayer::setFrameJobRunner(nullptr);
    AvatarAnimationGate::resetForTesting();
  }

  // Makes the next load hand out `frames` once the loop runs.
  std::shared_ptr<CountingFrames> nextLoad(int frameCount, std::chrono::microseconds duration,
                                           std::int64_t canvasPixels = 1) {
    auto frames = std::make_shared<CountingFrames>(frameCount, duration, canvasPixels);
    qtk::Completer<std::shared_ptr<FrameSource>> done;
    done.complete(frames);
    loadResult = done.future();
    return frames;
  }

  // The indices of the frames shown while `span` of virtual time passes.
  std::vector<int> shownDuring(const std::shared_ptr<GifPlayer>& player, const CountingFrames& frames,
                               qtk::Duration span) {
    std::vector<int> shown;
    const auto id = player->addListener([&] { shown.push_back(frames.indexOf(player->frame())); });
    loop.advance(span);
    player->removeListener(id);
    return shown;
  }

  qtk::ScopedVirtualScheduler loop;
  std::shared_ptr<platform::InMemoryPreferenceStore> store = std::make_shared<platform::InMemoryPreferenceStore>();
  qtk::Future<std::shared_ptr<FrameSource>> loadResult;
  int loads = 0;
  ImageBytesRef bytes = std::make_shared<ImageBytes>(test::gifImage(2, 2));
};

TEST_F(GifPlayerTest, PacesAtFifteenFramesASecondAndDropsUpToSix) {
  const struct {
    std::chrono::microseconds frameDuration;
    std::int64_t canvasPixels;
    qtk::Duration firstTick;
    std::vector<int> shownInThreeTicks;
  } cases[] = {
      {20ms, 1, 67ms, {4, 8, 12}},                     // every fourth frame: three dropped per tick
      {0ms, 1, 67ms, {7, 14, 21}},                     // six dropped, the seventh shown
      {100ms, 1, 100ms, {1, 2, 3}},                    // slower than the cap: every frame
      {0ms, GifPlayer::kCanvasPixelsPerTick / 3, 67ms, {3, 6, 9}},  // three canvases a tick
      {0ms, 16384 * 2441, 67ms, {1, 2, 3}},            // a canvas beyond a tick's pixels: none dropped
  };
  for (const auto& c : cases) {
    const auto frames = nextLoad(1000, c.frameDuration, c.canvasPixels);
    auto player = GifPlayer::acquire(bytes, 64);
    loop.runUntilIdle();
    ASSERT_NE(player->frame(), nullptr);
    EXPECT_EQ(frames->indexOf(player->frame()), 0);
    player->setAnimating(true);
    EXPECT_TRUE(shownDuring(player, *frames, c.firstTick - 1ms).empty()) << c.frameDuration.count();
    const auto shown = shownDuring(player, *frames, 1ms + 2 * c.firstTick);
    EXPECT_EQ(shown, c.shownInThreeTicks) << c.frameDuration.count();
    EXPECT_EQ(frames->drawn(), 4) << "dropped frames are never drawn";
    player->setAnimating(false);
    player->release();
  }
}

TEST_F(GifPlayerTest, RunsOnlyWhenWantedVisibleAndAllowed) {
  auto frames = nextLoad(1, 20ms);
  auto still = GifPlayer::acquire(bytes, 64);
  loop.runUntilIdle();
  still->setAnimating(true);
  EXPECT_FALSE(still->tickPending());  // a single frame never needs a timer
  still->setAnimating(false);
  still->release();

  frames = nextLoad(10, 20ms);
  auto other = std::make_shared<ImageBytes>(*bytes);
  auto player = GifPlayer::acquire(other, 64);
  loop.runUntilIdle();
  EXPECT_FALSE(player->tickPending());  // nobody wants motion yet
  player->setAnimating(true);
  EXPECT_TRUE(player->tickPending());

  AvatarAnimationGate::paused().setValue(true);  // window hidden
  EXPECT_FALSE(player->tickPending());
  const PixbufRef standing = player->frame();
  loop.advance(1s);
  EXPECT_EQ(player->frame(), standing);
  AvatarAnimationGate::paused().setValue(false);
  EXPECT_TRUE(player->tickPending());

  AvatarAnimationGate::setMode(AvatarMotionMode::never);
  EXPECT_FALSE(player->tickPending());
  loop.advance(1s);
  EXPECT_EQ(player->frame(), standing);  // views keep the frame they had
  AvatarAnimationGate::setMode(AvatarMotionMode::hover);
  EXPECT_TRUE(player->tickPending());
  player->setAnimating(false);
  EXPECT_FALSE(player->tickPending());
  player->release();
}

TEST_F(GifPlayerTest, SharedPerBytesAndSizeAndDisposedWithTheLastRelease) {
  nextLoad(10, 20ms);
  auto first = GifPlayer::acquire(bytes, 64);
  auto second = GifPlayer::acquire(bytes, 64);
  auto larger = GifPlayer::acquire(bytes, 128);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, larger);
  EXPECT_EQ(GifPlayer::liveCount(), 2u);
  EXPECT_EQ(loads, 2);
  loop.runUntilIdle();
  first->setAnimating(true);
  larger->setAnimating(true);
  first->setAnimating(false);
  first->release();
  EXPECT_FALSE(second->disposed());
  second->release();
  EXPECT_TRUE(first->disposed());
  EXPECT_TRUE(larger->tickPending());  // the other size keeps running
  larger->setAnimating(false);
  larger->release();
  EXPECT_EQ(GifPlayer::liveCount(), 0u);
}

TEST_F(GifPlayerTest, ReleaseDuringTheLoadShowsAndSchedulesNothing) {
  qtk::Completer<std::shared_ptr<FrameSource>> slow;
  loadResult = slow.future();
  auto player = GifPlayer::acquire(bytes, 64);
  int notified = 0;
  player->addListener([&] { ++notified; });
  player->setAnimating(true);
  player->setAnimating(false);
  player->release();
  auto frames = std::make_shared<CountingFrames>(10, 20ms);
  slow.complete(frames);
  loop.advance(1s);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(frames->advanced(), 0);
  EXPECT_EQ(player->frame(), nullptr);
  EXPECT_FALSE(player->tickPending());
}

TEST_F(GifPlayerTest, FrameJobFinishingAfterTheReleaseShowsAndSchedulesNothing) {
  // Frame jobs wait here until the test finishes them, as a slow worker would.
  std::vector<std::pair<GifPlayer::FrameJob, qtk::Completer<GifPlayer::ReadyFrame>>> held;
  GifPlayer::setFrameJobRunner([&held](GifPlayer::FrameJob job) {
    held.emplace_back(std::move(job), qtk::Completer<GifPlayer::ReadyFrame>());
    return held.back().second.future();
  });
  const auto finish = [&held](size_t index) { held[index].second.complete(held[index].first()); };
  const auto frames = nextLoad(10, 20ms);
  auto player = GifPlayer::acquire(bytes, 64);
  loop.runUntilIdle();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(player->frame(), nullptr);  // the first frame is made on the worker too
  finish(0);
  loop.runUntilIdle();
  ASSERT_NE(player->frame(), nullptr);

  player->setAnimating(true);
  loop.advance(67ms);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_FALSE(player->tickPending());  // one frame job at a time, no timer meanwhile
  loop.advance(1s);
  EXPECT_EQ(held.size(), 2u);

  std::weak_ptr<GifPlayer> weak = player;
  int notified = 0;
  player->addListener([&] { ++notified; });
  player->setAnimating(false);
  player->release();
  player.reset();
  EXPECT_TRUE(weak.expired());  // the running job holds the frames, not the player
  finish(1);
  loop.advance(1s);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(held.size(), 2u);
  EXPECT_EQ(GifPlayer::liveCount(), 0u);
}

TEST_F(GifPlayerTest, FailedLoadOrFirstFrameIsReportedAndALaterBadFrameSkipped) {
  qtk::Completer<std::shared_ptr<FrameSource>> broken;
  broken.completeError(std::make_exception_ptr(std::runtime_error("not a GIF")));
  loadResult = broken.future();
  auto undecodable = GifPlayer::acquire(bytes, 64);
  int notified = 0;
  undecodable->addListener([&] { ++notified; });
  loop.runUntilIdle();
  EXPECT_TRUE(undecodable->failed());
  EXPECT_EQ(notified, 1);
  undecodable->release();

  auto frames = nextLoad(10, 100ms);
  frames->failDrawing = true;
  auto firstFails = GifPlayer::acquire(bytes, 64);
  loop.runUntilIdle();
  EXPECT_TRUE(firstFails->failed());
  EXPECT_EQ(firstFails->frame(), nullptr);
  firstFails->release();

  frames = nextLoad(10, 100ms);
  auto laterFails = GifPlayer::acquire(bytes, 64);
  loop.runUntilIdle();
  const PixbufRef first = laterFails->frame();
  ASSERT_NE(first, nullptr);
  laterFails->setAnimating(true);
  frames->failDrawing = true;
  loop.advance(100ms);
  EXPECT_FALSE(laterFails->failed());
  EXPECT_EQ(laterFails->frame(), first);
  EXPECT_TRUE(laterFails->tickPending());  // the next tick tries again
  frames->failDrawing = false;
  loop.advance(100ms);
  EXPECT_EQ(frames->indexOf(laterFails->frame()), 2);
  laterFails->setAnimating(false);
  laterFails->release();
}

TEST_F(GifPlayerTest, RealDecoderOnAWorker) {
  GifPlayer::setFrameLoader(nullptr);
  GifPlayer::setFrameJobRunner(nullptr);
  auto player = GifPlayer::acquire(bytes, 64);
  ASSERT_TRUE(loop.waitUntil([&] { return player->frame() != nullptr || player->failed(); }, 5s));
  EXPECT_FALSE(player->failed());
  auto broken = std::make_shared<ImageBytes>(ImageBytes{'G', 'I', 'F', '8', '9', 'a', 0xFF});
  auto failing = GifPlayer::acquire(broken, 64);
  ASSERT_TRUE(loop.waitUntil([&] { return failing->failed(); }, 5s));
  player->release();
  failing->release();
}

// The colour of a frame's first pixel.
guchar firstRed(const PixbufRef& frame) { return gdk_pixbuf_get_pixels(frame.get())[0]; }

TEST(GifPlayerOnTheLoop, GifAtTheLimitsNeverStallsTheLoop) {
  // The widest canvas with about the most pixels the limits allow (16384 x 2441), three frames
  // that each cover all of it, 20 ms each (so a tick drops frames), small enough for an avatar.
  constexpr int kWidth = kMaxImageSide;
  constexpr int kHeight = static_cast<int>(kMaxImagePixels / kMaxImageSide);
  const auto bytes = std::make_shared<ImageBytes>(test::gifImage(3, 2, kWidth, kHeight));
  ASSERT_LE(bytes->size(), DataUrlImageCache::kMaxImageBytes);
  AvatarAnimationGate::resetForTesting();
  std::vector<PixbufRef> shown;
  test::LoopStallMeter meter;
  auto player = GifPlayer::acquire(bytes, 512);
  player->addListener([&] { shown.push_back(player->frame()); });
  player->setAnimating(true);
  ASSERT_TRUE(test::pumpUntil([&] { return shown.size() >= 3 || player->failed(); }, nullptr, 120s))
      << "three frames of the GIF shown";
  ASSERT_FALSE(player->failed());
  player->setAnimating(false);
  player->release();  // lets go of a canvas of 160 MB
  test::pumpFor(100ms);
  // A frame takes the worker hundreds of milliseconds; the loop only takes it over. Making the
  // frame on the loop stalls it for seconds; the bounds leave room for a loaded machine (80 ms of
  // loop CPU seen under load), and bench_gif_player measures the real figure.
  EXPECT_LT(meter.longestCpu(), 500ms) << "loop thread busy without a break";
  EXPECT_LT(meter.longestWall(), 2s) << "loop kept waiting";
  const auto [width, height] = shorterSideTarget(kWidth, kHeight, 512);
  EXPECT_EQ(gdk_pixbuf_get_width(shown[0].get()), width);
  EXPECT_EQ(gdk_pixbuf_get_height(shown[0].get()), height);
  // Frame 0 (white), then frame 1 (black): the drawn canvas follows the frames.
  EXPECT_EQ(firstRed(shown[0]), 0xFF);
  EXPECT_EQ(firstRed(shown[1]), 0x00);
}

TEST(AvatarAnimationGateTest, IsGif) {
  EXPECT_TRUE(AvatarAnimationGate::isGif(ImageBytes{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_FALSE(AvatarAnimationGate::isGif(ImageBytes{'G', 'I', 'F', '8', '9'}));
  EXPECT_FALSE(AvatarAnimationGate::isGif(test::encodedImage(2, 2, "png")));
}

TEST(AvatarAnimationGateTest, StoredModeAndItsOrderAgainstSetMode) {
  const struct {
    const char* name;
    std::optional<std::string> stored;
    bool setFirst;  // the user chooses `never` before the first read
    AvatarMotionMode expected;
  } cases[] = {
      {"stored hover", "hover", false, AvatarMotionMode::hover},
      {"unknown text", "sometimes", false, AvatarMotionMode::always},
      {"empty text", "", false, AvatarMotionMode::always},
      {"nothing stored", std::nullopt, false, AvatarMotionMode::always},
      {"chosen before the read", "hover", true, AvatarMotionMode::never},
  };
  for (const auto& c : cases) {
    qtk::ScopedVirtualScheduler loop;
    AvatarAnimationGate::resetForTesting();
    auto store = std::make_shared<platform::InMemoryPreferenceStore>();
    if (c.stored) store->set(AvatarAnimationGate::kPreferenceKey, *c.stored);
    AvatarAnimationGate::setPreferenceStore(store);
    if (c.setFirst) AvatarAnimationGate::setMode(AvatarMotionMode::never);
    AvatarAnimationGate::loadMode();
    loop.runUntilIdle();
    EXPECT_EQ(AvatarAnimationGate::mode().value(), c.expected) << c.name;
  }
  // Load, then choose: the choice stands and is stored; a later load reads nothing.
  qtk::ScopedVirtualScheduler loop;
  AvatarAnimationGate::resetForTesting();
  auto store = std::make_shared<platform::InMemoryPreferenceStore>();
  store->set(AvatarAnimationGate::kPreferenceKey, "hover");
  AvatarAnimationGate::setPreferenceStore(store);
  AvatarAnimationGate::loadMode();
  AvatarAnimationGate::setMode(AvatarMotionMode::never);
  AvatarAnimationGate::loadMode();
  loop.runUntilIdle();
  EXPECT_EQ(AvatarAnimationGate::mode().value(), AvatarMotionMode::never);
  EXPECT_EQ(store->getString(AvatarAnimationGate::kPreferenceKey), "never");
  AvatarAnimationGate::resetForTesting();
}

}  // namespace
}  // namespace quatrima::ui
