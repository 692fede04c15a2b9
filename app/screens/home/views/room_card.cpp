/*
 * Builds the widget tree and connects its signals once, in the constructor; after that show()
 * binds the card to one room at a time. The handlers read id_ when an event arrives, so the same
 * connections report whichever room was shown last, and the id is empty until the first show().
 * Clicks, the menu choice and pointer moves change nothing here: they go out through the shared
 * callbacks, and a new hover or archive state comes back as an argument of show(). The entrance
 * runs apart from that and touches only the frame's opacity and top margin, so binding again does
 * not stop it.
 */
#include "app/screens/home/views/room_card.h"

#include <gtkmm/menuitem.h>

#include <cmath>

#include "app/screens/home/views/home_styles.h"

namespace quatrima::home {

namespace {

// The frame asks for this much less height than the card, so its top margin has room to run from 8
// to 0: 68 + 8 = 76, and the row never asks for more than kHeight.
constexpr int kEntranceRise = 8;

// Fast at first and slow at the end: t = 0.5 already gives 1 - 0.125 = 0.875.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

const char* tileIconName(RoomTileIcon icon) {
  return icon == RoomTileIcon::snowflake ? "weather-snow-symbolic" : "chat-message-new-symbolic";
}

}  // namespace

// The callbacks are kept by reference, so the struct must outlive the card. Each one is tested
// when its event comes, so it may be filled in after the card was made.
RoomCard::RoomCard(const RoomCardActions& actions) : actions_(actions) {
  installHomeStyles();
  // Without a visible window the box draws nothing itself but still receives pointer events.
  set_visible_window(false);
  set_size_request(-1, kHeight);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  addClass(frame_, "q-room-card");
  // Aligned to the top so that a changing margin moves the frame instead of being taken up by
  // centring or stretching.
  frame_.set_valign(Gtk::ALIGN_START);
  frame_.set_size_request(-1, kHeight - kEntranceRise);
  add(frame_);

  addClass(tile_, "q-room-tile");
  tile_.set_size_request(48, 48);
  tile_.set_valign(Gtk::ALIGN_CENTER);
  tile_.set_margin_start(14);
  tileIcon_.set_pixel_size(23);
  tile_.set_halign(Gtk::ALIGN_START);
  tile_.pack_start(tileIcon_, true, true);
  frame_.pack_start(tile_, false, false);

  nameLabel_.set_xalign(0);
  nameLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  addClass(nameLabel_, "q-room-name");
  idLabel_.set_ellipsize(Pango::ELLIPSIZE_END);
  addClass(idLabel_, "q-room-meta");
  waveIcon_.set_from_icon_name("audio-volume-high-symbolic", Gtk::ICON_SIZE_MENU);
  waveIcon_.set_pixel_size(12);
  addClass(waveIcon_, "q-room-meta");
  addClass(channelsLabel_, "q-room-meta");
  meta_.pack_start(idLabel_, false, false);
  meta_.pack_start(waveIcon_, false, false);
  meta_.pack_start(channelsLabel_, false, false);
  text_.set_valign(Gtk::ALIGN_CENTER);
  text_.pack_start(nameLabel_, false, false);
  text_.pack_start(meta_, false, false);
  frame_.pack_start(text_, true, true);

  addClass(badge_, "q-room-badge");
  badge_.set_valign(Gtk::ALIGN_CENTER);
  frame_.pack_start(badge_, false, false);

  addClass(menu_, "q-room-menu");
  menu_.set_tooltip_text("Oda seçenekleri");
  menu_.set_valign(Gtk::ALIGN_CENTER);
  menu_.set_image_from_icon_name("view-more-symbolic");
  auto* archiveItem = Gtk::manage(new Gtk::MenuItem("Arşivle"));
  archiveItem->set_name("archive");
  archiveItem->signal_activate().connect([this] { chooseArchive(); });
  menuItems_.append(*archiveItem);
  // The popup is no child of the card, so the show_all() at the end does not reach its items.
  menuItems_.show_all();
  menu_.set_popup(menuItems_);
  // Keeps any show_all() from revealing the button; show() alone decides by whether the archive is
  // offered.
  menu_.set_no_show_all(true);
  frame_.pack_start(menu_, false, false);

  arrowSlot_.set_size_request(28, -1);
  arrowSlot_.set_margin_end(14);
  arrow_.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_MENU);
  arrow_.set_halign(Gtk::ALIGN_START);
  addClass(arrow_, "q-room-arrow");
  arrowSlot_.pack_start(arrow_, false, false);
  frame_.pack_start(arrowSlot_, false, false);

  signal_enter_notify_event().connect([this](GdkEventCrossing* event) {
    // The hand cursor over the card: the event's window is the card's own input window.
    if (event->window != nullptr) {
      auto cursor = Gdk::Cursor::create(get_display(), "pointer");
      gdk_window_set_cursor(event->window, cursor->gobj());
    }
    // Moving onto a child of the card is no entry into the card.
    if (event->detail != GDK_NOTIFY_INFERIOR && actions_.pointerEntered) actions_.pointerEntered(id_);
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
    // Going from the card onto one of its own children counts as staying, so the hover does not
    // flicker.
    if (event->detail != GDK_NOTIFY_INFERIOR && actions_.pointerLeft) actions_.pointerLeft(id_);
    return false;
  });
  signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != 1) return false;
    if (actions_.open) actions_.open(id_);
    return true;
  });
  show_all();
}

// The shownOnce_ tests force the first pass through, because a first value may equal the member's
// default, such as hovered = false. The channel count needs no such test: it starts at -1, so a
// first count of 0 already differs.
void RoomCard::show(const RoomSummary& room, bool archiveOffered, bool hovered) {
  if (room.id != id_) {
    id_ = room.id;
    idLabel_.set_text("# " + room.id);
    menu_.set_name("room-archive-menu-" + room.id);
    set_name("room-" + room.id);
  }
  if (room.name != name_ || !shownOnce_) {
    name_ = room.name;
    nameLabel_.set_text(room.name);
  }
  if (room.channelCount != channelCount_) {
    channelCount_ = room.channelCount;
    channelsLabel_.set_text(channelCountText(room.channelCount));
  }
  const RoomCardLook look = roomCardLook(room.frozen, room.role);
  if (look != look_ || !shownOnce_) {
    const std::string accent = accentClass(look.accent);
    // Looks can differ in icon or badge and still share an accent. When the accent does change,
    // the old class has to go first, or a reused card would carry two accents.
    if (accent != accentClass_) {
      for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&frame_), static_cast<Gtk::Widget*>(&tile_),
                                  static_cast<Gtk::Widget*>(&badge_)}) {
        if (!accentClass_.empty()) widget->get_style_context()->remove_class(accentClass_);
        widget->get_style_context()->add_class(accent);
      }
      accentClass_ = accent;
    }
    // Compares with the previous look, so it must run before look_ is overwritten below.
    if (look.icon != look_.icon || !shownOnce_) tileIcon_.set_from_icon_name(tileIconName(look.icon), Gtk::ICON_SIZE_DND);
    badge_.set_text(look.badge);
    look_ = look;
  }
  if (archiveOffered != archiveOffered_ || !shownOnce_) {
    archiveOffered_ = archiveOffered;
    menu_.set_visible(archiveOffered);
  }
  if (hovered != hovered_ || !shownOnce_) {
    hovered_ = hovered;
    setClass(frame_, "hovered", hovered);
  }
  shownOnce_ = true;
}

void RoomCard::chooseArchive() {
  if (actions_.archive) actions_.archive(id_);
}

void RoomCard::playEntrance() {
  // Hides the card at once, so it is not drawn in full before the animation's first step.
  setEntrance(0);
  entrance_.start(std::chrono::milliseconds(260), [this](double t) { setEntrance(easeOutCubic(t)); });
}

// At progress 0.875 the frame has opacity 0.875 and a margin of 0.125 * 8 = 1 px. Rounding to the
// nearest pixel spreads the steps evenly, where cutting off would reach 0 too early.
void RoomCard::setEntrance(double progress) {
  frame_.set_opacity(progress);
  frame_.set_margin_top(static_cast<int>(std::lround((1 - progress) * kEntranceRise)));
}

}  // namespace quatrima::home
