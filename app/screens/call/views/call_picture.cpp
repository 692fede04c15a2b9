#include "app/screens/call/views/call_picture.h"

#include <algorithm>
#include <cmath>

#include "app/components/theme.h"
#include "app/screens/call/views/call_drawing.h"

namespace quatrima {
namespace {

constexpr const char* kPictureCss = R"(
.q-call-chip { background-color: rgba(6, 12, 24, 0.72); color: #EEF5FF; border-radius: 8px; padding: 2px 8px; font-size: @fs(10); font-weight: 600; }
)";

// The curve of a picture-in-picture's corners.
constexpr double kPictureRadius = 14;

// Movement below this many pixels between press and release is still a tap.
constexpr double kTapSlop = 4.0;

}  // namespace

CallPicture::CallPicture(Style style, std::string label, bool mirrored, Handlers handlers)
    : style_(style), mirrored_(mirrored), handlers_(std::move(handlers)), video_(style == Style::PictureInPicture) {
  ui::installStylesheetOnce(kPictureCss);
  // A picture-in-picture keeps a window of its own: the video's windows inside it pass its taps and
  // drags up to it.
  set_visible_window(style_ == Style::PictureInPicture);
  surface_.set_hexpand(true);
  surface_.set_vexpand(true);
  surface_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawSurface(cr); });
  layers_.add(surface_);
  // The main surface shows the whole picture on black; a picture-in-picture fills its box.
  video_.setFit(style_ == Style::Surface ? ui::VideoFit::Contain : ui::VideoFit::Cover);
  video_.setMirrored(mirrored_);
  layers_.add_overlay(video_);
  frame_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) { return drawFrame(cr); });
  layers_.add_overlay(frame_);
  // Their windows would take the taps and drags meant for the picture.
  layers_.set_overlay_pass_through(video_, true);
  layers_.set_overlay_pass_through(frame_, true);
  chip_.set_text(label);
  chip_.get_style_context()->add_class("q-call-chip");
  chip_.set_halign(Gtk::ALIGN_START);
  chip_.set_valign(Gtk::ALIGN_END);
  chip_.set_margin_start(8);
  chip_.set_margin_bottom(8);
  chip_.set_no_show_all(true);
  chip_.set_visible(style_ == Style::PictureInPicture && !label.empty());
  layers_.add_overlay(chip_);
  add(layers_);
  // Shown here: the call view shows or hides the picture itself, never its insides.
  surface_.show();
  video_.show();
  frame_.show();
  layers_.show();
  if (style_ == Style::PictureInPicture) {
    // The picture's own input window lies above the video, which would take the clicks.
    set_above_child(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    signal_button_press_event().connect([this](GdkEventButton* event) {
      if (event->button != 1) return false;
      pressed_ = true;
      dragged_ = false;
      lastX_ = event->x_root;
      lastY_ = event->y_root;
      return true;
    });
    signal_motion_notify_event().connect([this](GdkEventMotion* event) {
      if (!pressed_) return false;
      const double dx = event->x_root - lastX_;
      const double dy = event->y_root - lastY_;
      if (!dragged_ && std::hypot(dx, dy) < kTapSlop) return true;
      dragged_ = true;
      lastX_ = event->x_root;
      lastY_ = event->y_root;
      if (handlers_.onDrag) handlers_.onDrag(dx, dy);
      return true;
    });
    signal_button_release_event().connect([this](GdkEventButton* event) {
      if (event->button != 1 || !pressed_) return false;
      pressed_ = false;
      if (!dragged_ && handlers_.onTap) handlers_.onTap();
      return true;
    });
  }
}

void CallPicture::setRenderer(std::shared_ptr<media::VideoRenderer> renderer) {
  if (renderer == video_.renderer()) return;
  video_.setRenderer(std::move(renderer));
  surface_.queue_draw();
}

bool CallPicture::ClippedVideo::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Before the first frame the surface below shows through with its play mark.
  if (!renderer() || !renderer()->currentFrame()) return false;
  if (rounded_) {
    callRoundedBox(cr, 0.5, 0.5, get_allocated_width() - 3, get_allocated_height() - 4, kPictureRadius);
    cr->clip();
  }
  return ui::VideoView::on_draw(cr);
}

void CallPicture::setLabel(const std::string& label) {
  if (chip_.get_text() == label) return;
  chip_.set_text(label);
  chip_.set_visible(style_ == Style::PictureInPicture && !label.empty());
}

bool CallPicture::drawSurface(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = surface_.get_allocated_width();
  const double h = surface_.get_allocated_height();
  const bool pip = style_ == Style::PictureInPicture;
  const double radius = pip ? kPictureRadius : 0;
  if (pip) {
    // A soft shadow under the box.
    callRoundedBox(cr, 2, 4, w - 4, h - 4, radius);
    cr->set_source_rgba(0, 0, 0, 0.45);
    cr->fill();
    callRoundedBox(cr, 0.5, 0.5, w - 3, h - 4, radius);
  } else {
    cr->rectangle(0, 0, w, h);
  }
  cr->set_source_rgb(0.0, 0.0, 0.0);
  cr->fill();
  if (stream()) {
    // The stream is there while its first frames are on their way: a quiet play mark.
    const double side = std::min({w, h, 64.0}) * 0.5;
    cr->set_source_rgba(1, 1, 1, 0.18);
    cr->move_to(w / 2 - side / 3, h / 2 - side / 2);
    cr->line_to(w / 2 + side / 2, h / 2);
    cr->line_to(w / 2 - side / 3, h / 2 + side / 2);
    cr->close_path();
    cr->fill();
  }
  return true;
}

bool CallPicture::drawFrame(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (style_ != Style::PictureInPicture) return false;
  callRoundedBox(cr, 0.5, 0.5, frame_.get_allocated_width() - 3, frame_.get_allocated_height() - 4, kPictureRadius);
  cr->set_source_rgba(85 / 255.0, 231 / 255.0, 1.0, 0.55);
  cr->set_line_width(1);
  cr->stroke();
  return true;
}

}  // namespace quatrima
