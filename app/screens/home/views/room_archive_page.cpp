/*
 * Lists archived rooms as cards in a virtual list and swaps the list for a text when there are
 * none. setRooms stores the rooms in rooms_, and the list binds card widgets to indexes in it.
 * Clicks go out through the page's actions with the id of the room the card shows at that moment.
 * The page also keeps its content centred by recomputing the side margins whenever it is allocated
 * a size.
 */
#include "app/screens/home/views/room_archive_page.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>

#include "app/components/glass_card.h"
#include "app/screens/home/logic/room_rules.h"
#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::home {

namespace {

// The list is told this height and the gap up front, so a card's content has to fit into 64 px.
constexpr int kCardHeight = 64;
constexpr int kArchiveCardGap = 10;
constexpr int kMaxContentWidth = 800;

// One archived room: the forum icon, name and id, and "Arşivden çıkar".
class ArchivedRoomCard : public Gtk::EventBox {
 public:
  explicit ArchivedRoomCard(const RoomArchiveActions& actions)
      : actions_(actions), card_(row_, ui::EdgeInsets{14, 8, 14, 8}, 20) {
    set_visible_window(false);
    add_events(Gdk::BUTTON_RELEASE_MASK);
    icon_.set_from_icon_name("chat-message-new-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
    addClass(icon_, "q-archived-room-icon");
    name_.set_xalign(0);
    name_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(name_, "q-archived-room-name");
    id_.set_xalign(0);
    id_.set_ellipsize(Pango::ELLIPSIZE_END);
    addClass(id_, "q-archived-room-id");
    text_.set_valign(Gtk::ALIGN_CENTER);
    text_.pack_start(name_, false, false);
    text_.pack_start(id_, false, false);
    auto* unarchiveIcon = Gtk::manage(new Gtk::Image());
    unarchiveIcon->set_from_icon_name("edit-undo-symbolic", Gtk::ICON_SIZE_MENU);
    unarchiveIcon->set_pixel_size(18);
    unarchive_.set_image(*unarchiveIcon);
    // GTK may leave out the image of a button that also has a label, depending on the user's
    // settings; this shows it regardless.
    unarchive_.set_always_show_image(true);
    unarchive_.set_relief(Gtk::RELIEF_NONE);
    unarchive_.set_valign(Gtk::ALIGN_CENTER);
    // Reads roomId_ at the click, since show() may have given the card another room in the
    // meantime.
    unarchive_.signal_clicked().connect([this] {
      if (actions_.unarchive) actions_.unarchive(roomId_);
    });
    row_.pack_start(icon_, false, false);
    row_.pack_start(text_, true, true);
    row_.pack_start(unarchive_, false, false);
    add(card_);
    signal_button_release_event().connect([this](GdkEventButton* event) {
      if (event->button != 1) return false;
      if (actions_.open) actions_.open(roomId_);
      return true;
    });
    show_all();
  }

  // Id and name are checked separately, so a renamed room updates its label while the id and the
  // widget names stay as they are.
  void show(const RoomSummary& room) {
    if (room.id != roomId_) {
      roomId_ = room.id;
      id_.set_text(room.id);
      set_name("archived-room-" + room.id);
      unarchive_.set_name("unarchive-room-" + room.id);
    }
    if (room.name != name_.get_text()) name_.set_text(room.name);
  }

 private:
  // Refers to the page's own actions, so a card must not outlive the page.
  const RoomArchiveActions& actions_;
  std::string roomId_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Image icon_;
  Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label name_;
  Gtk::Label id_;
  Gtk::Button unarchive_{"Arşivden çıkar"};
  // Declared after row_, which its constructor receives; members are built in declaration order.
  ui::GlassCard card_;
};

}  // namespace

// The list's lambdas use actions_ and rooms_, both declared before cards_ in the header and so
// built before it.
RoomArchivePage::RoomArchivePage(RoomArchiveActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      actions_(std::move(actions)),
      cards_(kCardHeight, kArchiveCardGap, [this] { return Gtk::manage(new ArchivedRoomCard(actions_)); },
             [this](Gtk::Widget& row, std::size_t index) { bindCard(row, index); }) {
  installHomeStyles();
  addClass(*this, "q-archive-page");
  addClass(topBar_, "q-archive-topbar");
  back_.set_image_from_icon_name("go-previous-symbolic");
  back_.set_relief(Gtk::RELIEF_NONE);
  back_.set_tooltip_text("Geri");
  back_.signal_clicked().connect([this] {
    if (actions_.back) actions_.back();
  });
  addClass(title_, "q-archive-title");
  topBar_.pack_start(back_, false, false);
  topBar_.pack_start(title_, false, false);
  pack_start(topBar_, false, false);

  content_.property_margin() = 20;
  note_.set_xalign(0);
  note_.set_line_wrap(true);
  addClass(note_, "q-archive-note");
  addClass(empty_, "q-archive-empty");
  empty_.set_vexpand(true);
  empty_.set_valign(Gtk::ALIGN_CENTER);
  // Keeps the closing show_all() from revealing the text; setRooms decides when it shows.
  empty_.set_no_show_all(true);
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_vexpand(true);
  scroll_.add(cards_);
  cards_.followAdjustment(scroll_.get_vadjustment());
  content_.pack_start(note_, false, false);
  content_.pack_start(empty_, true, true);
  content_.pack_start(scroll_, true, true);
  // At most 800 px wide, in the middle: the side margins take what is wider.
  content_.set_vexpand(true);
  pack_start(content_, true, true);
  signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
    // At a width of 1000, (1000 - 800) / 2 gives 100 px on each side. At 700 the result is -50, so
    // the minimum of 20 applies.
    const int side = std::max(20, (allocation.get_width() - kMaxContentWidth) / 2);
    // Changing a margin asks for another layout pass, which runs this handler again; setting it
    // only when it differs ends the cycle.
    if (content_.get_margin_start() != side) {
      content_.set_margin_start(side);
      content_.set_margin_end(side);
    }
  });
  show_all();
  setRooms({});
}

// The text and the scroller both expand, so exactly one of them is made visible to take the space
// below the note.
void RoomArchivePage::setRooms(std::vector<RoomSummary> archived) {
  if (showRows(cards_, rooms_, std::move(archived), shownOnce_, roomKey)) {
    empty_.set_visible(rooms_.empty());
    scroll_.set_visible(!rooms_.empty());
  }
}

// The cast holds because the list's factory creates only ArchivedRoomCard widgets. The index must
// lie within rooms_, so the list and rooms_ have to change together, through showRows.
void RoomArchivePage::bindCard(Gtk::Widget& row, std::size_t index) {
  static_cast<ArchivedRoomCard&>(row).show(rooms_[index]);
}

}  // namespace quatrima::home
