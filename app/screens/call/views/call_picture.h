// One video of the call: the main surface (the video scaled to fit on black) or a
// picture-in-picture (scaled to cover its box, curved corners, a thin cyan border and a label
// chip at its bottom left). A picture-in-picture can be tapped and dragged.
//
// The picture draws its renderer's frames (the own camera mirrored); until the first frame it
// keeps the black surface with a quiet play mark, so the layout is right either way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "app/components/video_view.h"

#include "app/services/media/media_engine.h"

namespace quatrima {

class CallPicture : public Gtk::EventBox {
 public:
  enum class Style { Surface, PictureInPicture };
  // A drag moved the picture by (dx, dy) since the last report; a press and release without
  // moving is a tap.
  struct Handlers {
    std::function<void()> onTap;
    std::function<void(double dx, double dy)> onDrag;
  };

  CallPicture(Style style, std::string label, bool mirrored, Handlers handlers = {});

  // Shows another renderer's video (none: the black surface); the call owns the renderer.
  void setRenderer(std::shared_ptr<media::VideoRenderer> renderer);
  void setLabel(const std::string& label);
  const std::shared_ptr<media::VideoRenderer>& renderer() const { return video_.renderer(); }
  // The stream the renderer shows; none without one.
  std::shared_ptr<media::MediaStream> stream() const { return renderer() ? renderer()->source() : nullptr; }
  std::uint64_t framesDrawn() const { return video_.framesDrawn(); }
  std::string label() const { return chip_.get_text(); }
  bool mirrored() const { return mirrored_; }

 private:
  // The video clipped to the picture's box, so a picture-in-picture keeps its curved corners.
  class ClippedVideo : public ui::VideoView {
   public:
    explicit ClippedVideo(bool rounded) : rounded_(rounded) {}

   protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

   private:
    bool rounded_;
  };

  bool drawSurface(const Cairo::RefPtr<Cairo::Context>& cr);
  bool drawFrame(const Cairo::RefPtr<Cairo::Context>& cr);

  Style style_;
  bool mirrored_;
  Handlers handlers_;
  Gtk::Overlay layers_;
  // Under the video: the shadow, the black box and the play mark shown until the first frame.
  Gtk::DrawingArea surface_;
  ClippedVideo video_;
  // Over the video: the picture-in-picture's border.
  Gtk::DrawingArea frame_;
  Gtk::Label chip_;
  bool pressed_ = false;
  bool dragged_ = false;
  double lastX_ = 0;
  double lastY_ = 0;
};

}  // namespace quatrima
