/*
 * Turns a status text and an error flag into coloured markup, and skips the work when both equal
 * what was last set.
 */
#include "app/screens/auth/views/status_line.h"

#include <glibmm/markup.h>

#include "app/screens/auth/views/auth_view_styles.h"

namespace quatrima {

StatusLine::StatusLine() {
  installAuthViewStyles();
  set_justify(Gtk::JUSTIFY_CENTER);
  set_halign(Gtk::ALIGN_CENTER);
  set_line_wrap(true);
  set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  set_max_width_chars(60);
  get_style_context()->add_class("q-status-line");
}

void StatusLine::setStatus(const std::string& status, bool error) {
  // shown_ is false until the first call, so that one always sets the markup. Later, a changed
  // error flag alone is enough to restyle the text.
  if (shown_ && status == shownStatus_ && error == shownError_) return;
  shown_ = true;
  shownStatus_ = status;
  shownError_ = error;
  set_markup(std::string("<span foreground=\"") + (error ? kAuthErrorColor : kAuthPrimaryColor) + "\" weight=\"" +
             (error ? "800" : "500") + "\">" + Glib::Markup::escape_text(status) + "</span>");
}

}  // namespace quatrima
