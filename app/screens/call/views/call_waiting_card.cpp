/*
 * Builds the card's widgets once in the constructor; afterwards setValues alone changes what they
 * show. The ring is painted by a draw handler that reads the stored values, so setValues stores
 * new values before it asks for a repaint. Texts and icon are set on every call, while the avatar
 * and the ring are touched only when something they depend on differs.
 */
#include "app/screens/call/views/call_waiting_card.h"

#include <algorithm>
#include <cmath>

#include <gtkmm/overlay.h>

#include "app/components/theme.h"

namespace quatrima {
namespace {

// The microphone-off colour needs two selectors: the label's has to outweigh q-call-waiting-line,
// which already sets a colour, and the icon has no class of its own.
constexpr const char* kWaitingCardCss = R"(
.q-call-waiting-name { font-size: @fs(20); font-weight: 800; color: #FFFFFF; }
.q-call-waiting-line { font-size: @fs(12); color: #9FB0C7; }
.q-call-waiting-line.q-call-mic-off, image.q-call-mic-off { color: #FF6B82; }
)";

}  // namespace

CallWaitingCard::CallWaitingCard()
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), avatar_(ui::UserAvatarData{.size = 112}) {
  ui::installStylesheetOnce(kWaitingCardCss);
  set_name("quatrima-call-waiting");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  auto* ringed = Gtk::make_managed<Gtk::Overlay>();
  ring_.set_size_request(144, 144);
  ring_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = ring_.get_allocated_width();
    const double h = ring_.get_allocated_height();
    const double width = values_.speaking ? 3.0 : 1.5;
    // The radius is reduced by the full line width so the stroke stays inside the area: at 144 px
    // and width 3 it is 72 - 3 = 69, and the stroke's outer edge lies at 70.5.
    cr->arc(w / 2, h / 2, std::min(w, h) / 2 - width, 0, 2 * M_PI);
    if (values_.speaking) {
      cr->set_source_rgb(0x38 / 255.0, 0xF6 / 255.0, 0xA1 / 255.0);
    } else {
      cr->set_source_rgba(85 / 255.0, 231 / 255.0, 1.0, 0.8);
    }
    cr->set_line_width(width);
    cr->stroke();
    return true;
  });
  ringed->add(ring_);
  avatar_.set_size_request(112, 112);
  avatar_.set_halign(Gtk::ALIGN_CENTER);
  avatar_.set_valign(Gtk::ALIGN_CENTER);
  // The ring is the overlay's main child and so gives it its size; the centred avatar leaves (144
  // - 112) / 2 = 16 px around itself.
  ringed->add_overlay(avatar_);
  ringed->set_halign(Gtk::ALIGN_CENTER);
  pack_start(*ringed, false, false);

  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_lines(1);
  name_.set_justify(Gtk::JUSTIFY_CENTER);
  name_.get_style_context()->add_class("q-call-waiting-name");
  pack_start(name_, false, false);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_halign(Gtk::ALIGN_CENTER);
  mic_.set_pixel_size(16);
  line_.get_style_context()->add_class("q-call-waiting-line");
  row->pack_start(mic_, false, false);
  row->pack_start(line_, false, false);
  pack_start(*row, false, false);
  show_all_children();
}

void CallWaitingCard::setValues(const CallWaitingValues& values) {
  // Compared with the previous values, so this has to come before values_ is overwritten.
  if (values.peerName != values_.peerName || values.avatarColor != values_.avatarColor ||
      values.avatarImage != values_.avatarImage) {
    avatar_.update(ui::UserAvatarData{values.peerName, values.avatarColor, values.avatarImage, 112});
  }
  const bool ringChanged = values.speaking != values_.speaking;
  values_ = values;
  name_.set_text(values.peerName);
  line_.set_text(values.line.text);
  mic_.set_from_icon_name(values.line.micOff ? "microphone-disabled-symbolic" : "audio-input-microphone-symbolic",
                          Gtk::ICON_SIZE_MENU);
  for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&mic_), static_cast<Gtk::Widget*>(&line_)}) {
    if (values.line.micOff) {
      widget->get_style_context()->add_class("q-call-mic-off");
    } else {
      widget->get_style_context()->remove_class("q-call-mic-off");
    }
  }
  // Of the values, the ring depends on `speaking` alone.
  if (ringChanged) ring_.queue_draw();
}

}  // namespace quatrima
