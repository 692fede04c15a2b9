// A chat text whose web addresses are cyan, underlined links that open in the desktop's
// browser. A failed open is a status message for the screen and a warning in the log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtkmm/label.h>

namespace quatrima::platform {
class ProcessLauncher;
}

namespace quatrima::ui {

class LinkifiedText : public Gtk::Label {
 public:
  using StatusCallback = std::function<void(const std::string&)>;

  // `launcher` runs the opener (shared, so a tap's open outlives a destroyed label);
  // `showStatus` receives the failure text.
  LinkifiedText(const std::string& text, bool selectable, std::shared_ptr<platform::ProcessLauncher> launcher,
                StatusCallback showStatus);
  void setText(const std::string& text);

  // The markup built for `text` (tests).
  static std::string markupFor(const std::string& text);

 private:
  bool openTapped(const Glib::ustring& uri);

  std::shared_ptr<platform::ProcessLauncher> launcher_;
  StatusCallback showStatus_;
};

}  // namespace quatrima::ui
