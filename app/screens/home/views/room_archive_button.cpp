/*
 * A button that opens the archive through a callback and shows a count, touching the label only
 * when the number changes.
 */
#include "app/screens/home/views/room_archive_button.h"

#include "app/screens/home/views/home_styles.h"

namespace quatrima::home {

RoomArchiveButton::RoomArchiveButton(std::function<void()> onOpen) : onOpen_(std::move(onOpen)) {
  installHomeStyles();
  set_name("room-archive-button");
  addClass(*this, "q-room-archive-button");
  icon_.set_from_icon_name("folder-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  icon_.set_pixel_size(22);
  text_.set_margin_start(12);
  count_.set_name("room-archive-count");
  addClass(count_, "q-room-archive-count");
  count_.set_no_show_all(true);
  chevron_.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_MENU);
  chevron_.set_margin_start(8);
  row_.pack_start(icon_, false, false);
  row_.pack_start(text_, false, false);
  row_.pack_end(chevron_, false, false);
  // Packed from the end after the chevron, so the pill sits to its left.
  row_.pack_end(count_, false, false);
  add(row_);
  signal_clicked().connect([this] {
    if (onOpen_) onOpen_();
  });
  // shown_ starts at the largest size_t, so this 0 counts as a change and hides the pill; the
  // pill's no-show-all flag keeps it hidden through show_all().
  setCount(0);
  show_all();
}

void RoomArchiveButton::setCount(std::size_t archivedCount) {
  if (archivedCount == shown_) return;
  shown_ = archivedCount;
  count_.set_text(std::to_string(archivedCount));
  count_.set_visible(archivedCount > 0);
}

}  // namespace quatrima::home
