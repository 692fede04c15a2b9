/*
 * Gives the call widgets one shared button stylesheet and a path for rounded boxes. The path is
 * only laid down; the caller then fills, strokes or clips it.
 */
#include "app/screens/call/views/call_drawing.h"

#include <algorithm>
#include <cmath>

namespace quatrima {
namespace {

constexpr const char* kButtonCss = R"(
button.q-call-control { min-width: 48px; min-height: 48px; padding: 0; border-radius: 14px; border: none; }
button.q-call-control.q-call-on { background-color: #162743; color: #74BAFF; }
button.q-call-control.q-call-off { background-color: #3A1725; color: #FF6B82; }
button.q-call-control.q-call-end { min-width: 54px; background-color: #FF3459; color: #FFFFFF; }
button.q-call-bar-button { border-radius: 999px; min-width: 36px; min-height: 36px; padding: 0; border: none; background-color: #162743; color: #74BAFF; }
button.q-call-bar-button.q-call-end { background-color: #FF3459; color: #FFFFFF; }
)";

}  // namespace

void useCallButtonStyle(Gtk::Widget& widget) {
  // Parsed on the first call and shared by every later one.
  static const Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto created = Gtk::CssProvider::create();
    created->load_from_data(kButtonCss);
    return created;
  }();
  // A provider added to a style context covers that widget alone, not its children, so each widget
  // needs its own call.
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

void callRoundedBox(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  // A 20 x 10 box asked for radius 14 gets 5, which keeps opposite arcs from overlapping.
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  // Without a new sub-path, cairo would draw a line from the current point to the first arc.
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

}  // namespace quatrima
