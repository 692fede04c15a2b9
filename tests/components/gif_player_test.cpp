// The shared GIF player on virtual time: pacing, frame dropping, what stops it, sharing, and
// the motion mode preference.
#include <gtest/gtest.h>

#include "app/platform/preference_store.h"
#include "app/ui_logic/avatar_animation_gate.h"
#include "app/ui_logic/gif_player.h"
#include "components/image_test_data.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"

namespace quatrima::ui {
namespace {

using namespace std::chrono_literals;

// Frames numbered in order, all of one duration; counts what it handed out.
class CountingFrames final : public FrameSource {
 public:
  CountingFrames(int frameCount, std::chrono::microseconds duration) : count_(frameCount), duration_(duration) {}
  bool multiFrame() const override { return count_ > 1; }
  Frame nextFrame() override {
    const int index = decoded_++ % count_;
    PixbufRef image = adoptPixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1));
    indexOf_[image.get()] = index;
    return {image, duration_};
  }
  int indexOf(const PixbufRef& image) const { return indexOf_.at(image.get()); }
  int decoded() const { return decoded_; }

 private:
  int count_;
  std::chrono::microseconds duration_;
  int decoded_ = 0;
  std::map<GdkPixbuf*, int> indexOf_;
};

class GifPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AvatarAnimationGate::resetForTesting();
    AvatarAnimationGate::setPreferenceStore(store);
    GifPlayer::setFrameLoader([this](ImageBytesRef, int) {
      loads++;
      return loadResult;
    });
  }
  void TearDown() override {
    GifPlayer::setFrameLoader(nullptr);
    AvatarAnimationGate::resetForTesting();
  }

  // Makes the next load hand out `frames` once the loop runs.
  std::shared_ptr<CountingFrames> nextLoad(int frameCount, std::chrono::microseconds duration) {
    auto frames = std::make_shared<CountingFrames>(frameCount, duration);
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
    qtk::Duration firstTick;
    std::vector<int> shownInThreeTicks;
  } cases[] = {
      {20ms, 67ms, {4, 8, 12}},    // every fourth frame: three dropped per tick
      {0ms, 67ms, {7, 14, 21}},    // six dropped, the seventh shown
      {100ms, 100ms, {1, 2, 3}},   // slower than the cap: every frame
  };
  for (const auto& c : cases) {
    const auto frames = nextLoad(1000, c.frameDuration);
    auto player = GifPlayer::acquire(bytes, 64);
    loop.runUntilIdle();
    ASSERT_NE(player->frame(), nullptr);
    EXPECT_EQ(frames->indexOf(player->frame()), 0);
    player->setAnimating(true);
    EXPECT_TRUE(shownDuring(player, *frames, c.firstTick - 1ms).empty()) << c.frameDuration.count();
    const auto shown = shownDuring(player, *frames, 1ms + 2 * c.firstTick);
    EXPECT_EQ(shown, c.shownInThreeTicks) << c.frameDuration.count();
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
  EXPECT_EQ(frames->decoded(), 0);
  EXPECT_EQ(player->frame(), nullptr);
  EXPECT_FALSE(player->tickPending());
}

TEST_F(GifPlayerTest, FailedLoadIsReported) {
  qtk::Completer<std::shared_ptr<FrameSource>> broken;
  broken.completeError(std::make_exception_ptr(std::runtime_error("not a GIF")));
  loadResult = broken.future();
  auto player = GifPlayer::acquire(bytes, 64);
  int notified = 0;
  player->addListener([&] { ++notified; });
  loop.runUntilIdle();
  EXPECT_TRUE(player->failed());
  EXPECT_EQ(notified, 1);
  player->release();
}

TEST_F(GifPlayerTest, RealDecoderOnAWorker) {
  GifPlayer::setFrameLoader(nullptr);
  auto player = GifPlayer::acquire(bytes, 64);
  ASSERT_TRUE(loop.waitUntil([&] { return player->frame() != nullptr || player->failed(); }, 5s));
  EXPECT_FALSE(player->failed());
  auto broken = std::make_shared<ImageBytes>(ImageBytes{'G', 'I', 'F', '8', '9', 'a', 0xFF});
  auto failing = GifPlayer::acquire(broken, 64);
  ASSERT_TRUE(loop.waitUntil([&] { return failing->failed(); }, 5s));
  player->release();
  failing->release();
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
