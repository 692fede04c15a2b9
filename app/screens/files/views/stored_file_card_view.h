// The card a chat message of a stored file shows instead of its text (at most 360 wide): how long
// the server keeps it, an inline picture for small images, the name (two lines at most), the
// size, the last action's error, and "Aç" (media) and "İndir" while the file is kept.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "app/screens/files/logic/file_transfer_texts.h"

namespace quatrima::files_ui {

struct StoredFileCardValues {
  std::string remaining;
  RemainingTone tone = RemainingTone::plenty;
  std::string name;
  std::string size;
  std::string error;
  bool available = true;    // not expired: the picture and the buttons show
  bool showPicture = false;  // a preview address is set
  bool media = false;
  bool image = false;
  bool busy = false;

  bool operator==(const StoredFileCardValues&) const = default;
};

struct StoredFileCardActions {
  std::function<void()> open;
  std::function<void()> download;
};

class StoredFileCardView : public Gtk::Box {
 public:
  static constexpr int kMaxWidth = 360;

  explicit StoredFileCardView(StoredFileCardActions actions);
  void show(const StoredFileCardValues& values);
  // The decoded picture (300 × 150), or none for the image icon in its place.
  void setPicture(const Glib::RefPtr<Gdk::Pixbuf>& picture);

  Gtk::Button& openButton() { return open_; }
  Gtk::Button& downloadButton() { return download_; }
  Gtk::Label& remainingLabel() { return remaining_; }
  Gtk::Label& errorLabel() { return error_; }
  Gtk::Widget& picture() { return pictureBox_; }
  const StoredFileCardValues& shown() const { return values_; }

 private:
  StoredFileCardActions actions_;
  StoredFileCardValues values_;
  Gtk::Label remaining_;
  Gtk::EventBox pictureBox_;
  Gtk::Image picture_;
  Gtk::Label name_;
  Gtk::Label size_;
  Gtk::Label error_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button open_;
  Gtk::Button download_;
};

}  // namespace quatrima::files_ui
