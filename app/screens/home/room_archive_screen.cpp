/*
 * Puts a page of archived rooms over a host overlay and takes it away again. The page is filled
 * from the client's state before it joins the host, and each later notification replaces the rows
 * only when the room list or the archive capability differs from what was last shown. Opening a
 * room and going back both end in close(), which stops listening, removes the page and tells the
 * owner.
 */
#include "app/screens/home/room_archive_screen.h"

#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/views/room_archive_page.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

namespace {

struct ArchiveShown {
  RoomSummaryList rooms;
  bool supported = false;
  bool operator==(const ArchiveShown& other) const {
    return rooms.sameAs(other.rooms) && supported == other.supported;
  }
};

class RoomArchiveBinding final : public RoomArchiveScreen {
 public:
  RoomArchiveBinding(Gtk::Overlay& host, QuatrimaClient& client, std::function<void()> onClosed)
      : host_(host), client_(client), onClosed_(std::move(onClosed)), page_(actions()) {
    show();
    listener_ = client_.listen([this] { show(); });
    host_.add_overlay(page_);
    page_.show();
  }
  ~RoomArchiveBinding() override {
    // After close() the page has no parent, so this check skips a second removal.
    if (page_.get_parent() == &host_) static_cast<Gtk::Container&>(host_).remove(page_);
  }
  Gtk::Widget& widget() override { return page_; }

 private:
  // Runs while page_ is being constructed; the callbacks only capture `this`, and touch the
  // members declared after it once they are called.
  home::RoomArchiveActions actions() {
    home::RoomArchiveActions actions;
    actions.unarchive = [this](const std::string& id) { client_.rooms().setRoomArchived(id, false); };
    // The room opens still archived, and the page closes.
    actions.open = [this](const std::string& id) {
      // Must come before close(), whose callback may destroy this object and client_ with it.
      client_.rooms().openRoom(id);
      close();
    };
    actions.back = [this] { close(); };
    return actions;
  }

  void show() {
    const ArchiveShown now{client_.state().rooms(), client_.capabilities().roomArchive};
    if (!shown_.changed(now)) return;
    std::vector<RoomSummary> archived;
    // The indexes count in the full list: with only the second and third rooms archived they are 1
    // and 2, so they are looked up in now.rooms.
    for (std::size_t index : home::archivedRoomIndexes(now.rooms, now.supported)) archived.push_back(now.rooms[index]);
    page_.setRooms(std::move(archived));
  }

  void close() {
    if (closed_) return;
    // Set before the callback runs, so a call to close() from within it does nothing.
    closed_ = true;
    listener_.cancel();
    if (page_.get_parent() == &host_) static_cast<Gtk::Container&>(host_).remove(page_);
    // The owner may destroy this binding in its callback: nothing of it is used after.
    if (auto closed = std::move(onClosed_)) closed();
  }

  Gtk::Overlay& host_;
  QuatrimaClient& client_;
  std::function<void()> onClosed_;
  home::RoomArchivePage page_;
  ShownValue<ArchiveShown> shown_;
  qtk::Subscription listener_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<RoomArchiveScreen> showRoomArchive(Gtk::Overlay& host, QuatrimaClient& client,
                                                   std::function<void()> onClosed) {
  return std::make_unique<RoomArchiveBinding>(host, client, std::move(onClosed));
}

}  // namespace quatrima
