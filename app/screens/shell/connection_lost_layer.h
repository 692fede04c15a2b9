// The lost-connection layer over the shell: made the first time the connection is lost, then
// shown and hidden with it, its button following whether an attempt runs.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>

namespace quatrima {
namespace ui {
class ConnectionLostOverlay;
}

class ConnectionLostLayer {
 public:
  ConnectionLostLayer(Gtk::Overlay& host, std::function<void()> onReconnect);

  void show(bool lost, bool reconnecting);
  // Puts the layer back on top after a layer was added over it.
  void raise();

 private:
  Gtk::Overlay& host_;
  std::function<void()> onReconnect_;
  ui::ConnectionLostOverlay* overlay_ = nullptr;
};

}  // namespace quatrima
