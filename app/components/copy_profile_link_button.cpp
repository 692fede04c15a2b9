/*
 * Builds the link at the moment of the click and records in copied_ what reached the clipboard.
 */
#include "app/components/copy_profile_link_button.h"

#include <stdexcept>

#include <gtkmm/clipboard.h>

#include "app/components/quatrima_toast.h"
#include "app/models/profile_links.h"

namespace quatrima::ui {

CopyProfileLinkButton::CopyProfileLinkButton(std::string username, Gtk::Overlay& toastHost)
    : username_(std::move(username)), toastHost_(toastHost) {
  set_label("Profil linkini kopyala");
  set_image_from_icon_name("insert-link-symbolic", Gtk::ICON_SIZE_BUTTON);
  set_always_show_image(true);
  set_relief(Gtk::RELIEF_NONE);
  set_name("copy-profile-link");
  signal_clicked().connect([this] {
    std::string link;
    try {
      link = profileLinkFor(username_);
    } catch (const std::invalid_argument&) {
      // Clearing drops the link of an earlier click, so copied() describes only the latest one.
      copied_.clear();
      return;
    }
    Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(link);
    copied_ = link;
    // The copy itself does not depend on visibility; only the toast is skipped when the button is
    // no longer mapped.
    if (get_mapped()) showQuatrimaToast(toastHost_, "Profil linki kopyalandı.", "insert-link-symbolic");
  });
}

}  // namespace quatrima::ui
