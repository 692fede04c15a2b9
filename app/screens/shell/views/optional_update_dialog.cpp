/*
 * Asks whether to install an available update and delivers the answer as a future.
 * askToInstallUpdate() prepares the texts and opens a card as a dialog over the host; each button
 * closes the dialog's route with its own value. answerOf() waits for that result and reduces it to
 * a plain bool.
 */
#include "app/screens/shell/views/optional_update_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/quatrima_dialog.h"
#include "app/shell/update_flows.h"

namespace quatrima {
namespace {

// A dialog that closes without a value counts as a refusal, so nothing is installed without an
// explicit yes. The future is taken by value so that it lives in the coroutine's frame while
// suspended; a reference would dangle once askToInstallUpdate() returns.
qtk::Future<bool> answerOf(qtk::Future<std::optional<bool>> closed) {
  const std::optional<bool> answer = co_await closed;
  co_return answer.value_or(false);
}

}  // namespace

qtk::Future<bool> askToInstallUpdate(Gtk::Overlay& host, const update::AppUpdateInfo& update) {
  // Both texts are copied out and captured by value, so the builder below does not depend on how
  // long the caller keeps the update info.
  const std::string title = update_prompt_text::promptTitle(update.version);
  const std::string body = update.notes.empty() ? std::string(update_prompt_text::kNoNotes) : update.notes;
  ui::DialogOptions options;
  options.barrierDismissible = false;
  auto closed = ui::showQuatrimaDialog<bool>(
      host,
      [title, body](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
        card->get_style_context()->add_class("q-dialog-card");
        card->set_size_request(380, -1);
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("software-update-available-symbolic", Gtk::ICON_SIZE_DIALOG);
        icon->set_pixel_size(38);
        card->pack_start(*icon, false, false);
        auto* heading = Gtk::make_managed<Gtk::Label>(title);
        heading->get_style_context()->add_class("q-dialog-title");
        card->pack_start(*heading, false, false);
        auto* text = Gtk::make_managed<Gtk::Label>(body);
        text->set_line_wrap(true);
        text->set_max_width_chars(44);
        card->pack_start(*text, false, false);
        auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        actions->set_halign(Gtk::ALIGN_END);
        auto* later = Gtk::make_managed<Gtk::Button>(update_prompt_text::kLater);
        later->set_relief(Gtk::RELIEF_NONE);
        // The handler holds a shared pointer to the route, so the route stays alive as long as the
        // button can be clicked.
        later->signal_clicked().connect([route] { route->pop(false); });
        auto* install = Gtk::make_managed<Gtk::Button>(update_prompt_text::kInstall);
        install->set_image_from_icon_name("folder-download-symbolic", Gtk::ICON_SIZE_BUTTON);
        install->set_always_show_image(true);
        install->get_style_context()->add_class("q-filled");
        install->signal_clicked().connect([route] { route->pop(true); });
        actions->pack_start(*later, false, false);
        actions->pack_start(*install, false, false);
        card->pack_start(*actions, false, false);
        // The widgets start hidden in gtkmm, so the card must show its contents before it is
        // handed over.
        card->show_all();
        return card;
      },
      options);
  return answerOf(std::move(closed));
}

}  // namespace quatrima
