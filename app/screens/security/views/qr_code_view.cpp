/*
 * Draws a text as a QR code on a white rounded box. setText encodes and stores the modules once,
 * and on_draw paints from them at the current scale.
 */
#include "app/screens/security/views/qr_code_view.h"

#include <cairomm/context.h>

#include <cmath>

namespace quatrima::security {

QrCodeView::QrCodeView() {
  // Room for the code and a margin on both sides: 190 + 2 × 10 = 210 units square.
  set_size_request(kQrCodeSize + 2 * kQrBoxMargin, kQrCodeSize + 2 * kQrBoxMargin);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
}

void QrCodeView::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  modules_ = encodeQr(text);
  queue_draw();
}

bool QrCodeView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double box = kQrCodeSize + 2 * kQrBoxMargin;
  const double r = kQrBoxRadius;
  cr->set_source_rgb(1, 1, 1);
  cr->begin_new_sub_path();
  cr->arc(box - r, r, r, -M_PI / 2, 0);
  cr->arc(box - r, box - r, r, 0, M_PI / 2);
  cr->arc(r, box - r, r, M_PI / 2, M_PI);
  cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
  cr->fill();
  // Without modules, as before the first text or when encoding fails, only the white box remains.
  if (!modules_ || modules_->size == 0) return true;

  // Module edges land on whole device pixels, so neighbouring modules share an edge without
  // a seam or an overlap, whatever the scale.
  double scaleX = 1;
  double scaleY = 1;
  cr->user_to_device_distance(scaleX, scaleY);
  // With 25 modules a unit is 7.6, so edge 1 lies at 17.6. It rounds to 18 at scale 1, and to 35
  // device pixels, or 17.5, at scale 2.
  const double unit = static_cast<double>(kQrCodeSize) / modules_->size;
  const auto edge = [&](int index, double scale) {
    return std::round((kQrBoxMargin + index * unit) * scale) / scale;
  };
  cr->set_source_rgb(0, 0, 0);
  for (int y = 0; y < modules_->size; ++y) {
    for (int x = 0; x < modules_->size; ++x) {
      if (!modules_->at(x, y)) continue;
      const double left = edge(x, scaleX);
      const double top = edge(y, scaleY);
      cr->rectangle(left, top, edge(x + 1, scaleX) - left, edge(y + 1, scaleY) - top);
    }
  }
  // The edges already lie on whole pixels, so smoothing is off for the single fill of all
  // collected rectangles.
  cr->set_antialias(Cairo::ANTIALIAS_NONE);
  cr->fill();
  return true;
}

}  // namespace quatrima::security
