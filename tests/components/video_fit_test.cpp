/*
 * Runs placeVideo over a table of picture sizes, box sizes and fit modes and compares the whole
 * placement: scale, offsets and drawn size.
 */
#include <gtest/gtest.h>

#include "app/ui_logic/video_fit.h"

namespace quatrima::ui {
namespace {

TEST(VideoFitTest, CoverFillsTheBoxAndContainShowsAllOfThePicture) {
  struct Case {
    int pictureWidth, pictureHeight;
    double boxWidth, boxHeight;
    VideoFit fit;
    VideoPlacement expected;
  };
  // For 1920x1080 in 400x400, Cover takes the larger ratio, 400/1080, so the picture is about 711
  // wide and left is about -156, cutting both sides alike. Contain takes the smaller, 400/1920,
  // giving a height of 225 with 87.5 above it. A zero side in picture or box expects the default
  // placement.
  const Case cases[] = {
      {1920, 1080, 960, 540, VideoFit::Cover, {0.5, 0, 0, 960, 540}},
      {1920, 1080, 400, 400, VideoFit::Cover, {400.0 / 1080, -(1920 * 400.0 / 1080 - 400) / 2, 0, 1920 * 400.0 / 1080, 400}},
      {1920, 1080, 400, 400, VideoFit::Contain, {400.0 / 1920, 0, (400 - 225.0) / 2, 400, 225}},
      {640, 480, 1280, 720, VideoFit::Contain, {1.5, (1280 - 960.0) / 2, 0, 960, 720}},
      {0, 480, 1280, 720, VideoFit::Cover, {}},
      {640, 480, 0, 720, VideoFit::Contain, {}},
  };
  for (const Case& c : cases) {
    const VideoPlacement placed = placeVideo(c.pictureWidth, c.pictureHeight, c.boxWidth, c.boxHeight, c.fit);
    SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight) + " in " +
                 std::to_string(c.boxWidth) + "x" + std::to_string(c.boxHeight));
    EXPECT_DOUBLE_EQ(placed.scale, c.expected.scale);
    EXPECT_DOUBLE_EQ(placed.left, c.expected.left);
    EXPECT_DOUBLE_EQ(placed.top, c.expected.top);
    EXPECT_DOUBLE_EQ(placed.width, c.expected.width);
    EXPECT_DOUBLE_EQ(placed.height, c.expected.height);
  }
}

}  // namespace
}  // namespace quatrima::ui
