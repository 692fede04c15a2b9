/*
 * Builds the two yes-or-no questions about files and turns each dialog's closing into a plain
 * bool. An ask function hands showQuatrimaDialog a builder; the builder calls questionBox for the
 * common frame and packs its own labels into it. The frame's buttons pop the dialog's route with
 * false or true, and answered() maps that result, or its absence, to the bool the caller awaits.
 */
#include "app/screens/files/views/file_dialogs.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/components/quatrima_dialog.h"
#include "app/screens/files/views/files_styles.h"

namespace quatrima::files_ui {
namespace {

// The label is managed, so the caller must pack it into a container that then owns it.
// WRAP_WORD_CHAR lets a long file name without spaces break inside the word, which plain word
// wrapping could not do. A null cssClass leaves the label with the theme's look.
Gtk::Label* label(const std::string& text, const char* cssClass) {
  auto* made = Gtk::make_managed<Gtk::Label>(text);
  made->set_xalign(0);
  made->set_line_wrap(true);
  made->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  made->set_max_width_chars(48);
  if (cssClass != nullptr) made->get_style_context()->add_class(cssClass);
  return made;
}

// A titled box with two buttons that close the dialog with false and true.
Gtk::Box* questionBox(const std::shared_ptr<ui::DialogRoute<bool>>& route, const char* icon, const std::string& title,
                      const char* no, const char* yes, const char* yesIcon) {
  installFilesStyles();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->get_style_context()->add_class("q-file-dialog");
  // 430 is a minimum width; -1 leaves the height to the content. The centre alignment below keeps
  // the box from being stretched over the space it is given.
  box->set_size_request(430, -1);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_DND);
  head->pack_start(*image, Gtk::PACK_SHRINK);
  head->pack_start(*label(title, "q-file-dialog-title"), Gtk::PACK_EXPAND_WIDGET);
  box->pack_start(*head, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_halign(Gtk::ALIGN_END);
  auto* noButton = Gtk::make_managed<Gtk::Button>(no);
  auto* yesButton = Gtk::make_managed<Gtk::Button>(yes);
  // A null yesIcon gives a text-only button. With an icon, the image must be forced on, because
  // GTK may hide images on buttons that also have a label.
  if (yesIcon != nullptr) {
    yesButton->set_image_from_icon_name(yesIcon);
    yesButton->set_always_show_image(true);
  }
  yesButton->get_style_context()->add_class("suggested-action");
  // Both handlers hold the route by shared_ptr, so it is still there when a button is clicked
  // after this function has returned.
  noButton->signal_clicked().connect([route] { route->pop(false); });
  yesButton->signal_clicked().connect([route] { route->pop(true); });
  buttons->pack_start(*noButton, Gtk::PACK_SHRINK);
  buttons->pack_start(*yesButton, Gtk::PACK_SHRINK);
  // Packed from the end, the buttons stay at the bottom although callers add their labels to the
  // box afterwards.
  box->pack_end(*buttons, Gtk::PACK_SHRINK);
  return box;
}

// A dialog closed without a button's answer yields nullopt, which counts as false, so only an
// explicit true is consent. The future is taken by value so that it lives in the coroutine while
// it waits.
qtk::Future<bool> answered(qtk::Future<std::optional<bool>> closing) {
  const std::optional<bool> answer = co_await closing;
  co_return answer.value_or(false);
}

}  // namespace

qtk::Future<bool> askToReceiveFile(Gtk::Overlay& host, FileOfferPrompt prompt) {
  auto closing = ui::showQuatrimaDialog<bool>(
      host,
      [prompt](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        Gtk::Box* box = questionBox(route, "mail-send-receive-symbolic", prompt.fromName + " dosya göndermek istiyor", "Reddet",
                                    "Onayla ve indir", "folder-download-symbolic");
        box->pack_start(*label(prompt.fileName, "q-file-dialog-title"), Gtk::PACK_SHRINK);
        box->pack_start(*label(prompt.sizeText, "q-file-size"), Gtk::PACK_SHRINK);
        box->pack_start(*label(kDownloadWarning, "q-file-warning"), Gtk::PACK_SHRINK);
        box->reorder_child(*box->get_children().back(), 3);
        return box;
      },
      ui::DialogOptions{.barrierDismissible = false});
  return answered(std::move(closing));
}

qtk::Future<bool> askToSendDroppedFiles(Gtk::Overlay& host, std::string friendName, std::string namesText) {
  auto closing = ui::showQuatrimaDialog<bool>(
      host,
      [friendName, namesText](std::shared_ptr<ui::DialogRoute<bool>> route) -> Gtk::Widget* {
        Gtk::Box* box = questionBox(route, "document-send-symbolic", friendName + " kişisine dosya gönder", "İptal",
                                    "Gönder", nullptr);
        // All names arrive as one prepared text and share a single wrapping label.
        box->pack_start(*label(namesText, nullptr), Gtk::PACK_SHRINK);
        return box;
      });
  return answered(std::move(closing));
}

}  // namespace quatrima::files_ui
