/*
 * Shows the native open dialog and turns its single response into a future. The call returns at
 * once; the response handler completes the result later.
 */
#include "app/screens/profile/views/picture_chooser.h"

#include <memory>

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

namespace quatrima::profile {

qtk::Future<std::optional<std::string>> choosePictureFile(Gtk::Widget& near) {
  qtk::Completer<std::optional<std::string>> chosen;
  auto chooser = Gtk::FileChooserNative::create("Profil Resmi Seç", Gtk::FILE_CHOOSER_ACTION_OPEN, "Seç", "İptal");
  // A widget outside a window gets itself back from get_toplevel, so the cast yields null and the
  // chooser opens without a parent.
  if (auto* window = dynamic_cast<Gtk::Window*>(near.get_toplevel())) chooser->set_transient_for(*window);
  chooser->set_modal(true);
  auto filter = Gtk::FileFilter::create();
  filter->set_name("Görseller");
  for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.gif", "*.PNG", "*.JPG", "*.JPEG", "*.WEBP", "*.GIF"}) {
    filter->add_pattern(pattern);
  }
  chooser->add_filter(filter);
  // The chooser keeps itself alive through this handler until it answers, then lets go.
  auto connection = std::make_shared<sigc::connection>();
  *connection = chooser->signal_response().connect([chooser, chosen, connection](int response) mutable {
    const std::string file = response == Gtk::RESPONSE_ACCEPT ? chooser->get_filename() : std::string();
    // An accepted file without a local path gives an empty name and ends as nothing, like a
    // cancel.
    chosen.complete(file.empty() ? std::nullopt : std::optional(file));
    connection->disconnect();
  });
  chooser->show();
  return chosen.future();
}

}  // namespace quatrima::profile
