#include "app/screens/shell/music_layers.h"

#include "app/screens/shell/connection_lost_layer.h"
#include "app/screens/shell/views/animated_music_overlay.h"

namespace quatrima {

MusicLayers::MusicLayers(Gtk::Overlay& host, ConnectionLostLayer& connectionLost, std::function<void()> onChanged)
    : host_(host), connectionLost_(connectionLost), onChanged_(std::move(onChanged)) {
  for (Player& player : players_) player.listener = player.session->listen([this] { onMusicChanged(); });
  gateListener_ = MusicRenderingGate::windowVisible().listen([this] {
    if (MusicRenderingGate::windowVisible().value()) onMusicChanged();
  });
}

void MusicLayers::onMusicChanged() {
  // While the main window is hidden the players' changes do not rebuild the shell; showing
  // it catches up once.
  if (MusicRenderingGate::windowVisible().value()) onChanged_();
}

void MusicLayers::hideVisibleOverlays() {
  for (Player& player : players_) {
    if (player.session->visible()) player.session->hide();
  }
}

void MusicLayers::show() {
  for (Player& player : players_) {
    const bool active = player.session->active();
    if (active && player.layer == nullptr) {
      player.layer = Gtk::manage(new AnimatedMusicOverlay(player.session, *player.makeOverlay()));
      host_.add_overlay(*player.layer);
      player.layer->show_all();
      connectionLost_.raise();
    } else if (!active && player.layer != nullptr) {
      // A stopped player leaves at once, without sliding out.
      host_.Gtk::Container::remove(*player.layer);
      player.layer = nullptr;
    }
  }
}

}  // namespace quatrima
