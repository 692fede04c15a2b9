// The room archive page's binding: the archived rooms from the client, "Arşivden çıkar" and
// opening a room, over the given host until the back arrow or a room click closes it.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

namespace quatrima {

class QuatrimaClient;

class RoomArchiveScreen {
 public:
  virtual ~RoomArchiveScreen() = default;
  virtual Gtk::Widget& widget() = 0;
};

// Shows the archive page over `host`; `onClosed` runs once it closed (the page may be
// destroyed then, not sooner).
std::unique_ptr<RoomArchiveScreen> showRoomArchive(Gtk::Overlay& host, QuatrimaClient& client,
                                                   std::function<void()> onClosed);

}  // namespace quatrima
