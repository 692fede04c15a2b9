#include "app/components/growing_composer.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "app/components/theme.h"
#include "app/ui_logic/composer_keys.h"

namespace quatrima::ui {
namespace {

constexpr int kFieldMargin = 6;

}  // namespace

GrowingComposer::GrowingComposer(const std::string& hint, int maxLines) : maxLines_(std::max(1, maxLines)) {
  installStylesheetOnce(
      ".q-growing-composer { border-radius: 14px; background-color: #0E1728; border: 1px solid #1D2A40; }\n"
      ".q-growing-composer textview, .q-growing-composer textview text { background-color: transparent; "
      "color: #EEF5FF; font-size: @fs(13); }\n"
      ".q-growing-composer-hint { color: #6B7A90; font-size: @fs(13); }\n"
      ".q-growing-composer:disabled { background-color: #0A101C; }\n");
  // The overlay draws no background of its own: the frame is the scrolled window's.
  scroll_.get_style_context()->add_class("q-growing-composer");
  view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view_.set_accepts_tab(false);
  view_.set_left_margin(10);
  view_.set_right_margin(10);
  view_.set_top_margin(kFieldMargin);
  view_.set_bottom_margin(kFieldMargin);
  view_.set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  view_.signal_key_press_event().connect(sigc::mem_fun(*this, &GrowingComposer::onKey), false);
  view_.get_buffer()->signal_changed().connect([this] { hint_.set_visible(view_.get_buffer()->size() == 0); });
  view_.signal_style_updated().connect([this] { fitToLines(); });
  // No scroll bar: a possible one would make the field as tall as the bar's least height, taller
  // than one line. Beyond `maxLines` the text still scrolls (cursor, wheel, selection).
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_EXTERNAL);
  scroll_.set_propagate_natural_height(true);
  scroll_.add(view_);
  add(scroll_);
  hint_.set_text(hint);
  hint_.set_xalign(0);
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_START);
  hint_.set_margin_start(10);
  hint_.set_margin_top(kFieldMargin);
  hint_.set_ellipsize(Pango::ELLIPSIZE_END);
  hint_.get_style_context()->add_class("q-growing-composer-hint");
  hint_.set_no_show_all(true);
  add_overlay(hint_);
  set_overlay_pass_through(hint_, true);
  show_all_children();
  hint_.show();
  fitToLines();
}

std::string GrowingComposer::text() const { return view_.get_buffer()->get_text(); }

void GrowingComposer::setText(const std::string& text) { view_.get_buffer()->set_text(text); }

int GrowingComposer::lineCount() const {
  if (lineHeight_ <= 0) return 1;
  // The text's laid-out height in lines: wrapped lines count, and so does an empty last line.
  auto& view = const_cast<Gtk::TextView&>(view_);
  int top = 0;
  int height = 0;
  view.get_line_yrange(view.get_buffer()->end(), top, height);
  return std::max(1, (top + height + lineHeight_ / 2) / lineHeight_);
}

// The scrolled window shows the field's natural height between one line and `maxLines_`;
// beyond that the field scrolls inside it.
void GrowingComposer::fitToLines() {
  int width = 0;
  int height = 0;
  view_.create_pango_layout("Ağ")->get_pixel_size(width, height);
  if (height <= 0 || height == lineHeight_) return;
  lineHeight_ = height;
  const int margins = 2 * kFieldMargin;
  // GTK refuses a minimum above the maximum at every step: lower the minimum first.
  scroll_.set_min_content_height(-1);
  scroll_.set_max_content_height(maxLines_ * lineHeight_ + margins);
  scroll_.set_min_content_height(lineHeight_ + margins);
}

bool GrowingComposer::onKey(GdkEventKey* event) {
  const char* name = gdk_keyval_name(event->keyval);
  const auto held = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  const ComposerKey key = composerKey(name != nullptr ? name : "", HeldModifiers{.ctrl = (held & GDK_CONTROL_MASK) != 0,
                                                                                .shift = (held & GDK_SHIFT_MASK) != 0,
                                                                                .alt = (held & GDK_MOD1_MASK) != 0,
                                                                                .win = (held & GDK_SUPER_MASK) != 0});
  if (key == ComposerKey::field) return false;
  // An input method that is composing takes its Enter first (it commits what it holds).
  if (gtk_text_view_im_context_filter_keypress(view_.gobj(), event) != 0) return true;
  if (key == ComposerKey::send) {
    submit_.emit();
    return true;
  }
  view_.get_buffer()->insert_interactive_at_cursor("\n", view_.get_editable());
  view_.scroll_to(view_.get_buffer()->get_insert());
  return true;
}

}  // namespace quatrima::ui
