/*
 * Turns two clicks into a join attempt and a clipboard copy, reporting through toasts on an
 * overlay owned elsewhere, which must outlive this box. The join is asynchronous: runJoin() awaits
 * the supplied operation and shows a toast only on failure, while copying finishes at once and
 * confirms itself.
 */
#include "app/components/connect_command_actions.h"

#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/quatrima_toast.h"
#include "app/models/text_units.h"

namespace quatrima::ui {
namespace {

void fillButton(Gtk::Button& button, const char* icon, int iconSize, const char* label) {
  button.get_style_context()->add_class("q-connect-action");
  button.set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  image->set_pixel_size(iconSize);
  row->pack_start(*image, false, false);
  row->pack_start(*Gtk::make_managed<Gtk::Label>(label), false, false);
  button.add(*row);
}

}  // namespace

std::string joinFailureText(const std::string& what) {
  constexpr std::string_view prefix = "Bad state: ";
  // "Bad state: Steam kapalı" becomes "Steam kapalı"; a text without the prefix is returned whole.
  return what.starts_with(prefix) ? what.substr(prefix.size()) : what;
}

ConnectCommandActions::ConnectCommandActions(std::function<qtk::Future<void>()> join, std::string command,
                                             Gtk::Overlay& toastHost)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6), joinAction_(std::move(join)), command_(std::move(command)),
      toastHost_(toastHost) {
  set_margin_top(6);
  fillButton(join_, "input-gaming-symbolic", 16, "Katıl");
  fillButton(copy_, "edit-copy-symbolic", 15, "Kopyala");
  join_.set_name("connect-command-join");
  copy_.set_name("connect-command-copy");
  join_.signal_clicked().connect([this] { runJoin(); });
  copy_.signal_clicked().connect([this] { copyCommand(); });
  pack_start(join_, false, false);
  pack_start(copy_, false, false);
  show_all();
}

ConnectCommandActions::~ConnectCommandActions() { *alive_ = false; }

qtk::Future<void> ConnectCommandActions::runJoin() {
  // The join may finish after this box is destroyed, so the coroutine keeps its own reference to
  // the flag.
  auto alive = alive_;
  std::string failure;
  try {
    // Starting the operation inside the try treats an exception thrown by the call itself like a
    // failure of the awaited future.
    auto joining = joinAction_();
    co_await joining;
  } catch (const std::exception& error) {
    failure = joinFailureText(error.what());
  }
  // The destroyed case must leave before toastHost_ is read, since that reference is a member.
  if (failure.empty() || !*alive) co_return;
  showQuatrimaToast(toastHost_, failure, "dialog-error-symbolic");
}

void ConnectCommandActions::copyCommand() {
  // Surrounding whitespace is removed only from the copied text; command_ itself stays as given.
  Gtk::Clipboard::get()->set_text(std::string(trimWhitespace(command_)));
  showQuatrimaToast(toastHost_, "Konsol komutu kopyalandı.", "object-select-symbolic");
}

}  // namespace quatrima::ui
