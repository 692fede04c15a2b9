// One sliding layer per music player session over the shell, stacked while its session is
// active, below the lost-connection layer. The list of sessions stays empty until the web
// music players arrive, so no layer is stacked yet.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/shell/music_session.h"
#include "toolkit/async/subscription.h"

namespace quatrima {

class AnimatedMusicOverlay;
class ConnectionLostLayer;

class MusicLayers {
 public:
  // `onChanged` runs when a session changes while the main window is visible, and when the
  // window shows again.
  MusicLayers(Gtk::Overlay& host, ConnectionLostLayer& connectionLost, std::function<void()> onChanged);

  // Stacks the layers of active sessions and drops those of stopped ones.
  void show();
  void hideVisibleOverlays();

 private:
  struct Player {
    std::shared_ptr<MusicSession> session;
    // The player's overlay view (managed), made when its layer is stacked.
    std::function<Gtk::Widget*()> makeOverlay;
    AnimatedMusicOverlay* layer = nullptr;
    qtk::Subscription listener;
  };

  void onMusicChanged();

  Gtk::Overlay& host_;
  ConnectionLostLayer& connectionLost_;
  std::function<void()> onChanged_;
  // In stacking order, one per web music service.
  std::vector<Player> players_;
  qtk::Subscription gateListener_;
};

}  // namespace quatrima
