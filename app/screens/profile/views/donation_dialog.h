// The donation dialog: the donation service's logo and name, a short explanation, the page's
// address to copy by hand, and a button that opens the page in the desktop's web browser. It
// sends nothing to the server.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "app/components/view_lifetime.h"
#include "toolkit/async/future.h"

namespace quatrima::profile {

inline constexpr const char* kDonationPageAddress = "https://www.buymeacoffee.com/quatrima";
inline constexpr const char* kDonationOpenFailedText = "Bağış sayfası açılamadı. Lütfen yeniden dene.";

// Hands an address to the desktop's URL handler: true when it took it.
using UrlOpener = std::function<qtk::Future<bool>(std::string address)>;
// "gio open" through a process launcher of its own.
UrlOpener desktopUrlOpener();

class DonationView : public Gtk::Box, public ui::ViewLifetime {
 public:
  DonationView(UrlOpener opener, std::function<void()> close);
  Gtk::Button& openButton() { return open_; }
  const Gtk::Label& error() const { return error_; }
  bool opening() const { return opening_; }

 private:
  qtk::Future<void> openPage();

  UrlOpener opener_;
  bool opening_ = false;
  Gtk::Label error_;
  Gtk::Button open_;
};

// Completes when the dialog closed.
qtk::Future<void> showDonationDialog(Gtk::Overlay& host, UrlOpener opener = desktopUrlOpener());

}  // namespace quatrima::profile
