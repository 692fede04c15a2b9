#include "app/screens/home/home_screen.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include "app/screens/files/friend_file_transfers.h"
#include "app/screens/files/views/file_picking.h"
#include "app/screens/friends/views/friends_panel_view.h"
#include "app/screens/home/friends_panel.h"
#include "app/screens/home/logic/home_layout.h"
#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/pending_messages_panel.h"
#include "app/screens/home/room_archive_screen.h"
#include "app/screens/home/views/home_frame_view.h"
#include "app/screens/phone/borrowed_widget.h"
#include "app/screens/phone/mobile_controller.h"
#include "app/screens/phone/mobile_home_flow.h"
#include "app/screens/profile/profile_dialogs.h"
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
        friends_(client, friendsHooks()) {
    view_.setFriendsPanel(friends_.widget());
    // Files go to friends from the direct chat: its cards under the messages, drops anywhere on
    // the home screen, and the offers that waited asked once the screen shows.
    friends_.view().chat().transferSlot().pack_start(transfers_.cardsView(), false, false);
    files_ui::acceptFileDrops(view_, [this](std::vector<std::string> paths) {
      if (phoneFlow_) {
        // The phone-size flow names its own target: the friend of its open chat page.
        auto dropping = transfers_.filesDroppedTo(std::move(paths), [this] {
          return phoneFlow_ ? phoneFlow_->dropTarget() : std::nullopt;
        });
        (void)dropping;
        return;
      }
      auto dropping = transfers_.filesDropped(std::move(paths));
      (void)dropping;
    });
    askPendingOffers_ = Glib::signal_idle().connect([this] {
      transfers_.askPendingOffers();
      return false;
    });
    show();
    listener_ = client_.listen([this] { show(); });
    followPhoneSize();
    for (const std::string& message : home::homeStartup(options_.embedded).messages) {
      if (message == "listRooms") client_.rooms().listRooms();
      if (message == "listFriends") client_.social().listFriends();
    }
  }

  ~HomeScreen() override {
    closeArchiveSoon_.disconnect();
    askPendingOffers_.disconnect();
    phoneSwitch_.disconnect();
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
    actions.openProfile = [this] {
      auto shown = openProfileDialog(view_, client_);
      (void)shown;
    };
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
      if (phoneRooms_ != nullptr) {
        phoneRooms_->setArchive(rooms.archiveOffered, client_.rooms().archivedRoomCount());
        phoneRooms_->setRooms(listed);
      }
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

  // The profile area's dialogs, opened over the frame from the friends tab, and the file picker
  // behind the chat's attach button.
  FriendsPanelHooks friendsHooks() {
    FriendsPanelHooks hooks;
    hooks.openAddFriend = [this] {
      auto shown = showAddFriendDialog(view_, client_);
      (void)shown;
    };
    hooks.openProfile = [this](const std::string& userId) {
      for (const FriendInfo& entry : client_.state().friends()) {
        if (entry.userId != userId) continue;
        FriendProfileHooks profileHooks;
        profileHooks.showChats = [this] { friends_.view().setListTab(1); };
        auto shown = openFriendProfileDialog(view_, client_, entry, profileHooks);
        (void)shown;
        return;
      }
    };
    hooks.unblock = [this](const std::string& userId, const std::string& name) {
      auto asking = confirmUnblock(view_, client_, userId, name);
      (void)asking;
    };
    hooks.attachFile = [this](const std::string& userId) {
      auto sending = transfers_.pickAndSend(userId);
      (void)sending;
    };
    return hooks;
  }

  // Under 600 px wide or 520 px high the phone-size flow covers the frame; it and any chat page
  // open in it go when the space grows again. Switched on the next idle, never while GTK lays
  // the frame out.
  void followPhoneSize() {
    if (options_.embedded) return;
    // The desktop frame needs more width than a phone-size window has: it moves into a
    // container that lets the window shrink below it (the flow covers it then).
    if (Gtk::Widget* frame = view_.get_child()) {
      auto* shrinkable = Gtk::make_managed<Gtk::ScrolledWindow>();
      shrinkable->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
      shrinkable->set_propagate_natural_width(true);
      shrinkable->set_propagate_natural_height(true);
      shrinkable->set_shadow_type(Gtk::SHADOW_NONE);
      view_.remove();
      shrinkable->add(*frame);
      if (auto* viewport = dynamic_cast<Gtk::Viewport*>(shrinkable->get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
      view_.add(*shrinkable);
      shrinkable->show_all();
    }
    view_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
      const bool phone = home::chooseHomeLayout(allocation.get_width(), allocation.get_height()).phone;
      if (phone == (phoneFlow_ != nullptr) || phoneSwitch_.connected()) return;
      phoneSwitch_ = Glib::signal_idle().connect([this, phone] {
        if (phone) {
          openPhoneFlow();
        } else {
          closePhoneFlow();
        }
        return false;
      });
    });
  }

  void openPhoneFlow() {
    if (phoneFlow_) return;
    phoneRooms_ = Gtk::make_managed<home::RoomListView>(actions().rooms);
    phoneRooms_->setCompact(true);
    shownRooms_.forget();
    MobileHomeHooks hooks;
    hooks.rooms = phoneRooms_;
    if (options_.openSettings) hooks.openSettings = [this] { options_.openSettings(view_, client_); };
    hooks.editProfile = [this] {
      auto shown = openProfileDialog(view_, client_);
      (void)shown;
    };
    hooks.openFriendProfile = [this](const FriendInfo& entry) {
      FriendProfileHooks profileHooks;
      profileHooks.showChats = [this, entry] {
        if (phoneFlow_) phoneFlow_->openChat(entry);
      };
      auto shown = openFriendProfileDialog(view_, client_, entry, profileHooks);
      (void)shown;
    };
    hooks.openController = [this] {
      auto shown = showMobileController(view_, client_);
      (void)shown;
    };
    hooks.offerFile = [this](const FriendInfo& entry) {
      auto sending = transfers_.pickAndSend(entry.userId);
      (void)sending;
    };
    hooks.transferCards = [this](Gtk::Box& into) {
      return borrowWidget(transfers_.cardsView(), friends_.view().chat().transferSlot(), into, kPhoneTransferHeight);
    };
    hooks.pendingPanel = [this](const std::string& friendUserId, Gtk::Box& into) -> std::shared_ptr<void> {
      struct Held {
        std::unique_ptr<PendingOutbox> outbox;
        std::unique_ptr<PendingMessagesPanel> panel;
      };
      auto held = std::make_shared<Held>();
      held->outbox = clientPendingOutbox(client_);
      held->panel = std::make_unique<PendingMessagesPanel>(*held->outbox, home::PendingConversation{friendUserId, std::nullopt});
      // The panel shows itself only while messages wait; showing it here left an empty strip.
      into.pack_start(held->panel->widget(), false, false);
      return held;
    };
    phoneFlow_ = makeMobileHomeFlow(view_, client_, std::move(hooks));
    view_.add_overlay(phoneFlow_->widget());
    phoneFlow_->widget().show();
    show();
  }

  void closePhoneFlow() {
    if (!phoneFlow_) return;
    view_.Gtk::Container::remove(phoneFlow_->widget());
    phoneFlow_.reset();
    phoneRooms_ = nullptr;
  }

  QuatrimaClient& client_;
  HomeScreenOptions options_;
  // The content card's tab that shows friends and the direct chat.
  static constexpr int kFriendsTab = 1;
  // The phone chat page's transfer cards scroll beyond this height.
  static constexpr int kPhoneTransferHeight = 140;
  home::HomeFrameView view_;
  FriendFileTransfers transfers_;
  FriendsPanel friends_;
  ShownValue<RoomsShown> shownRooms_;
  home::ProfileLine profile_;
  bool profileShown_ = false;
  std::unique_ptr<RoomArchiveScreen> archive_;
  sigc::connection closeArchiveSoon_;
  sigc::connection askPendingOffers_;
  std::unique_ptr<MobileHomeFlow> phoneFlow_;
  home::RoomListView* phoneRooms_ = nullptr;
  sigc::connection phoneSwitch_;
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
