#include "app/screens/home/home_screen.h"

#include <glibmm/main.h>

#include "app/screens/files/friend_file_transfers.h"
#include "app/screens/files/views/file_picking.h"
#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/friends_panel.h"
#include "app/screens/home/logic/home_layout.h"
#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/room_archive_screen.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/screens/screen_kit/shown_value.h"
#include "app/screens/settings/settings_dialog.h"
#include "app/services/client/rooms/rooms_module.h"
#include "app/services/client/session/session_module.h"
#include "app/services/client/social/social_module.h"
#include "app/services/quatrima_client.h"

namespace quatrima {

namespace {

// The snapshot's lists are shared between snapshots: an unchanged list is the same list.
struct RoomsShown {
  RoomSummaryList rooms;
  bool archiveOffered = false;
  bool operator==(const RoomsShown& other) const {
    return rooms.sameAs(other.rooms) && archiveOffered == other.archiveOffered;
  }
};

class HomeScreen final : public RoutedScreen {
 public:
  HomeScreen(QuatrimaClient& client, HomeScreenOptions options)
      : client_(client),
        options_(std::move(options)),
        view_(actions(), options_.embedded, home::initialHomeTab(client.rooms().requestedHomeTab())),
        transfers_(client, view_,
                   FriendFileTransfers::Options{.embedded = options_.embedded,
                                                .friendsShown = [this] { return view_.tab() == kFriendsTab; }}),
        friends_(client, FriendsPanelHooks{.attachFile = [this](const std::string& userId) {
                   auto sending = transfers_.pickAndSend(userId);
                   (void)sending;
                 }}) {
    view_.setFriendsPanel(friends_.widget());
    // Files go to friends from the direct chat: its cards under the messages, drops anywhere on
    // the home screen, and the offers that waited asked once the screen shows.
    friends_.view().chat().transferSlot().pack_start(transfers_.cardsView(), false, false);
    files_ui::acceptFileDrops(view_, [this](std::vector<std::string> paths) {
      auto dropping = transfers_.filesDropped(std::move(paths));
      (void)dropping;
    });
    askPendingOffers_ = Glib::signal_idle().connect([this] {
      transfers_.askPendingOffers();
      return false;
    });
    show();
    listener_ = client_.listen([this] { show(); });
    for (const std::string& message : home::homeStartup(options_.embedded).messages) {
      if (message == "listRooms") client_.rooms().listRooms();
      if (message == "listFriends") client_.social().listFriends();
    }
  }

  ~HomeScreen() override {
    closeArchiveSoon_.disconnect();
    askPendingOffers_.disconnect();
  }

  Gtk::Widget& widget() override { return view_; }

 private:
  home::HomeFrameActions actions() {
    home::HomeFrameActions actions;
    actions.rooms.open = [this](const std::string& id) { client_.rooms().openRoom(id); };
    actions.rooms.archive = [this](const std::string& id) { client_.rooms().setRoomArchived(id, true); };
    actions.rooms.join = [this](const std::string& id, const std::string& password) {
      client_.rooms().joinRoom(id, password);
    };
    actions.rooms.create = [this](const std::string& name, const std::string& password) {
      client_.rooms().createRoom(name, password);
    };
    actions.rooms.openArchive = [this] { openArchive(); };
    actions.refresh = [this] {
      client_.rooms().listRooms();
      client_.social().listFriends();
    };
    actions.logout = [this] { client_.session().logout(); };
    if (options_.openSettings) actions.openSettings = [this] { options_.openSettings(view_, client_); };
    return actions;
  }

  void show() {
    const QuatrimaState& state = client_.state();
    const RoomsShown rooms{state.rooms(), client_.capabilities().roomArchive};
    if (shownRooms_.changed(rooms)) {
      std::vector<RoomSummary> listed;
      for (std::size_t index : home::listedRoomIndexes(rooms.rooms)) listed.push_back(rooms.rooms[index]);
      view_.setArchive(rooms.archiveOffered, client_.rooms().archivedRoomCount());
      view_.setRooms(std::move(listed));
    }
    showProfile(state);
  }

  void showProfile(const QuatrimaState& state) {
    const auto& user = state.user();
    if (!user) return;
    // Compared in place: most notifications change nothing of it, and copying four texts each
    // time would cost more than the comparison.
    if (profile_.displayName == user->displayName && profile_.username == user->username &&
        profile_.avatarColor == user->avatarColor && profile_.avatarImage == user->avatarImage && profileShown_) {
      return;
    }
    profile_ = home::ProfileLine{user->displayName, user->username, user->avatarColor, user->avatarImage};
    profileShown_ = true;
    view_.setProfile(profile_);
  }

  void openArchive() {
    if (archive_) return;
    archive_ = showRoomArchive(view_, client_, [this] {
      // The page closes from its own button's handler: it goes once that handler returned.
      closeArchiveSoon_ = Glib::signal_idle().connect([this] {
        archive_.reset();
        return false;
      });
    });
  }

  QuatrimaClient& client_;
  HomeScreenOptions options_;
  // The content card's tab that shows friends and the direct chat.
  static constexpr int kFriendsTab = 1;
  home::HomeFrameView view_;
  FriendFileTransfers transfers_;
  FriendsPanel friends_;
  ShownValue<RoomsShown> shownRooms_;
  home::ProfileLine profile_;
  bool profileShown_ = false;
  std::unique_ptr<RoomArchiveScreen> archive_;
  sigc::connection closeArchiveSoon_;
  sigc::connection askPendingOffers_;
  qtk::Subscription listener_;
};

}  // namespace

std::unique_ptr<RoutedScreen> makeHomeScreenWith(QuatrimaClient& client, HomeScreenOptions options) {
  return std::make_unique<HomeScreen>(client, std::move(options));
}

std::unique_ptr<RoutedScreen> makeHomeScreen(const ScreenContext& context) {
  HomeScreenOptions options;
  options.openSettings = [](Gtk::Overlay& host, QuatrimaClient& client) {
    const qtk::Future<void> shown = openSettingsDialog(host, client);
    (void)shown;
  };
  return makeHomeScreenWith(context.client, std::move(options));
}

}  // namespace quatrima
