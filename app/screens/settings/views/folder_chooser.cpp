/*
 * Opens the native folder dialog without blocking and returns a future at once. The response
 * handler completes that future later, with a path or with nothing.
 */
#include "app/screens/settings/views/folder_chooser.h"

#include <gtkmm/filechoosernative.h>

#include <memory>

namespace quatrima::settings {

qtk::Future<std::optional<std::string>> chooseFolder(Gtk::Window* parent, const std::string& startFolder) {
  // The handler works on a copy of this completer while the future is taken from the local one, so
  // both have to share one pending result.
  qtk::Completer<std::optional<std::string>> chosen;
  auto chooser = Gtk::FileChooserNative::create("İndirme klasörü", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER, "Seç", "İptal");
  if (parent != nullptr) chooser->set_transient_for(*parent);
  chooser->set_modal(true);
  if (!startFolder.empty()) chooser->set_current_folder(startFolder);
  // The chooser keeps itself alive through this handler until it answers, then lets go.
  auto connection = std::make_shared<sigc::connection>();
  *connection = chooser->signal_response().connect([chooser, chosen, connection](int response) mutable {
    if (response == Gtk::RESPONSE_ACCEPT) {
      const std::string folder = chooser->get_filename();
      // An accepted answer without a local path counts as no choice.
      chosen.complete(folder.empty() ? std::nullopt : std::optional(folder));
    } else {
      chosen.complete(std::nullopt);
    }
    connection->disconnect();
  });
  chooser->show();
  return chosen.future();
}

}  // namespace quatrima::settings
