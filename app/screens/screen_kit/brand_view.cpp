/*
 * Paints a wordmark centred on a solid colour that fills the widget. setBackground stores the
 * colour and queues a redraw; on_draw reads it back together with the current size.
 */
#include "app/screens/screen_kit/brand_view.h"

#include <pangomm/layout.h>

namespace quatrima {
namespace {

// The app's accent (0xFF55E7FF).
constexpr double kAccent[] = {0x55 / 255.0, 0xE7 / 255.0, 0xFF / 255.0};

}  // namespace

BrandView::BrandView() {
  set_hexpand(true);
  set_vexpand(true);
}

void BrandView::setBackground(double red, double green, double blue) {
  background_[0] = red;
  background_[1] = green;
  background_[2] = blue;
  queue_draw();
}

bool BrandView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  cr->set_source_rgb(background_[0], background_[1], background_[2]);
  cr->paint();

  auto layout = create_pango_layout("QUATRIMA");
  Pango::FontDescription font("DejaVu Sans Bold");
  // A tenth of the height, but at least 24 pixels: a height of 600 gives 60, a height of 100 gives
  // 24.
  font.set_absolute_size(std::max(24, height / 10) * PANGO_SCALE);
  layout->set_font_description(font);
  int textWidth = 0;
  int textHeight = 0;
  layout->get_pixel_size(textWidth, textHeight);
  cr->set_source_rgb(kAccent[0], kAccent[1], kAccent[2]);
  cr->move_to((width - textWidth) / 2.0, (height - textHeight) / 2.0);
  layout->show_in_cairo_context(cr);
  // True ends the draw signal here, so no later handler paints over the name.
  return true;
}

}  // namespace quatrima
