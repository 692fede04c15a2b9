/*
 * Turns the notice text into a column of GTK labels, once, while the view is constructed.
 * parsePrivacyNoticeText() splits the text into blocks, and each block becomes a managed widget
 * packed in reading order; the gaps come from margins, as the box itself has spacing 0.
 * Paragraphs, list items and bullets share bodyLabel(), which gets its Pango markup from
 * markupOf().
 */
#include "app/screens/auth/views/notice_text_view.h"

#include <glibmm/markup.h>
#include <gtkmm/label.h>

#include "app/screens/auth/views/account_view_styles.h"
#include "app/services/privacy_notice/privacy_notice_text.h"

namespace quatrima {
namespace {

constexpr const char* kBodyLineHeight = "1.55";

std::string markupOf(const std::vector<NoticeSpan>& spans) {
  std::string markup = std::string("<span line_height=\"") + kBodyLineHeight + "\">";
  for (const NoticeSpan& span : spans) {
    // Escaped before the span goes round it: a bare "&" or "<" in the notice would make Pango
    // refuse the markup of the whole label.
    const std::string text = Glib::Markup::escape_text(span.text);
    markup += span.bold ? "<span weight=\"bold\" foreground=\"#FFFFFF\">" + text + "</span>" : text;
  }
  return markup + "</span>";
}

Gtk::Label* bodyLabel(const std::vector<NoticeSpan>& spans) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_markup(markupOf(spans));
  label->set_line_wrap(true);
  // Breaks inside a word only when the word alone is wider than the line, so a long address cannot
  // force the column wider.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_selectable(true);
  label->get_style_context()->add_class("q-notice-body");
  return label;
}

}  // namespace

NoticeTextView::NoticeTextView(std::string_view text) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
  installAccountViewStyles(*this);
  for (const NoticeBlock& block : parsePrivacyNoticeText(text)) {
    switch (block.kind) {
      case NoticeBlock::Kind::Heading: {
        auto* label = Gtk::make_managed<Gtk::Label>(block.heading);
        label->set_line_wrap(true);
        label->set_xalign(0);
        label->set_selectable(true);
        label->get_style_context()->add_class("q-notice-heading");
        label->get_style_context()->add_class(block.level == 1 ? "q-notice-heading-1" : "q-notice-heading-2");
        label->set_margin_top(block.level == 1 ? 4 : 18);
        label->set_margin_bottom(8);
        pack_start(*label, false, false);
        break;
      }
      case NoticeBlock::Kind::Paragraph: {
        Gtk::Label* label = bodyLabel(block.spans);
        label->set_margin_bottom(10);
        pack_start(*label, false, false);
        break;
      }
      case NoticeBlock::Kind::List: {
        auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        list->set_margin_bottom(4);
        for (const auto& item : block.items) {
          auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
          row->set_margin_start(4);
          row->set_margin_bottom(6);
          // The bullet goes through bodyLabel() to get the item's line height, and sits at the top
          // so that it stays beside the first line when the item wraps.
          auto* bullet = bodyLabel({{"•", false}});
          bullet->set_selectable(false);
          bullet->set_valign(Gtk::ALIGN_START);
          row->pack_start(*bullet, false, false);
          row->pack_start(*bodyLabel(item), true, true);
          list->pack_start(*row, false, false);
        }
        pack_start(*list, false, false);
        break;
      }
    }
  }
  show_all_children();
}

}  // namespace quatrima
