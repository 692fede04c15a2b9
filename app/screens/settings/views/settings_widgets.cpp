/*
 * Builds the shared rows and the stylesheet they use. Each row keeps its callback and reports a
 * user's change through it. SwitchRow and ChoiceRow also take values from outside, and both have
 * to tell these from the user's: the switch compares with the value last shown, the chooser raises
 * a flag while it is being filled.
 */
#include "app/screens/settings/views/settings_widgets.h"

#include <gtkmm/cellrenderertext.h>

#include "app/components/theme.h"

namespace quatrima::settings {

void installSettingsStyles() {
  ui::installStylesheetOnce(
      ".q-settings-title { font-size: @fs(24); font-weight: 900; color: #FFFFFF; }\n"
      ".q-settings-heading { font-weight: 700; color: #FFFFFF; }\n"
      ".q-settings-subtitle { font-size: @fs(12); color: #91A0BA; }\n"
      ".q-settings-small { font-size: @fs(12); color: #91A0BA; }\n"
      ".q-settings-grey { color: #91A0BA; }\n"
      ".q-settings-amber { color: #C9A86A; }\n"
      ".q-settings-cyan { color: #55E7FF; font-weight: 700; }\n"
      ".q-settings-green { color: #48DF9B; }\n"
      ".q-settings-danger { color: #FF6D83; font-weight: 700; }\n"
      ".q-settings-strong { font-weight: 900; color: #FFFFFF; }\n"
      ".q-settings-tile { background-image: linear-gradient(135deg, #55E7FF, #2A8CFF); border-radius: 14px;"
      " color: #001018; }\n"
      ".q-settings-category { border: 1px solid #243B54; border-radius: 14px; padding: 10px 12px; }\n"
      ".q-settings-box { background-color: #000000; border: 1px solid #243B54; border-radius: 12px;"
      " padding: 10px 12px; }\n"
      ".q-settings-warning { background-color: rgba(255,184,77,0.133); border: 1px solid rgba(255,184,77,0.4);"
      " border-radius: 12px; padding: 10px 12px; color: #FFB84D; }\n"
      "button.q-settings-test:disabled { opacity: 0.45; }\n"
      ".q-settings-stop { background-image: none; background-color: #FF3459; color: #FFFFFF; }\n"
      ".q-settings-stop label { color: #FFFFFF; }\n"
      ".q-settings-snack { background-color: #2A1320; border: 1px solid #FF6D83; border-radius: 10px;"
      " padding: 8px 12px; color: #FFFFFF; }\n"
      ".q-settings-error { color: #FF6D83; }\n");
}

// The label is managed, so the container it is packed into owns and deletes it. A wrapping label
// is capped at 60 characters because its natural width would otherwise follow the whole text and
// stretch the dialog.
Gtk::Label* makeLabel(const std::string& text, std::vector<std::string> classes, bool wrap) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_line_wrap(wrap);
  if (wrap) label->set_max_width_chars(60);
  for (const std::string& name : classes) label->get_style_context()->add_class(name);
  return label;
}

// An empty subtitle adds no label, which leaves the title alone and vertically compact.
SwitchRow::SwitchRow(const std::string& title, const std::string& subtitle, std::function<void(bool)> onToggled)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), onToggled_(std::move(onToggled)) {
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(*makeLabel(title, {"q-settings-heading"}), false, false);
  if (!subtitle.empty()) texts->pack_start(*makeLabel(subtitle, {"q-settings-subtitle"}, true), false, false);
  pack_start(*texts, true, true);
  switch_.set_valign(Gtk::ALIGN_CENTER);
  pack_end(switch_, false, false);
  // GTK may report a change it made itself after set_active has returned, so a report of the
  // value last shown is never the user's.
  switch_.property_active().signal_changed().connect([this] {
    // Say shown_ is false and the user turns the switch on: true differs from false, so it is
    // reported. shown_ stays false until setActive brings an answer.
    if (switch_.get_active() != shown_ && onToggled_) onToggled_(switch_.get_active());
  });
}

// shown_ has to change before set_active, which can fire the handler at once; in the other order
// the new value would look like a user's turn. If the user turned it on and the answer is still
// false, the switch goes back silently, since false equals shown_.
void SwitchRow::setActive(bool on) {
  shown_ = on;
  if (switch_.get_active() != on) switch_.set_active(on);
}

// The subtitle is a member, unlike the title, so its text can be changed later through subtitle().
ActionRow::ActionRow(const std::string& title, const std::string& subtitle, const std::string& buttonLabel,
                     std::function<void()> onPressed)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(*makeLabel(title, {"q-settings-heading"}), false, false);
  subtitle_.set_text(subtitle);
  subtitle_.set_xalign(0);
  subtitle_.set_line_wrap(true);
  subtitle_.set_max_width_chars(60);
  subtitle_.get_style_context()->add_class("q-settings-subtitle");
  texts->pack_start(subtitle_, false, false);
  pack_start(*texts, true, true);
  // Without a label the button is neither connected nor packed, though button() still returns it.
  if (!buttonLabel.empty()) {
    button_.set_label(buttonLabel);
    button_.set_valign(Gtk::ALIGN_CENTER);
    button_.signal_clicked().connect([onPressed = std::move(onPressed)] {
      if (onPressed) onPressed();
    });
    pack_end(button_, false, false);
  }
}

// The combo shows the texts, while the callback receives the value stored at the same position in
// entries_.
ChoiceRow::ChoiceRow(const std::string& label, std::function<void(const std::string&)> onChosen)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), onChosen_(std::move(onChosen)) {
  pack_start(*makeLabel(label, {"q-settings-small"}), false, false);
  pack_start(combo_, false, false);
  combo_.signal_changed().connect([this] {
    if (setting_ || !onChosen_) return;
    // The row number is -1 when nothing is selected, and that is not reported.
    const int index = combo_.get_active_row_number();
    if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) onChosen_(entries_[index].first);
  });
}

// Entries and selection are handled apart: the same list with another index only moves the
// selection, which keeps the combo from being refilled on each refresh.
void ChoiceRow::setEntries(const std::vector<std::pair<std::string, std::string>>& entries, std::size_t selected) {
  // Clearing, refilling and selecting can each emit the changed signal, so the flag has to cover
  // all of them; without it they would reach onChosen_ as choices.
  setting_ = true;
  if (entries != entries_) {
    entries_ = entries;
    combo_.remove_all();
    for (const auto& [value, text] : entries_) combo_.append(text);
    // Long device names are cut instead of widening the dialog.
    for (Gtk::CellRenderer* cell : combo_.get_cells()) {
      if (auto* textCell = dynamic_cast<Gtk::CellRendererText*>(cell)) {
        textCell->property_ellipsize() = Pango::ELLIPSIZE_END;
        textCell->property_width_chars() = 40;
      }
    }
  }
  // Refilling leaves no active row, so the number is -1 here and the selection is set again, even
  // when the index is the same as before.
  if (combo_.get_active_row_number() != static_cast<int>(selected)) combo_.set_active(static_cast<int>(selected));
  setting_ = false;
}

// The expander gets a header widget of its own instead of a text label, so icon, title and
// subtitle are all part of the area that folds it.
CategorySection::CategorySection(const std::string& icon, const std::string& title, const std::string& subtitle,
                                 std::function<void(bool)> onExpanded) {
  get_style_context()->add_class("q-settings-category");
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  image->get_style_context()->add_class("q-settings-cyan");
  header_.pack_start(*image, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(*makeLabel(title, {"q-settings-heading"}), false, false);
  texts->pack_start(*makeLabel(subtitle, {"q-settings-subtitle"}), false, false);
  header_.pack_start(*texts, true, true);
  header_.show_all();
  set_label_widget(header_);
  rows_.set_margin_top(12);
  add(rows_);
  // This watches the property rather than clicks, so a set_expanded call that changes the state is
  // reported too. The property has changed by then, and get_expanded gives the new state.
  property_expanded().signal_changed().connect([this, onExpanded = std::move(onExpanded)] {
    if (onExpanded) onExpanded(get_expanded());
  });
}

}  // namespace quatrima::settings
