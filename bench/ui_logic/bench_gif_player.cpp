// The shared GIF player on the real GLib loop, at decode size 512, with the largest GIF the
// limits allow (a 16384 x 2441 canvas, three frames of 20 ms that each cover it) and with an
// avatar-sized one: time to the first frame, time between frames, and the longest time the
// loop went without running its other work (wall time, and the loop thread's own CPU time).
// Then the frame work itself on one thread: what a frame job does now (draw the frame onto
// the canvas, read it once into the decode size) against what the loop did per frame before
// (draw, copy the whole canvas, scale the copy).
//   bench_gif_player [frames to show]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ui_logic/gif_player.h"
#include "app/ui_logic/image_decoder.h"
#include "components/image_test_data.h"
#include "tests/support/loop_stall_meter.h"

namespace {

using namespace quatrima;
using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void playOnTheLoop(const char* name, const ui::ImageBytesRef& bytes, int framesToShow) {
  std::vector<Clock::time_point> shownAt;
  const Clock::time_point start = Clock::now();
  test::LoopStallMeter meter;
  auto player = ui::GifPlayer::acquire(bytes, 512);
  player->addListener([&] { shownAt.push_back(Clock::now()); });
  player->setAnimating(true);
  while (static_cast<int>(shownAt.size()) < framesToShow && !player->failed()) g_main_context_iteration(nullptr, TRUE);
  const double playingCpu = millis(meter.longestCpu());
  player->setAnimating(false);
  player->release();
  // The release hands the canvas to a worker to free; run the loop a little longer.
  for (const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200); Clock::now() < until;) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (shownAt.empty()) {
    std::printf("%s: failed to load\n", name);
    return;
  }
  const double between = shownAt.size() > 1 ? millis(shownAt.back() - shownAt.front()) / static_cast<double>(shownAt.size() - 1) : 0;
  std::printf("%s: first frame after %.1f ms, then one every %.1f ms; longest loop stall %.2f ms wall, %.2f ms loop "
              "CPU (%.2f ms before the release)\n",
              name, millis(shownAt.front() - start), between, millis(meter.longestWall()), millis(meter.longestCpu()),
              playingCpu);
}

// Milliseconds per frame for `work` on the frames of a fresh source.
template <class Work>
double perFrame(const test::Bytes& bytes, int frames, Work work) {
  const std::shared_ptr<ui::FrameSource> source = ui::animationFrames(ui::decodeGif(bytes));
  double total = 0;
  for (int i = 0; i < frames; ++i) {
    source->advance();
    const Clock::time_point start = Clock::now();
    work(*source);
    total += millis(Clock::now() - start);
  }
  return total / frames;
}

void frameWork(const char* name, const test::Bytes& bytes, int frames) {
  const double now = perFrame(bytes, frames, [](ui::FrameSource& source) { source.image(512); });
  const double before = perFrame(bytes, frames, [](ui::FrameSource& source) {
    const ui::PixbufRef whole = source.image(0);
    ui::copyAtDecodeSize(whole.get(), 512);
  });
  std::printf("%s, per frame: now %.1f ms on a worker (draw, one scaled read); before %.1f ms on the loop (draw, "
              "whole copy, scale)\n",
              name, now, before);
}

}  // namespace

int main(int argc, char** argv) {
  const int framesToShow = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
  constexpr int kWidth = ui::kMaxImageSide;
  constexpr int kHeight = static_cast<int>(ui::kMaxImagePixels / ui::kMaxImageSide);
  Clock::time_point t0 = Clock::now();
  const auto largest = std::make_shared<ui::ImageBytes>(test::gifImage(3, 2, kWidth, kHeight));
  std::printf("GIF %d x %d, 3 frames: %zu bytes, built in %.0f ms\n", kWidth, kHeight, largest->size(), millis(Clock::now() - t0));
  const auto avatar = std::make_shared<ui::ImageBytes>(test::gifImage(30, 4, 480, 480));
  playOnTheLoop("at the limits", largest, framesToShow);
  playOnTheLoop("480 x 480, 30 frames of 40 ms", avatar, framesToShow * 4);
  frameWork("at the limits", *largest, 3);
  frameWork("480 x 480", *avatar, 30);
  return 0;
}
