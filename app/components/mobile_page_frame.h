// The full page of the phone-size forms (the profile dialog, the chat page, the remote game
// controller): a top bar with a back button and the title, the body inset 12 px, and an optional
// bottom bar inset 12 px across and 8 px down.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

namespace quatrima::ui {

class MobilePageFrame : public Gtk::EventBox {
 public:
  MobilePageFrame(std::string title, std::function<void()> onBack);

  void setTitle(const std::string& title);
  // Both are managed by the caller or the frame; a null bottom removes the bar.
  void setBody(Gtk::Widget& body);
  void setBottom(Gtk::Widget* bottom);

  Gtk::Button& backButton() { return back_; }
  Gtk::Label& title() { return title_; }

 private:
  std::function<void()> onBack_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::EventBox bar_;
  Gtk::Box barRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button back_;
  Gtk::Label title_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box bottom_{Gtk::ORIENTATION_HORIZONTAL, 0};
};

}  // namespace quatrima::ui
