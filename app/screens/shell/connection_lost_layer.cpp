/*
 * Keeps a single overlay on the host, which show() creates when first needed and raise() reorders;
 * until then both leave the host untouched.
 */
#include "app/screens/shell/connection_lost_layer.h"

#include "app/components/connection_lost_overlay.h"

namespace quatrima {

ConnectionLostLayer::ConnectionLostLayer(Gtk::Overlay& host, std::function<void()> onReconnect)
    : host_(host), onReconnect_(std::move(onReconnect)) {}

void ConnectionLostLayer::show(bool lost, bool reconnecting) {
  if (lost && overlay_ == nullptr) {
    overlay_ = Gtk::manage(new ui::ConnectionLostOverlay(onReconnect_));
    host_.add_overlay(*overlay_);
    overlay_->show_all();
  }
  if (overlay_ == nullptr) return;
  overlay_->set_visible(lost);
  overlay_->setReconnecting(reconnecting);
}

void ConnectionLostLayer::raise() {
  // Position -1 means the end of the overlay list, which is drawn last and therefore on top.
  if (overlay_ != nullptr) host_.reorder_overlay(*overlay_, -1);
}

}  // namespace quatrima
