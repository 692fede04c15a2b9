/*
 * Paints the current frame of a shared renderer and redraws when the renderer announces another.
 * The callback keeps no picture: it only queues a draw, and on_draw() fetches the frame at that
 * time, so several announcements before one draw cost a single painting.
 */
#include "app/components/video_view.h"

#include <cairo.h>

namespace quatrima::ui {

VideoView::VideoView(std::shared_ptr<media::VideoRenderer> renderer) {
  get_style_context()->add_class("video-view");
  setRenderer(std::move(renderer));
}

VideoView::~VideoView() {
  // The callback captures this widget, and the shared renderer may outlive it, so it must be
  // withdrawn here.
  if (renderer_) renderer_->setFrameCallback(nullptr);
}

void VideoView::setRenderer(std::shared_ptr<media::VideoRenderer> renderer) {
  if (renderer_ == renderer) return;
  if (renderer_) renderer_->setFrameCallback(nullptr);
  renderer_ = std::move(renderer);
  // The renderer calls back on the loop only, while this widget is its listener.
  if (renderer_) renderer_->setFrameCallback([this](const media::VideoFrame&) { queue_draw(); });
  queue_draw();
}

void VideoView::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  queue_draw();
}

void VideoView::setFit(VideoFit fit) {
  if (fit_ == fit) return;
  fit_ = fit;
  queue_draw();
}

bool VideoView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  cr->set_source_rgb(0.02, 0.03, 0.06);
  cr->paint();
  if (!renderer_) return true;
  const std::optional<media::VideoFrame> frame = renderer_->currentFrame();
  if (!frame || !frame->pixels) return true;
  const VideoPlacement placement = placeVideo(frame->width, frame->height, width, height, fit_);
  if (placement.scale <= 0) return true;
  // The surface borrows the pixels without copying them; the local `frame` holds them until the
  // surface is destroyed below.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(frame->pixels.get()), CAIRO_FORMAT_RGB24, frame->width, frame->height, frame->stride);
  cairo_t* raw = cr->cobj();
  cairo_save(raw);
  cairo_rectangle(raw, 0, 0, width, height);
  cairo_clip(raw);
  if (mirrored_) {
    // Flips the whole widget area, so x lands at width - x: at width 300, 0 goes to 300. It
    // precedes the placement, which is therefore mirrored too.
    cairo_translate(raw, width, 0);
    cairo_scale(raw, -1, 1);
  }
  cairo_translate(raw, placement.left, placement.top);
  cairo_scale(raw, placement.scale, placement.scale);
  cairo_set_source_surface(raw, surface, 0, 0);
  // Smooth scaling costs more than the picture is worth at video rates.
  cairo_pattern_set_filter(cairo_get_source(raw), CAIRO_FILTER_FAST);
  cairo_paint(raw);
  cairo_restore(raw);
  cairo_surface_destroy(surface);
  ++framesDrawn_;
  return true;
}

}  // namespace quatrima::ui
