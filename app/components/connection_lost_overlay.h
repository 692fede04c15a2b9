// The notice that covers the app while the server connection is lost: a barrier that no tap
// closes, and in its middle "Bağlantı yok" with a reconnect button, disabled with a spinner
// while a connection attempt runs.
#pragma once

#include <functional>

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

namespace quatrima::ui {

class ConnectionLostOverlay : public Gtk::EventBox {
 public:
  explicit ConnectionLostOverlay(std::function<void()> onReconnect);

  void setReconnecting(bool reconnecting);
  Gtk::Button& reconnectButton() { return button_; }
  std::string buttonText() const { return buttonLabel_.get_text(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<void()> onReconnect_;
  Gtk::Button button_;
  Gtk::Label buttonLabel_;
  Gtk::Image refreshIcon_;
  Gtk::Spinner spinner_;
};

}  // namespace quatrima::ui
