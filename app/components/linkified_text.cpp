#include "app/components/linkified_text.h"

#include "app/platform/process_launcher.h"
#include "app/services/diagnostics/diagnostics_service.h"
#include "app/ui_logic/link_opener.h"
#include "app/ui_logic/linkify.h"

namespace quatrima::ui {

LinkifiedText::LinkifiedText(const std::string& text, bool selectable, std::shared_ptr<platform::ProcessLauncher> launcher,
                             StatusCallback showStatus)
    : launcher_(std::move(launcher)), showStatus_(std::move(showStatus)) {
  set_line_wrap(true);
  set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  set_xalign(0);
  set_selectable(selectable);
  // The label's own handler would hand the link to GTK's opener; ours decides what may open.
  signal_activate_link().connect(sigc::mem_fun(*this, &LinkifiedText::openTapped), false);
  setText(text);
}

std::string LinkifiedText::markupFor(const std::string& text) {
  std::string markup;
  for (const TextPiece& piece : linkify(text)) {
    const std::string escaped = Glib::Markup::escape_text(piece.text);
    // The link's own text is its target; the tap handler decides what it opens.
    markup += piece.link ? "<a href=\"" + escaped + "\">" + escaped + "</a>" : escaped;
  }
  return markup;
}

void LinkifiedText::setText(const std::string& text) {
  // Invalid UTF-8 from a peer would make the markup parser refuse the whole text.
  if (Glib::ustring(text).validate()) {
    set_markup(markupFor(text));
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    set_markup(markupFor(valid));
    g_free(valid);
  }
  set_track_visited_links(false);
}

bool LinkifiedText::openTapped(const Glib::ustring& uri) {
  auto launcher = launcher_;
  auto showStatus = showStatus_;
  // The launcher shared pointer rides along with the open, which may outlive this label.
  auto opening = openLink(uri, *launcher, DiagnosticsService::instance(), [launcher, showStatus](const std::string& text) {
    if (showStatus) showStatus(text);
  });
  return true;
}

}  // namespace quatrima::ui
