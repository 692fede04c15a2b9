// The registration's birth date input: "Doğum tarihi", kept in the shape DD.MM.YYYY while the
// user types or pastes (every edit goes through the formatter), with a calendar icon that opens
// a date picker limited to 120 years back .. today. It does not judge the date: the form does
// that when it is submitted.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/calendar.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <memory>

#include "app/screens/auth/views/form_field.h"

namespace quatrima {

// The input itself, made before the field that places it.
struct BirthDateInput {
  Gtk::Entry input_;
};

class BirthDateField : private BirthDateInput, public FormField {
 public:
  BirthDateField();
  ~BirthDateField() override;

  void setEnabled(bool enabled);
  // Opens the calendar picker (the icon's action).
  void pickDate();
  // The picker while it is open (made when it opens, dropped when it closes).
  Gtk::Popover* picker() { return picker_.get(); }
  Gtk::Calendar& calendar() { return calendar_; }
  Gtk::Button& confirmPick() { return choose_; }

 private:
  void reformat(const std::string& text, int caret);
  void limitChoice();
  void closePicker();

  Gtk::Calendar calendar_;
  Gtk::Button cancel_;
  Gtk::Button choose_;
  Gtk::Box pickerContent_{Gtk::ORIENTATION_VERTICAL, 8};
  std::unique_ptr<Gtk::Popover> picker_;
  bool formatting_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
