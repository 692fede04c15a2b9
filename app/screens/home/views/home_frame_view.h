// The home screen's frame: on a black background, inset 12 px, the rail (48 px), the sidebar
// (224 px) and the content card; under 960 px wide the content card alone, with its own
// profile button and tab switch. The content card shows the rooms tab or the friends tab. The
// frame chooses its layout from the space it gets; the embedded form shows only the friends.
// The frame is an overlay, so dialogs and the archive page open over it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/segmented_switch.h"
#include "app/components/user_avatar.h"
#include "app/components/virtual_rows.h"
#include "app/models/room_summary.h"
#include "app/screens/home/logic/home_layout.h"
#include "app/screens/home/views/room_list_view.h"

namespace quatrima::home {

struct HomeFrameActions {
  RoomListActions rooms;
  // Each may be left empty: its button then does nothing and is shown insensitive.
  std::function<void()> openSettings;
  std::function<void()> openProfile;
  std::function<void()> refresh;
  std::function<void()> logout;
};

struct ProfileLine {
  std::string displayName;
  std::string username;
  std::string avatarColor;
  std::string avatarImage;

  bool operator==(const ProfileLine&) const = default;
};

class HomeFrameView : public Gtk::Overlay {
 public:
  HomeFrameView(HomeFrameActions actions, bool embedded, int initialTab);
  ~HomeFrameView() override;

  void setRooms(std::vector<RoomSummary> listed);
  void setArchive(bool offered, std::size_t archivedCount);
  void setProfile(const ProfileLine& profile);
  // The friends tab's panel (the friends panel binding owns it).
  void setFriendsPanel(Gtk::Widget& panel);
  // 0 rooms, 1 friends.
  void setTab(int tab);
  int tab() const { return tab_; }
  // Chooses the layout for a given size (the frame does this itself when it is allocated).
  void applySize(int width, int height);
  const HomeLayout& layout() const { return layout_; }

  // A page over the whole frame (the archive), until `closePage`.
  void showPage(Gtk::Widget& page);
  void closePage(Gtk::Widget& page);

  RoomListView& roomList() { return rooms_; }
  Gtk::Box& friendsSlot() { return friends_; }
  ui::VirtualRows& sidebarRooms() { return sidebarRooms_; }
  Gtk::Widget& rail() { return rail_; }
  Gtk::Widget& sidebar() { return sidebar_; }
  Gtk::Button& sidebarArchiveButton() { return sidebarArchive_; }
  Gtk::Button& profileEditButton() { return profileEdit_; }
  Gtk::Button& settingsButton() { return settings_; }
  Gtk::Button& railSettingsButton() { return railSettings_; }
  Gtk::Button& logoutButton() { return logout_; }
  Gtk::Button& refreshButton() { return refresh_; }
  ui::QuatrimaSegmentedSwitch& tabSwitch() { return *tabSwitch_; }
  Gtk::Label& title() { return title_; }

 private:
  void buildRail();
  void buildSidebar();
  void buildContent();
  void bindSidebarRoom(Gtk::Widget& row, std::size_t index);
  Gtk::Button& iconButton(Gtk::Button& button, const char* icon, const char* tooltip);

  HomeFrameActions actions_;
  bool embedded_;
  int tab_;
  HomeLayout layout_;
  bool layoutApplied_ = false;
  sigc::connection layoutIdle_;
  std::vector<RoomSummary> sidebarRoomsShown_;
  bool sidebarShownOnce_ = false;

  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  // Rail.
  Gtk::Box rail_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Button railRooms_;
  Gtk::Button railFriends_;
  Gtk::Button railSettings_;
  // Sidebar.
  Gtk::Box sidebar_{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Box sidebarTabs_{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Button sidebarRoomsTab_{"Odalar"};
  Gtk::Button sidebarFriendsTab_{"Arkadaşlar"};
  Gtk::Label caption_{"ODALARIN"};
  Gtk::ScrolledWindow sidebarScroll_;
  ui::VirtualRows sidebarRooms_;
  Gtk::Button sidebarArchive_;
  Gtk::EventBox profileLine_;
  Gtk::Box profileBox_{Gtk::ORIENTATION_HORIZONTAL, 10};
  ui::UserAvatar avatar_;
  Gtk::Label profileName_;
  Gtk::Label profileHandle_;
  Gtk::Button logout_;
  std::optional<ProfileLine> profileShown_;
  // Content card.
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label title_;
  Gtk::Label subtitle_{"Sohbetlerin ve sesli görüşmelerin tek yerde."};
  Gtk::Button profileEdit_;
  Gtk::Button refresh_;
  Gtk::Button settings_;
  std::unique_ptr<ui::QuatrimaSegmentedSwitch> tabSwitch_;
  Gtk::Stack panels_;
  RoomListView rooms_;
  Gtk::Box friends_{Gtk::ORIENTATION_VERTICAL, 0};
};

}  // namespace quatrima::home
