// The donation dialog: the donation service's logo and name, a short explanation, the page's
// address to copy by hand, and a button that opens the page in the desktop's web browser. It
// sends nothing to the server.
#pragma once

#include <filesystem>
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

// The donation service's logo among the assets beside the program.
std::filesystem::path bundledDonationLogo();

class DonationView : public Gtk::Box, public ui::ViewLifetime {
 public:
  // Without a readable `logoFile` the tile shows a plain sign instead.
  DonationView(UrlOpener opener, std::function<void()> close, const std::filesystem::path& logoFile = bundledDonationLogo());
  bool showsLogo() const { return showsLogo_; }
  Gtk::Button& openButton() { return open_; }
  const Gtk::Label& error() const { return error_; }
  bool opening() const { return opening_; }

 private:
  qtk::Future<void> openPage();

  UrlOpener opener_;
  bool opening_ = false;
  bool showsLogo_ = false;
  Gtk::Label error_;
  Gtk::Button open_;
};

// Completes when the dialog closed.
qtk::Future<void> showDonationDialog(Gtk::Overlay& host, UrlOpener opener = desktopUrlOpener(),
                                     std::filesystem::path logoFile = bundledDonationLogo());

}  // namespace quatrima::profile
