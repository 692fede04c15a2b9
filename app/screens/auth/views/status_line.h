// The sign-in screen's status line: the client's status centred, red and extra bold when it
// reads as an error, else in the primary colour. The text is the server's: it enters the markup
// escaped.
#pragma once

#include <gtkmm/label.h>

#include <string>

namespace quatrima {

class StatusLine : public Gtk::Label {
 public:
  StatusLine();
  void setStatus(const std::string& status, bool error);

 private:
  std::string shownStatus_;
  bool shownError_ = false;
  bool shown_ = false;
};

}  // namespace quatrima
