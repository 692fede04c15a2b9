// A message composer that grows with its text: one line at first, up to `maxLines` wrapped
// lines, then it scrolls inside. Enter sends and Shift+Enter starts a new line (the rule in
// ui_logic/composer_keys); the hint shows while the field is empty.
#pragma once

#include <string>

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace quatrima::ui {

class GrowingComposer : public Gtk::Overlay {
 public:
  explicit GrowingComposer(const std::string& hint, int maxLines = 4);

  std::string text() const;
  void setText(const std::string& text);
  // Enter without Shift, Ctrl or Alt while the field has the keyboard.
  sigc::signal<void>& signalSubmit() { return submit_; }
  // Puts the keyboard into the text field.
  void focusField() { view_.grab_focus(); }

  Gtk::TextView& field() { return view_; }
  Gtk::ScrolledWindow& scroller() { return scroll_; }
  // The lines the text takes as it is wrapped now (an empty field has one).
  int lineCount() const;
  int lineHeight() const { return lineHeight_; }

 private:
  void fitToLines();
  bool onKey(GdkEventKey* event);

  int maxLines_;
  int lineHeight_ = 0;
  Gtk::ScrolledWindow scroll_;
  Gtk::TextView view_;
  Gtk::Label hint_;
  sigc::signal<void> submit_;
};

}  // namespace quatrima::ui
