/*
 * Lays out the card of a stored file once and then refreshes it from plain values. The constructor
 * builds all the widgets and connects the clicks; show() stores the values and sets texts,
 * visibility and sensitivity from them. Click handlers read the stored values when clicked, so
 * they follow the latest show(). The picture itself comes separately through setPicture().
 */
#include "app/screens/files/views/stored_file_card_view.h"

#include "app/screens/files/views/files_styles.h"

namespace quatrima::files_ui {
namespace {

// The label is reused, so the old tone has to go first. Going from soon to urgent without that,
// both classes would match and the later soon rule in the stylesheet would keep its colour.
void setToneClass(Gtk::Label& label, RemainingTone tone) {
  auto style = label.get_style_context();
  for (const char* name : {"urgent", "soon", "plenty"}) style->remove_class(name);
  style->add_class(tone == RemainingTone::urgent ? "urgent" : tone == RemainingTone::soon ? "soon" : "plenty");
}

}  // namespace

StoredFileCardView::StoredFileCardView(StoredFileCardActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6), actions_(std::move(actions)) {
  installFilesStyles();
  get_style_context()->add_class("q-file-card");
  set_size_request(-1, -1);
  set_halign(Gtk::ALIGN_START);

  remaining_.set_xalign(0);
  remaining_.get_style_context()->add_class("q-file-remaining");
  pack_start(remaining_, Gtk::PACK_SHRINK);

  picture_.set_size_request(300, 150);
  // An image has no window of its own to receive clicks, so it sits in an event box.
  pictureBox_.add(picture_);
  pictureBox_.get_style_context()->add_class("q-file-preview");
  // Keeps a parent's show_all() from revealing the picture; show() alone decides that. The error,
  // the open button and the button row do the same.
  pictureBox_.set_no_show_all(true);
  // The picture stays clickable while busy, unlike the insensitive buttons, so the busy test here
  // is what blocks a second open.
  pictureBox_.signal_button_release_event().connect([this](GdkEventButton*) {
    if (!values_.busy && actions_.open) actions_.open();
    return true;
  });
  pack_start(pictureBox_, Gtk::PACK_SHRINK);

  name_.set_xalign(0);
  name_.set_line_wrap(true);
  name_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The line limit takes effect only together with wrapping and ellipsizing, so the three settings
  // belong together.
  name_.set_lines(2);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  name_.set_max_width_chars(40);
  name_.get_style_context()->add_class("q-file-name");
  pack_start(name_, Gtk::PACK_SHRINK);

  size_.set_xalign(0);
  size_.get_style_context()->add_class("q-file-size");
  pack_start(size_, Gtk::PACK_SHRINK);

  error_.set_xalign(0);
  error_.set_line_wrap(true);
  error_.set_max_width_chars(40);
  error_.get_style_context()->add_class("q-file-error");
  error_.set_no_show_all(true);
  pack_start(error_, Gtk::PACK_SHRINK);

  open_.set_label("Aç");
  open_.set_always_show_image(true);
  open_.set_no_show_all(true);
  open_.signal_clicked().connect([this] {
    if (!values_.busy && actions_.open) actions_.open();
  });
  download_.set_label("İndir");
  download_.set_image_from_icon_name("folder-download-symbolic");
  download_.set_always_show_image(true);
  download_.signal_clicked().connect([this] {
    if (!values_.busy && actions_.download) actions_.download();
  });
  buttons_.pack_start(open_, Gtk::PACK_SHRINK);
  buttons_.pack_start(download_, Gtk::PACK_SHRINK);
  buttons_.set_no_show_all(true);
  pack_start(buttons_, Gtk::PACK_SHRINK);
}

void StoredFileCardView::show(const StoredFileCardValues& values) {
  values_ = values;
  remaining_.set_text(values.remaining);
  setToneClass(remaining_, values.tone);
  name_.set_text(values.name);
  size_.set_text(values.size);
  error_.set_text(values.error);
  error_.set_visible(!values.error.empty());
  pictureBox_.set_visible(values.available && values.showPicture);
  // show_all() does not go into a no-show-all box, so its child needs its own show. The download
  // button below needs it for the same reason.
  if (pictureBox_.get_visible()) picture_.show();
  open_.set_image_from_icon_name(values.image ? "image-x-generic-symbolic" : "media-playback-start-symbolic");
  // A file that is available but not media offers only the download; an expired one loses the
  // whole button row.
  open_.set_visible(values.available && values.media);
  download_.show();
  buttons_.set_visible(values.available);
  open_.set_sensitive(!values.busy);
  download_.set_sensitive(!values.busy);
  download_.set_label(values.busy ? "Bekle…" : "İndir");
}

void StoredFileCardView::setPicture(const Glib::RefPtr<Gdk::Pixbuf>& picture) {
  if (picture) {
    picture_.set(picture);
  } else {
    picture_.set_from_icon_name("image-x-generic-symbolic", Gtk::ICON_SIZE_DIALOG);
    // The pixel size overrides the named icon size and has no effect on a pixbuf set later.
    picture_.set_pixel_size(42);
  }
}

}  // namespace quatrima::files_ui
