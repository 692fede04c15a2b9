// The call screen's header: a round icon (a green closed lock while connected, a blue sync
// symbol otherwise), the peer's name, "Özel görüşme bağlı" or the call's status, a "WebRTC"
// badge in windows at least 600 px wide, the expand button while there is video, and the
// minimise button.
#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace quatrima {

struct CallHeaderValues {
  std::string peerName;
  bool connected = false;
  std::string subtitle;
  bool expandable = false;
  bool wide = true;  // the window is at least 600 px wide
  bool operator==(const CallHeaderValues&) const = default;
};

class CallHeader : public Gtk::Box {
 public:
  CallHeader(std::function<void()> onMinimize, std::function<void()> onExpand);

  void setValues(const CallHeaderValues& values);

  Gtk::Button& minimizeButton() { return minimize_; }
  Gtk::Button& expandButton() { return expand_; }
  std::string subtitle() const { return subtitle_.get_text(); }

 private:
  Gtk::Image icon_;
  Gtk::Label name_;
  Gtk::Label subtitle_;
  Gtk::Box badge_;
  Gtk::Button expand_;
  Gtk::Button minimize_;
};

}  // namespace quatrima
