/*
 * Builds the home screen's frame: a rail, a sidebar and a content card whose stack holds the rooms
 * and the friends. The tab controls all go through setTab(), which keeps the title, the stack and
 * the highlighted buttons in step. Size allocations reach applySize(), which picks a layout and
 * applies it from an idle callback. Data comes in through the setters, and clicks leave through
 * the callbacks in actions_, which may be empty. When embedded, only the friends box joins the
 * widget tree, so setTab(), applySize() and setProfile() return before they touch the rest.
 */
#include "app/screens/home/views/home_frame_view.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::home {

namespace {

constexpr int kInset = 12;
constexpr int kEmbeddedInset = 16;
constexpr int kRailWidth = 48;
constexpr int kSidebarWidth = 224;
constexpr int kSidebarRowHeight = 32;

// A sidebar line: a hash sign and the room's name, on one line; a click opens the room.
class SidebarRoom : public Gtk::EventBox {
 public:
  // Keeps a reference to the callback and not a copy, so the function must outlive the row; the
  // frame passes one held in its own actions_.
  explicit SidebarRoom(const std::function<void(const std::string&)>& open) : open_(open) {
    // Without a visible window the box still receives clicks but paints no background over the
    // sidebar.
    set_visible_window(false);
    add_events(Gdk::BUTTON_RELEASE_MASK);
    label_.set_xalign(0);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(label_, "q-sidebar-room");
    add(label_);
    signal_button_release_event().connect([this](GdkEventButton* event) {
      // Returning false lets releases of the other buttons travel on to the parent widgets.
      if (event->button != 1) return false;
      if (open_) open_(id_);
      return true;
    });
    show_all();
  }
  void show(const RoomSummary& room) {
    // The click handler reads id_ when it runs, so a row bound to another room opens that one
    // without a new connection.
    id_ = room.id;
    const std::string text = "#  " + room.name;
    if (label_.get_text() != text) label_.set_text(text);
  }

 private:
  const std::function<void(const std::string&)>& open_;
  std::string id_;
  Gtk::Label label_;
};

}  // namespace

// actions_ has to be initialised before rooms_, which is given a part of it during construction.
HomeFrameView::HomeFrameView(HomeFrameActions actions, bool embedded, int initialTab)
    : actions_(std::move(actions)),
      embedded_(embedded),
      tab_(initialTab == 1 ? 1 : 0),
      sidebarRooms_(kSidebarRowHeight, 2, [this] { return Gtk::manage(new SidebarRoom(actions_.rooms.open)); },
                    [this](Gtk::Widget& row, std::size_t index) { bindSidebarRoom(row, index); }),
      avatar_(ui::UserAvatarData{"", "", "", 32}),
      rooms_(actions_.rooms) {
  installHomeStyles();
  addClass(*this, "q-home-root");
  set_name("home-screen");
  if (embedded_) {
    // Only the friends, inset 16 px on every side.
    friends_.property_margin() = kEmbeddedInset;
    friends_.set_name("room-embedded-friends");
    add(friends_);
    show_all();
    // Nothing below runs when embedded, so tabSwitch_ stays null and no size handler is connected.
    return;
  }
  row_.property_margin() = kInset;
  buildRail();
  buildSidebar();
  buildContent();
  row_.pack_start(rail_, false, false);
  row_.pack_start(sidebar_, false, false);
  row_.pack_start(content_, true, true);
  add(row_);
  show_all();
  // Comes after buildContent(), since it uses tabSwitch_ and the stack's children, and after
  // show_all(), because a GtkStack switches only to a child that is visible.
  setTab(tab_);
  // The size measured is that of the whole frame, insets included, not that of the content card.
  signal_size_allocate().connect(
      [this](Gtk::Allocation& allocation) { applySize(allocation.get_width(), allocation.get_height()); }, false);
}

// A waiting idle callback captures `this`, so it is dropped before the members go.
HomeFrameView::~HomeFrameView() { layoutIdle_.disconnect(); }

Gtk::Button& HomeFrameView::iconButton(Gtk::Button& button, const char* icon, const char* tooltip) {
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  button.set_tooltip_text(tooltip);
  button.set_relief(Gtk::RELIEF_NONE);
  addClass(button, "q-icon-button");
  return button;
}

void HomeFrameView::buildRail() {
  addClass(rail_, "q-home-rail");
  // Only the width is requested; -1 leaves the height to the surrounding row.
  rail_.set_size_request(kRailWidth, -1);
  rail_.set_margin_top(kInset);
  rail_.set_margin_end(10);
  iconButton(railRooms_, "chat-message-new-symbolic", "Odalar");
  iconButton(railFriends_, "system-users-symbolic", "Arkadaşlar");
  iconButton(railSettings_, "preferences-system-symbolic", "Uygulama ayarları");
  railRooms_.set_margin_top(8);
  railFriends_.set_margin_top(14);
  railSettings_.set_margin_bottom(8);
  railRooms_.signal_clicked().connect([this] { setTab(0); });
  railFriends_.signal_clicked().connect([this] { setTab(1); });
  railSettings_.signal_clicked().connect([this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  railSettings_.set_sensitive(static_cast<bool>(actions_.openSettings));
  rail_.pack_start(railRooms_, false, false);
  rail_.pack_start(railFriends_, false, false);
  // Packed from the end, so the settings button stays at the bottom however high the rail is.
  rail_.pack_end(railSettings_, false, false);
}

void HomeFrameView::buildSidebar() {
  addClass(sidebar_, "q-home-sidebar");
  sidebar_.set_size_request(kSidebarWidth, -1);
  sidebar_.set_margin_top(kInset);
  sidebar_.set_margin_end(12);
  sidebarTabs_.set_homogeneous(true);
  sidebarTabs_.set_margin_start(10);
  sidebarTabs_.set_margin_end(10);
  sidebarTabs_.set_margin_top(10);
  addClass(sidebarTabs_, "q-home-tabs");
  sidebarRoomsTab_.signal_clicked().connect([this] { setTab(0); });
  sidebarFriendsTab_.signal_clicked().connect([this] { setTab(1); });
  sidebarTabs_.pack_start(sidebarRoomsTab_, true, true);
  sidebarTabs_.pack_start(sidebarFriendsTab_, true, true);
  sidebar_.pack_start(sidebarTabs_, false, false);

  caption_.set_xalign(0);
  caption_.set_margin_start(14);
  addClass(caption_, "q-home-caption");
  sidebar_.pack_start(caption_, false, false);
  sidebarScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sidebarScroll_.add(sidebarRooms_);
  // Ties the list to the scroll position, which decides the rows in sight.
  sidebarRooms_.followAdjustment(sidebarScroll_.get_vadjustment());
  sidebarScroll_.set_margin_start(6);
  sidebarScroll_.set_margin_end(6);
  sidebar_.pack_start(sidebarScroll_, true, true);

  sidebarArchive_.set_name("sidebar-room-archive");
  sidebarArchive_.set_image_from_icon_name("folder-symbolic", Gtk::ICON_SIZE_MENU);
  // GTK may leave out the image of a button that also has a label, depending on the user's
  // settings; this keeps it.
  sidebarArchive_.set_always_show_image(true);
  sidebarArchive_.set_relief(Gtk::RELIEF_NONE);
  sidebarArchive_.set_halign(Gtk::ALIGN_START);
  sidebarArchive_.set_margin_start(8);
  addClass(sidebarArchive_, "q-home-link");
  // Keeps the constructor's show_all() from revealing the entry; it appears only once setArchive()
  // says the archive is offered.
  sidebarArchive_.set_no_show_all(true);
  sidebarArchive_.signal_clicked().connect([this] {
    if (actions_.rooms.openArchive) actions_.rooms.openArchive();
  });
  sidebar_.pack_start(sidebarArchive_, false, false);
  sidebar_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

  profileLine_.set_visible_window(false);
  profileLine_.add_events(Gdk::BUTTON_RELEASE_MASK);
  profileLine_.signal_button_release_event().connect([this](GdkEventButton* event) {
    // Without an openProfile action the click is not consumed and travels on.
    if (event->button != 1 || !actions_.openProfile) return false;
    actions_.openProfile();
    return true;
  });
  avatar_.set_size_request(32, 32);
  avatar_.set_valign(Gtk::ALIGN_CENTER);
  profileName_.set_xalign(0);
  profileName_.set_ellipsize(Pango::ELLIPSIZE_END);
  addClass(profileName_, "q-home-profile-name");
  profileHandle_.set_xalign(0);
  profileHandle_.set_ellipsize(Pango::ELLIPSIZE_END);
  addClass(profileHandle_, "q-home-profile-handle");
  auto* names = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  names->set_valign(Gtk::ALIGN_CENTER);
  names->pack_start(profileName_, false, false);
  names->pack_start(profileHandle_, false, false);
  profileBox_.property_margin() = 10;
  profileBox_.pack_start(avatar_, false, false);
  profileBox_.pack_start(*names, true, true);
  profileLine_.add(profileBox_);
  sidebar_.pack_start(profileLine_, false, false);

  logout_.set_label("Oturumu kapat");
  logout_.set_image_from_icon_name("system-log-out-symbolic", Gtk::ICON_SIZE_MENU);
  logout_.set_always_show_image(true);
  logout_.set_relief(Gtk::RELIEF_NONE);
  logout_.set_halign(Gtk::ALIGN_START);
  logout_.set_margin_start(8);
  logout_.set_margin_bottom(8);
  addClass(logout_, "q-home-link");
  // At once, without a question.
  logout_.signal_clicked().connect([this] {
    if (actions_.logout) actions_.logout();
  });
  sidebar_.pack_start(logout_, false, false);
}

void HomeFrameView::buildContent() {
  addClass(content_, "q-home-content");
  content_.set_margin_top(kInset);
  auto* titles = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  title_.set_xalign(0);
  addClass(title_, "q-home-title");
  subtitle_.set_xalign(0);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  addClass(subtitle_, "q-home-subtitle");
  titles->pack_start(title_, false, false);
  titles->pack_start(subtitle_, false, false);
  header_.pack_start(*titles, true, true);
  iconButton(profileEdit_, "avatar-default-symbolic", "Profili düzenle");
  iconButton(refresh_, "view-refresh-symbolic", "Yenile");
  iconButton(settings_, "preferences-system-symbolic", "Ayarlar");
  // Left out of show_all() because it belongs to the narrow layout, where the sidebar and its
  // profile line are hidden. applySize() switches it.
  profileEdit_.set_no_show_all(true);
  profileEdit_.set_sensitive(static_cast<bool>(actions_.openProfile));
  settings_.set_sensitive(static_cast<bool>(actions_.openSettings));
  profileEdit_.signal_clicked().connect([this] {
    if (actions_.openProfile) actions_.openProfile();
  });
  refresh_.signal_clicked().connect([this] {
    if (actions_.refresh) actions_.refresh();
  });
  settings_.signal_clicked().connect([this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  header_.pack_start(profileEdit_, false, false);
  header_.pack_start(refresh_, false, false);
  header_.pack_start(settings_, false, false);
  header_.property_margin() = 16;
  // Has to follow the line that sets all four margins, which would overwrite it. The result is 16
  // px at the top and sides and 0 below.
  header_.set_margin_bottom(0);
  content_.pack_start(header_, false, false);

  // Starts on tab_, which is already limited to 0 or 1, and reports a chosen index back to
  // setTab().
  tabSwitch_ = std::make_unique<ui::QuatrimaSegmentedSwitch>(
      std::vector<ui::QuatrimaTab>{{"Odalar", "chat-message-new-symbolic"}, {"Arkadaşlar", "system-users-symbolic"}},
      tab_, [this](int index) { setTab(index); }, 40, std::vector<ui::Argb>{0xFF55E7FF, 0xFF74BAFF});
  tabSwitch_->set_margin_start(16);
  tabSwitch_->set_margin_end(16);
  // Hidden at first like profileEdit_: it stands in for the tab buttons of the rail and the
  // sidebar when those are not shown.
  tabSwitch_->set_no_show_all(true);
  content_.pack_start(*tabSwitch_, false, false);
  auto* divider = Gtk::manage(new Gtk::Separator());
  content_.pack_start(*divider, false, false);

  // Both panels stay in the stack, so changing the tab swaps which one is visible and rebuilds
  // neither.
  panels_.add(rooms_, "rooms");
  panels_.add(friends_, "friends");
  panels_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  panels_.property_margin() = 16;
  panels_.set_margin_top(4);
  content_.pack_start(panels_, true, true);
}

void HomeFrameView::setTab(int tab) {
  // Any value other than 1 means the rooms tab: 2 and -1 both become 0. The embedded frame stores
  // the value too, but has no controls to update.
  tab_ = tab == 1 ? 1 : 0;
  if (embedded_) return;
  title_.set_text(tab_ == 1 ? "Arkadaşlar" : "Odalar");
  panels_.set_visible_child(tab_ == 1 ? static_cast<Gtk::Widget&>(friends_) : static_cast<Gtk::Widget&>(rooms_));
  setClass(railRooms_, "selected", tab_ == 0);
  setClass(railFriends_, "selected", tab_ == 1);
  setClass(sidebarRoomsTab_, "selected", tab_ == 0);
  setClass(sidebarFriendsTab_, "selected", tab_ == 1);
  // The switch's own callback is setTab(), so it is written only on a difference, which keeps the
  // two from calling each other in circles.
  if (tabSwitch_->selectedIndex() != tab_) tabSwitch_->setSelectedIndex(tab_);
}

void HomeFrameView::applySize(int width, int height) {
  if (embedded_) return;
  const HomeLayout layout = chooseHomeLayout(width, height);
  // Allocations come often, and most work is avoided here: going from 1000 to 1100 px wide at 700
  // px high changes no flag. layoutApplied_ lets the first layout through even when it equals the
  // initial value of layout_.
  if (layoutApplied_ && layout == layout_) return;
  layoutApplied_ = true;
  layout_ = layout;
  // The phone-size flow takes the place of the frame's narrow form once it exists; until then the
  // frame's own narrow form serves small windows too. Changing what shows waits for the
  // allocation under way to end.
  layoutIdle_.disconnect();
  layoutIdle_ = Glib::signal_idle().connect([this, layout]() -> bool {
    // The callback holds its own copy of the layout and gives up if a newer one has been chosen
    // since.
    if (layout != layout_) return false;
    // At 950 px wide the rail and the sidebar go and the profile button and tab switch appear; at
    // 1000 px it is the reverse. The rooms are compact at both widths.
    rail_.set_visible(!layout.narrow);
    sidebar_.set_visible(!layout.narrow);
    profileEdit_.set_visible(layout.narrow);
    tabSwitch_->set_visible(layout.narrow);
    rooms_.setCompact(layout.compactRooms);
    // Returning false removes the idle source, so each connection runs once.
    return false;
  });
}

void HomeFrameView::setRooms(std::vector<RoomSummary> listed) {
  if (!embedded_) {
    // The list is needed twice, so it is passed on unmoved here and given away only to rooms_
    // below. The room id is the key by which old and new entries are compared.
    showRows(sidebarRooms_, sidebarRoomsShown_, listed, sidebarShownOnce_, roomKey);
  }
  rooms_.setRooms(std::move(listed));
}

void HomeFrameView::bindSidebarRoom(Gtk::Widget& row, std::size_t index) {
  // The cast holds because the factory given to sidebarRooms_ creates nothing but SidebarRoom
  // widgets. The index counts in the sidebar's own stored list, so it must stay below that list's
  // size.
  static_cast<SidebarRoom&>(row).show(sidebarRoomsShown_[index]);
}

void HomeFrameView::setArchive(bool offered, std::size_t archivedCount) {
  rooms_.setArchive(offered, archivedCount);
  if (embedded_) return;
  // An explicit call like this one works despite the no-show-all flag. The label is updated even
  // while the entry is hidden, so it is current when it appears.
  sidebarArchive_.set_visible(offered);
  sidebarArchive_.set_label(sidebarArchiveText(archivedCount));
}

void HomeFrameView::setProfile(const ProfileLine& profile) {
  // An unchanged profile leaves the avatar and the labels alone. profileShown_ is stored last,
  // after the widgets have been given the new values.
  if (embedded_ || profileShown_ == profile) return;
  avatar_.update(ui::UserAvatarData{profile.displayName, profile.avatarColor, profile.avatarImage, 32});
  profileName_.set_text(profile.displayName);
  profileHandle_.set_text("@" + profile.username);
  profileShown_ = profile;
}

void HomeFrameView::setFriendsPanel(Gtk::Widget& panel) {
  friends_.pack_start(panel, true, true);
  // The constructor's show_all() has already run, so a panel added later must be shown by itself.
  // The frame keeps no pointer to it.
  panel.show();
}

void HomeFrameView::showPage(Gtk::Widget& page) {
  // Overlay children lie above the main child, so the page covers the frame while the rail,
  // sidebar and content stay in place beneath it.
  add_overlay(page);
  page.show();
}

void HomeFrameView::closePage(Gtk::Widget& page) {
  // GTK complains when asked to remove a widget from a container that is not its parent, so a page
  // already closed is skipped. A page that is not managed survives removal and remains its owner's
  // to destroy.
  if (page.get_parent() == this) Gtk::Container::remove(page);
}

}  // namespace quatrima::home
