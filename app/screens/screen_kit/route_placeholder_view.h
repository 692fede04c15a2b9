// Stands in for a screen that is not built yet: names where the user is, on the app's dark
// background, and the launch link waiting to be opened, if any.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>

namespace quatrima {

class RoutePlaceholderView : public Gtk::Box {
 public:
  explicit RoutePlaceholderView(const std::string& title);
  void setDetail(const std::string& detail);
  void setPendingLink(const std::string& link);

 private:
  Gtk::Box column_;
  Gtk::Label title_;
  Gtk::Label detail_;
  Gtk::Label link_;
};

}  // namespace quatrima
