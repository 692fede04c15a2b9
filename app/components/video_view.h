// Shows a video renderer's pictures: drawn with cairo at the widget's size, filling it ("cover",
// the default) or whole with dark bars ("contain"), mirrored for the own camera. Until the first
// picture, and whenever the renderer has none, it shows its dark background. The widget only
// listens to the renderer; whoever made the renderer disposes it.
#pragma once

#include <memory>

#include <gtkmm/drawingarea.h>

#include "app/services/media/media_engine.h"
#include "app/ui_logic/video_fit.h"

namespace quatrima::ui {

class VideoView : public Gtk::DrawingArea {
 public:
  explicit VideoView(std::shared_ptr<media::VideoRenderer> renderer = nullptr);
  ~VideoView() override;

  // Shows another renderer (none: the background only).
  void setRenderer(std::shared_ptr<media::VideoRenderer> renderer);
  const std::shared_ptr<media::VideoRenderer>& renderer() const { return renderer_; }
  void setMirrored(bool mirrored);
  void setFit(VideoFit fit);
  // Pictures drawn since the widget was made.
  std::uint64_t framesDrawn() const { return framesDrawn_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::shared_ptr<media::VideoRenderer> renderer_;
  bool mirrored_ = false;
  VideoFit fit_ = VideoFit::Cover;
  std::uint64_t framesDrawn_ = 0;
};

}  // namespace quatrima::ui
