// The small rows the settings pages are made of: a switch with its title and subtitle, an entry
// with a button, a chooser, a category that folds, and a grey or amber note. Each keeps its
// widgets; setting a value from the outside never reports it back as a user's change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/expander.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

namespace quatrima::settings {

// The settings views' stylesheet, installed once.
void installSettingsStyles();

// A label with the given CSS classes, wrapping when `wrap`.
Gtk::Label* makeLabel(const std::string& text, std::vector<std::string> classes = {}, bool wrap = false);

class SwitchRow : public Gtk::Box {
 public:
  SwitchRow(const std::string& title, const std::string& subtitle, std::function<void(bool)> onToggled);
  void setActive(bool on);
  void setEnabled(bool enabled) { switch_.set_sensitive(enabled); }
  bool active() const { return switch_.get_active(); }
  Gtk::Switch& control() { return switch_; }

 private:
  Gtk::Switch switch_;
  std::function<void(bool)> onToggled_;
  bool shown_ = false;
};

// A title and a line of text with a button (or only the text when `buttonLabel` is empty).
class ActionRow : public Gtk::Box {
 public:
  ActionRow(const std::string& title, const std::string& subtitle, const std::string& buttonLabel,
            std::function<void()> onPressed);
  Gtk::Button& button() { return button_; }
  Gtk::Label& subtitle() { return subtitle_; }
  const Gtk::Label& subtitle() const { return subtitle_; }

 private:
  Gtk::Label subtitle_;
  Gtk::Button button_;
};

// A labelled drop-down of (value, text) entries.
class ChoiceRow : public Gtk::Box {
 public:
  ChoiceRow(const std::string& label, std::function<void(const std::string&)> onChosen);
  // Replaces the entries only when they differ, and selects `selected` (an index).
  void setEntries(const std::vector<std::pair<std::string, std::string>>& entries, std::size_t selected);
  Gtk::ComboBoxText& combo() { return combo_; }

 private:
  Gtk::ComboBoxText combo_;
  std::vector<std::pair<std::string, std::string>> entries_;
  std::function<void(const std::string&)> onChosen_;
  bool setting_ = false;
};

// A category of the application page: icon, bold title and small subtitle over its rows,
// folded at first; folding keeps the rows alive.
class CategorySection : public Gtk::Expander {
 public:
  CategorySection(const std::string& icon, const std::string& title, const std::string& subtitle,
                  std::function<void(bool)> onExpanded);
  Gtk::Box& rows() { return rows_; }

 private:
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 10};
};

}  // namespace quatrima::settings
