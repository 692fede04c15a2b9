/*
 * Scales a picture evenly by one factor, taken from the two side ratios, and centres the result in
 * the box.
 */
#include "app/ui_logic/video_fit.h"

#include <algorithm>

namespace quatrima::ui {

VideoPlacement placeVideo(int pictureWidth, int pictureHeight, double boxWidth, double boxHeight, VideoFit fit) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
  const double across = boxWidth / pictureWidth;
  const double down = boxHeight / pictureHeight;
  VideoPlacement placement;
  placement.scale = fit == VideoFit::Cover ? std::max(across, down) : std::min(across, down);
  placement.width = pictureWidth * placement.scale;
  placement.height = pictureHeight * placement.scale;
  // Negative when the picture overhangs: 1920x1080 covering 100x100 scales by 0.0926 to 177.8
  // wide, so left is -38.9.
  placement.left = (boxWidth - placement.width) / 2;
  placement.top = (boxHeight - placement.height) / 2;
  return placement;
}

}  // namespace quatrima::ui
