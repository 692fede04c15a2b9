// One video of the call: the main surface (the video scaled to fit on black) or a
// picture-in-picture (scaled to cover its box, curved corners, a thin cyan border and a label
// chip at its bottom left). A picture-in-picture can be tapped and dragged.
//
// The surface shows the stream's video once the renderer draws into it; until then it keeps
// the black surface with the stream's presence, so the layout is right either way.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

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

  void setStream(std::shared_ptr<media::MediaStream> stream);
  void setLabel(const std::string& label);
  const std::shared_ptr<media::MediaStream>& stream() const { return stream_; }
  std::string label() const { return chip_.get_text(); }
  bool mirrored() const { return mirrored_; }

 private:
  bool drawSurface(const Cairo::RefPtr<Cairo::Context>& cr);

  Style style_;
  bool mirrored_;
  Handlers handlers_;
  std::shared_ptr<media::MediaStream> stream_;
  Gtk::Overlay layers_;
  Gtk::DrawingArea surface_;
  Gtk::Label chip_;
  bool pressed_ = false;
  bool dragged_ = false;
  double lastX_ = 0;
  double lastY_ = 0;
};

}  // namespace quatrima
