/*
 * Shows the donation card and hands its page address to the desktop on request. The view knows
 * only a function that takes an address and answers whether it opened, so the way of opening can
 * be replaced; desktopUrlOpener() supplies one that starts a process. While that answer is awaited
 * the button is disabled, and a failure ends in a line on the card. Closing the dialog in the
 * meantime is allowed, because the waiting step checks the view's lifetime before it touches it
 * again.
 */
#include "app/screens/profile/views/donation_dialog.h"

#include <filesystem>

#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include "app/components/quatrima_dialog.h"
#include "app/platform/process_launcher.h"
#include "app/screens/profile/views/profile_kit.h"
#include "app/ui_logic/link_opener.h"

namespace quatrima::profile {

// The returned function shares ownership of the launcher, so its copies use the same one and it
// lasts as long as any of them.
UrlOpener desktopUrlOpener() {
  auto launcher = std::make_shared<platform::SubprocessLauncher>();
  return [launcher](std::string address) -> qtk::Future<bool> {
    auto opening = ui::openWithDesktop(std::move(address), *launcher);
    const platform::ProcessResult result = co_await opening;
    // Success needs a process that started, ended in time and returned 0; anything else counts as
    // not opened.
    co_return !result.failedToStart && !result.timedOut && result.exitStatus == 0;
  };
}

// Looks beside the running program, so the result does not depend on the folder it was started
// from: a program in /opt/app gives /opt/app/assets/brands/buy_me_a_coffee.png. If the link cannot
// be read, the current folder is used. Whether the file exists is left to the view.
std::filesystem::path bundledDonationLogo() {
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  return (failed ? std::filesystem::current_path() : program.parent_path()) / "assets/brands/buy_me_a_coffee.png";
}

DonationView::DonationView(UrlOpener opener, std::function<void()> close, const std::filesystem::path& logoFile)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), opener_(std::move(opener)) {
  installProfileStyles();
  set_name("donation-dialog");
  get_style_context()->add_class("q-dialog-card");
  set_border_width(20);
  set_size_request(440, -1);
  pack_start(titleLabel("Bağış"), false, false);
  auto* brand = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  auto* tile = Gtk::make_managed<Gtk::Box>();
  tile->set_size_request(64, 72);
  tile->set_valign(Gtk::ALIGN_CENTER);
  tile->set_name("donation-logo");
  tile->get_style_context()->add_class("q-donation-tile");
  auto* logo = Gtk::make_managed<Gtk::Image>();
  try {
    // Scaled to fit 56 by 64 with its proportions kept, which leaves at least 4 px on each side of
    // the 64 by 72 tile. A missing or unreadable file throws, so showsLogo_ is set only after a
    // successful load and the icon takes its place otherwise.
    logo->set(Gdk::Pixbuf::create_from_file(logoFile.string(), 56, 64, true));
    showsLogo_ = true;
  } catch (const Glib::Error&) {
    logo->set_from_icon_name("emblem-favorite-symbolic", Gtk::ICON_SIZE_DIALOG);
    logo->override_color(Gdk::RGBA("#111111"));
  }
  logo->get_accessible()->set_name("Buy Me a Coffee logosu");
  tile->pack_start(*logo, true, true);
  auto* name = Gtk::make_managed<Gtk::Label>("Buy Me a Coffee");
  name->get_style_context()->add_class("q-profile-name");
  brand->pack_start(*tile, false, false);
  brand->pack_start(*name, false, false);
  pack_start(*brand, false, false);
  pack_start(lineLabel("Bağış yaparak QUATRIMA’in sunucu giderlerine katkıda bulunabilir ve uygulamanın geliştirilmesine "
                       "destek olabilirsiniz.",
                       "q-profile-grey"),
             false, false);
  auto* address = Gtk::make_managed<Gtk::Label>(kDonationPageAddress);
  // Lets the user copy the address by hand, even when the desktop cannot open it.
  address->set_selectable(true);
  address->set_xalign(0);
  address->set_name("donation-address");
  pack_start(*address, false, false);
  error_.set_xalign(0);
  error_.set_name("donation-error");
  error_.override_color(Gdk::RGBA("#FF9AA8"));
  // Keeps show_all_children() at the end from showing the line before there is an error.
  error_.set_no_show_all(true);
  pack_start(error_, false, false);
  Gtk::Box& actions = actionRow();
  auto* closeButton = Gtk::make_managed<Gtk::Button>("Kapat");
  closeButton->set_name("donation-close");
  closeButton->signal_clicked().connect(std::move(close));
  open_.set_label("Bağış sayfasını aç");
  open_.set_image_from_icon_name("window-new-symbolic", Gtk::ICON_SIZE_BUTTON);
  open_.set_always_show_image(true);
  open_.set_name("donation-open");
  open_.get_style_context()->add_class("q-filled");
  open_.signal_clicked().connect([this] {
    auto opening = openPage();
    (void)opening;
  });
  actions.pack_start(*closeButton, false, false);
  actions.pack_start(open_, false, false);
  pack_start(actions, false, false);
  show_all_children();
}

qtk::Future<void> DonationView::openPage() {
  // Ignores a further request while one is waiting, whatever the button's state.
  if (opening_) co_return;
  opening_ = true;
  showLine(error_, "");
  open_.set_label("Açılıyor…");
  open_.set_sensitive(false);
  // Taken before the wait, as the view itself may no longer exist afterwards.
  const std::weak_ptr<void> alive = lifetime();
  bool opened = false;
  // The opener may throw when called or while awaited; either way it counts as a failed opening,
  // and the button is still restored below.
  try {
    auto handing = opener_(kDonationPageAddress);
    opened = co_await handing;
  } catch (const std::exception&) {
    opened = false;
  }
  if (alive.expired()) co_return;
  opening_ = false;
  open_.set_label("Bağış sayfasını aç");
  open_.set_sensitive(true);
  if (!opened) showLine(error_, kDonationOpenFailedText);
}

// The opener and the path are taken by value and copied into the builder, so nothing refers to the
// caller's objects during the wait. Completes when the dialog has closed, whether or not the page
// was opened.
qtk::Future<void> showDonationDialog(Gtk::Overlay& host, UrlOpener opener, std::filesystem::path logoFile) {
  auto shown = ui::showQuatrimaDialog<bool>(host, [opener, logoFile](std::shared_ptr<ui::DialogRoute<bool>> route) {
    auto* view = Gtk::make_managed<DonationView>(opener, [route] { route->pop(); }, logoFile);
    view->show();
    return view;
  });
  auto closed = co_await shown;
  (void)closed;
}

}  // namespace quatrima::profile
