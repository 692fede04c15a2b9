/*
 * A check box beside a sentence with a link, where the owner decides whether the tick holds. A
 * click is undone at once and reported as a wish through `onToggled_`; the tick changes when the
 * owner calls `setTicked`. The link and the icon button both run `onOpen_`.
 */
#include "app/screens/auth/views/consent_box.h"

#include <glibmm/markup.h>

#include "app/screens/auth/views/auth_view_styles.h"
#include "app/screens/auth/views/form_field.h"

namespace quatrima {

ConsentBox::ConsentBox(const ConsentBoxTexts& texts, std::function<void(bool)> onToggled, std::function<void()> onOpen)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6), onToggled_(std::move(onToggled)), onOpen_(std::move(onOpen)) {
  installAuthViewStyles();
  get_style_context()->add_class("q-consent-box");
  const std::string sentence = texts.before + texts.link + texts.after;
  setAccessibleName(check_, sentence);
  check_.set_valign(Gtk::ALIGN_CENTER);
  check_.signal_toggled().connect([this] {
    if (setting_) return;
    const bool wanted = check_.get_active();
    // Back to what the owner holds until it says otherwise.
    setting_ = true;
    check_.set_active(!wanted);
    setting_ = false;
    // Called after the flag is cleared, so the owner may call `setTicked` from inside the callback
    // and the tick stays.
    onToggled_(wanted);
  });
  // The texts are escaped so that characters such as & or < cannot break the markup.
  sentence_.set_markup(Glib::Markup::escape_text(texts.before) + "<a href=\"open\">" +
                       Glib::Markup::escape_text(texts.link) + "</a>" + Glib::Markup::escape_text(texts.after));
  sentence_.set_line_wrap(true);
  sentence_.set_xalign(0);
  sentence_.set_track_visited_links(false);
  sentence_.signal_activate_link().connect(
      [this](const Glib::ustring&) {
        onOpen_();
        // True tells GTK the link was handled, so it does not try to open "open" as an address.
        return true;
      },
      false);
  open_.set_image_from_icon_name("document-open-symbolic", Gtk::ICON_SIZE_BUTTON);
  open_.set_relief(Gtk::RELIEF_NONE);
  open_.set_tooltip_text(texts.openTooltip);
  setAccessibleName(open_, texts.openTooltip);
  open_.set_valign(Gtk::ALIGN_CENTER);
  open_.signal_clicked().connect([this] { onOpen_(); });
  pack_start(check_, false, false);
  pack_start(sentence_, true, true);
  pack_start(open_, false, false);
}

void ConsentBox::setTicked(bool ticked) {
  if (check_.get_active() == ticked) return;
  // Keeps a change made by the owner from being reported back as a click.
  setting_ = true;
  check_.set_active(ticked);
  setting_ = false;
}

// The style class is the whole state: `invalid` reads it back, and repeating a call changes
// nothing.
void ConsentBox::setInvalid(bool invalid) {
  if (invalid) {
    get_style_context()->add_class("q-invalid");
  } else {
    get_style_context()->remove_class("q-invalid");
  }
}

bool ConsentBox::invalid() const { return get_style_context()->has_class("q-invalid"); }

}  // namespace quatrima
