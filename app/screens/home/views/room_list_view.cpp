/*
 * Keeps the rooms, the hovered id and the archive offer as the state that the pooled cards are
 * drawn from. A change stores the new state first and then asks cards_ to bind rows again, and
 * bindCard() reads that state back by index. Card events arrive through cardActions_: open and
 * archive pass on to the owner, while pointer events return here and change hovered_. The join and
 * create forms are a single box that setCompact() moves between two parents.
 */
#include "app/screens/home/views/room_list_view.h"

#include <gtkmm/image.h>

#include "app/screens/home/views/home_styles.h"
#include "app/screens/home/views/row_updates.h"

namespace quatrima::home {

namespace {

constexpr int kCardGap = 10;
constexpr int kFormsWidth = 360;

// The label is managed, so the container it is packed into owns it.
Gtk::Label* label(const std::string& text, const char* cssClass) {
  auto* made = Gtk::manage(new Gtk::Label(text));
  made->set_xalign(0);
  addClass(*made, cssClass);
  return made;
}

}  // namespace

// The card factory hands out cardActions_ by reference while it is still empty; the body fills it
// in before any card can report an event. It is declared before cards_, so it is also destroyed
// after it.
RoomListView::RoomListView(RoomListActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 18),
      actions_(std::move(actions)),
      cards_(RoomCard::kHeight, kCardGap, [this] { return Gtk::manage(new RoomCard(cardActions_)); },
             [this](Gtk::Widget& row, std::size_t index) { bindCard(row, index); }),
      archiveButton_([this] {
        if (actions_.openArchive) actions_.openArchive();
      }),
      joinPassword_(ui::PasswordFieldOptions{"Oda şifresi varsa"}),
      createPassword_(ui::PasswordFieldOptions{"Oda parolası (isteğe bağlı)"}) {
  installHomeStyles();
  cardActions_.open = [this](const std::string& id) {
    if (actions_.open) actions_.open(id);
  };
  cardActions_.archive = [this](const std::string& id) {
    if (actions_.archive) actions_.archive(id);
  };
  cardActions_.pointerEntered = [this](const std::string& id) { pointerEntered(id); };
  cardActions_.pointerLeft = [this](const std::string& id) { pointerLeft(id); };

  addClass(title_, "q-room-list-title");
  title_.set_xalign(0);
  addClass(count_, "q-count-pill");
  count_.set_valign(Gtk::ALIGN_CENTER);
  header_.pack_start(title_, false, false);
  header_.pack_end(count_, false, false);

  addClass(hint_, "q-room-hint");
  auto* door = Gtk::manage(new Gtk::Image());
  door->set_from_icon_name("go-home-symbolic", Gtk::ICON_SIZE_DND);
  auto* hintText = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  hintText->pack_start(*label("Henüz kayıtlı oda yok", "q-room-hint-title"), false, false);
  auto* hintLine = label("Bir odaya katıldığında burada görünecek.", "q-home-subtitle");
  hintLine->set_line_wrap(true);
  hintText->pack_start(*hintLine, false, false);
  hint_.pack_start(*door, false, false);
  hint_.pack_start(*hintText, true, true);
  // setRooms() decides whether the hint shows, so show_all() must pass it by. That also makes
  // show_all() on the hint itself do nothing, which is why its two children are shown one by one.
  hint_.set_no_show_all(true);
  door->show();
  hintText->show_all();

  archiveButton_.set_no_show_all(true);
  listColumn_.set_margin_end(4);
  listColumn_.pack_start(header_, false, false);
  listColumn_.pack_start(hint_, false, false);
  listColumn_.pack_start(cards_, false, false);
  listColumn_.pack_start(archiveButton_, false, false);
  listScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  listScroll_.add(listColumn_);
  // The rows lie inside the scrolled column and do not scroll by themselves, so they have to
  // follow the scroller's position to know which are in sight.
  cards_.followAdjustment(listScroll_.get_vadjustment());
  pack_start(listScroll_, true, true);

  buildForms();
  formsScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  formsScroll_.set_size_request(kFormsWidth, -1);
  formsScroll_.add(forms_);
  formsDivider_.set_no_show_all(true);
  pack_start(formsScroll_, false, false);
  // The first call counts as a first showing even with no rooms, so the pill reads "0" and the
  // hint appears before any data has come.
  setRooms({});
  show_all();
}

void RoomListView::buildForms() {
  addClass(forms_, "q-room-form");
  forms_.set_margin_bottom(20);
  forms_.pack_start(*label("Odaya Katıl", "q-room-form-title"), false, false);
  joinId_.set_placeholder_text("Oda ID");
  forms_.pack_start(joinId_, false, false);
  forms_.pack_start(joinPassword_, false, false);
  addClass(joinButton_, "q-join");
  addClass(createButton_, "q-create");
  forms_.pack_start(joinButton_, false, false);
  forms_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false, 6);
  forms_.pack_start(*label("Oda Oluştur", "q-room-form-title"), false, false);
  createName_.set_placeholder_text("Oda adı");
  forms_.pack_start(createName_, false, false);
  createPassword_.set_icon_from_icon_name("changes-prevent-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  forms_.pack_start(createPassword_, false, false);
  forms_.pack_start(createButton_, false, false);
  // Neither form is checked here: the texts go as typed and the server's answer decides.
  joinButton_.signal_clicked().connect([this] {
    if (actions_.join) actions_.join(joinId_.get_text(), joinPassword_.get_text());
  });
  createButton_.signal_clicked().connect([this] {
    // Both texts are copied before the callback runs, and the fields are emptied right after it
    // without waiting for an answer. The join fields keep their text.
    const std::string name = createName_.get_text();
    const std::string password = createPassword_.get_text();
    if (actions_.create) actions_.create(name, password);
    createName_.set_text("");
    createPassword_.set_text("");
  });
}

void RoomListView::setCompact(bool compact) {
  // The constructor already gave the forms a parent, so asking for the current mode again does
  // nothing.
  if (compact == compact_ && forms_.get_parent() != nullptr) return;
  compact_ = compact;
  // The forms move with their widgets, so typed text stays.
  Gtk::Container* parent = forms_.get_parent();
  // The direct parent is asked to let go because a scrolled window wraps a plain box in a
  // viewport, so the parent need not be formsScroll_ itself.
  if (parent != nullptr) {
    // Holds the box while it has no parent; the unreference() at the end runs under the same
    // condition and balances it.
    forms_.reference();
    parent->remove(forms_);
  }
  if (compact) {
    listColumn_.pack_start(formsDivider_, false, false);
    listColumn_.pack_start(forms_, false, false);
    // The divider is left out of show_all(), so it needs its own show().
    formsDivider_.show();
    formsScroll_.hide();
  } else {
    if (formsDivider_.get_parent() != nullptr) listColumn_.remove(formsDivider_);
    formsScroll_.add(forms_);
    formsScroll_.show();
  }
  if (parent != nullptr) forms_.unreference();
}

// New ids must be noted before showRows(), since binding a card is what uses them up. With {a, b}
// followed by {b, c} only c is new, and an a that comes back later is not, because entered_ is
// never trimmed.
void RoomListView::setRooms(std::vector<RoomSummary> listed) {
  for (const RoomSummary& room : listed) {
    if (entered_.insert(room.id).second) entering_.insert(room.id);
  }
  // False means that number and order stayed the same and only single rows were refreshed, so the
  // count and the hint are still right.
  if (showRows(cards_, rooms_, std::move(listed), roomsShownOnce_, roomKey)) {
    count_.set_text(std::to_string(rooms_.size()));
    hint_.set_visible(rooms_.empty());
  }
  // A room that entered out of sight has no entrance to play when it is scrolled to later. Before
  // the list has its place, the first cards are bound at the first allocation and play theirs.
  if (cards_.get_realized()) entering_.clear();
}

void RoomListView::setArchive(bool offered, std::size_t archivedCount) {
  archiveButton_.setCount(archivedCount);
  archiveButton_.set_visible(offered);
  // The cards show whether the archive is offered but not its count, so a new count alone binds
  // nothing again. The flag is stored before refreshAll() because bindCard() reads it.
  if (offered == archiveOffered_) return;
  archiveOffered_ = offered;
  cards_.refreshAll();
}

// The cast holds because the factory makes nothing but RoomCards. The index fits because
// showRows() replaces rooms_ before it sets the row count.
void RoomListView::bindCard(Gtk::Widget& row, std::size_t index) {
  auto& card = static_cast<RoomCard&>(row);
  const RoomSummary& room = rooms_[index];
  card.show(room, archiveOffered_, hovered_ == room.id);
  // Erasing the id as it is found lets the entrance play once, even if the same room is bound
  // again straight away.
  if (entering_.erase(room.id) > 0) card.playEntrance();
}

RoomCard* RoomListView::cardShowing(const std::string& roomId) const {
  for (std::size_t i = 0; i < rooms_.size(); ++i) {
    if (rooms_[i].id == roomId) return static_cast<RoomCard*>(cards_.rowShowing(i));
  }
  return nullptr;
}

// Looks the row up by id because its index may have moved since the hover began; no id, or one no
// longer listed, does nothing.
void RoomListView::refreshRoom(const std::optional<std::string>& roomId) {
  if (!roomId) return;
  for (std::size_t i = 0; i < rooms_.size(); ++i) {
    if (rooms_[i].id == *roomId) cards_.refresh(i);
  }
}

// Moving from card a to card b refreshes both: a loses the highlight and b gains it. hovered_ has
// to be set first, as both refreshes read it.
void RoomListView::pointerEntered(const std::string& roomId) {
  const std::optional<std::string> before = hovered_;
  hovered_ = hoverAfterEnter(roomId);
  if (before == hovered_) return;
  refreshRoom(before);
  refreshRoom(hovered_);
}

void RoomListView::pointerLeft(const std::string& roomId) {
  const std::optional<std::string> before = hovered_;
  hovered_ = hoverAfterLeave(hovered_, roomId);
  // Only the room that was hovered before can need redrawing here.
  if (before != hovered_) refreshRoom(before);
}

}  // namespace quatrima::home
