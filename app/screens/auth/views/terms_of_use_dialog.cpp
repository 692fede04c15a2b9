/*
 * Builds the terms page out of managed GTK widgets and hands the builder to the dialog layer,
 * which calls it with a route. The page's buttons answer by popping that route with true or false,
 * and the answer reaches the caller through the returned future. The fixed header and footer
 * enclose a scrolling column whose text comes from the terms functions and constants in the auth
 * logic.
 */
#include "app/screens/auth/views/terms_of_use_dialog.h"

#include <cairomm/context.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/auth/logic/terms_of_use_text.h"
#include "app/screens/auth/views/auth_view_styles.h"
#include "app/screens/auth/views/form_field.h"
#include "app/screens/auth/views/width_cap.h"

namespace quatrima {
namespace {

constexpr int kTermsColumnWidth = 900;

// The dialog layer centres its content at its natural size: this one asks for more than any
// window has, so it gets the whole window.
class WholeWindow : public Gtk::Box {
 public:
  WholeWindow() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {}

 protected:
  // Only the natural size is raised, to 65536 px (1 << 16); the real minimum is kept, so the page
  // can still shrink as far as its content allows.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    natural = std::max(minimum, 1 << 16);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_height_vfunc(minimum, natural);
    natural = std::max(minimum, 1 << 16);
  }
  // Wrapping labels make the box's height depend on its width, so GTK asks this variant once the
  // width is known. Without the override the page would fall back to the height of its content.
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_height_for_width_vfunc(width, minimum, natural);
    natural = std::max(minimum, 1 << 16);
  }
};

// The section number in a small circle.
class NumberBadge : public Gtk::Label {
 public:
  // The size request is a minimum: a number that needs more room makes the badge larger than 28
  // px.
  explicit NumberBadge(const std::string& number) : Gtk::Label(number) {
    set_size_request(28, 28);
    set_valign(Gtk::ALIGN_CENTER);
    get_style_context()->add_class("q-terms-number");
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    // The circle follows the shorter side and leaves one pixel free at the edge: a 28 by 28 badge
    // gets a radius of 13, and so does one of 40 by 28.
    const double r = std::min(w, h) / 2 - 1;
    cr->set_source_rgb(0x0C / 255.0, 0x34 / 255.0, 0x40 / 255.0);
    cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
    cr->fill();
    // The label draws last, so the number lies on top of the filled circle.
    return Gtk::Label::on_draw(cr);
  }
};

// Makes a left-aligned label that wraps between words, and inside a word too long for the line. It
// is managed, so the container it is packed into owns it.
Gtk::Label* wrapped(const std::string& text, const char* cssClass) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->get_style_context()->add_class(cssClass);
  return label;
}

// Each button handler holds its own copy of the shared route, so the route stays alive as long as
// the buttons can be clicked. The returned page is managed and needs a parent to own it.
Gtk::Widget* termsContent(const std::shared_ptr<ui::DialogRoute<bool>>& route) {
  installAuthViewStyles();
  auto* page = Gtk::make_managed<WholeWindow>();
  page->set_name("quatrima-terms");

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  header->set_border_width(14);
  auto* gavel = Gtk::make_managed<Gtk::Image>();
  gavel->set_from_icon_name("text-x-generic-symbolic", Gtk::ICON_SIZE_DIALOG);
  gavel->set_pixel_size(26);
  gavel->get_style_context()->add_class("q-two-factor-icon");
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* title = wrapped(auth::kTermsTitle, "q-terms-heading");
  titles->pack_start(*title, false, false);
  titles->pack_start(*wrapped(auth::kTermsVersionLine, "q-terms-version"), false, false);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("terms-close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_tooltip_text("Kapat");
  // The button shows only an icon, so a screen reader needs the name given here.
  setAccessibleName(*close, "Kapat");
  close->set_valign(Gtk::ALIGN_CENTER);
  close->signal_clicked().connect([route] { route->pop(false); });
  header->pack_start(*gavel, false, false);
  // The titles take all the spare width, which pushes the close button to the far edge.
  header->pack_start(*titles, true, true);
  header->pack_start(*close, false, false);
  page->pack_start(*header, false, false);
  page->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 18);
  column->set_border_width(20);
  auto* intro = wrapped(auth::kTermsIntro, "q-terms-body");
  intro->get_style_context()->add_class("q-terms-intro");
  column->pack_start(*intro, false, false);
  for (const auth::TermsSection& section : auth::termsSections()) {
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    // The number comes from the section itself, not from its position in the loop, so the two can
    // differ if the text is changed.
    heading->pack_start(*Gtk::make_managed<NumberBadge>(section.number), false, false);
    heading->pack_start(*wrapped(section.title, "q-terms-section-title"), true, true);
    block->pack_start(*heading, false, false);
    auto* body = wrapped(section.body, "q-terms-body");
    body->set_selectable(true);
    block->pack_start(*body, false, false);
    column->pack_start(*block, false, false);
  }
  // At most 900 px wide, centred in the scrolling area.
  auto* limiter = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // The cap includes the column's border of 20 px on both sides, so at the full 900 px the text is
  // 860 px wide. If the scroller offers 1300 px, 200 px stay free on each side; if it offers 700
  // px, the column takes all of it.
  auto* capped = Gtk::make_managed<WidthCap>(kTermsColumnWidth);
  capped->pack_start(*column, true, true);
  limiter->pack_start(*capped, true, true);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_name("terms-scroller");
  // With no horizontal scrolling the text has to wrap to the width available. The vertical bar is
  // always there, and with overlay scrolling off it takes its own space instead of covering the
  // text.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  scroller->set_overlay_scrolling(false);
  scroller->add(*limiter);
  // The only part of the page that expands: the header and footer keep their height and stay in
  // view while the text scrolls.
  page->pack_start(*scroller, true, true);
  page->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  footer->set_border_width(14);
  footer->set_halign(Gtk::ALIGN_END);
  auto* later = Gtk::make_managed<Gtk::Button>("Şimdi Değil");
  later->set_name("terms-later");
  later->get_style_context()->add_class("q-outlined");
  later->signal_clicked().connect([route] { route->pop(false); });
  auto* accept = Gtk::make_managed<Gtk::Button>();
  accept->set_name("terms-accept");
  setButtonLook(*accept, "Okudum ve Kabul Ediyorum", "object-select-symbolic");
  accept->get_style_context()->add_class("q-filled");
  // The one handler that answers true; the other two buttons pop false.
  accept->signal_clicked().connect([route] { route->pop(true); });
  footer->pack_start(*later, false, false);
  footer->pack_start(*accept, false, false);
  page->pack_start(*footer, false, false);
  page->show_all();
  return page;
}

}  // namespace

// The builder is passed as a function because the page needs the dialog's route for its buttons.
// The optional in the result leaves room for a dialog closed without any answer.
qtk::Future<std::optional<bool>> showTermsOfUseDialog(Gtk::Overlay& host) {
  ui::DialogOptions options;
  options.barrierColor = 0xFF000000;
  return ui::showQuatrimaDialog<bool>(host, termsContent, options);
}

}  // namespace quatrima
