// Where a video picture lands in a box: "cover" fills the box and cuts what sticks out, "contain"
// shows all of it with bars. A mirrored picture is flipped left to right about the box's centre
// (the own camera, as a mirror shows it).
#pragma once

namespace quatrima::ui {

enum class VideoFit { Cover, Contain };

struct VideoPlacement {
  double scale = 0;  // picture pixels to box pixels
  double left = 0;   // where the picture's left edge lands before mirroring
  double top = 0;
  double width = 0;  // the picture's size in box pixels
  double height = 0;
};

// Nothing (scale 0) for an empty picture or box.
VideoPlacement placeVideo(int pictureWidth, int pictureHeight, double boxWidth, double boxHeight, VideoFit fit);

}  // namespace quatrima::ui
