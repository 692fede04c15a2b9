/*
 * Puts a preview page over the whole host and reports its closing through a future. The back
 * button and Escape both lead to finish(), which runs the close callback once. That callback posts
 * the page's removal and deletion to the scheduler and completes the future. The host must
 * therefore outlive the posted task.
 */
#include "app/screens/files/views/stored_file_preview_page.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>

#include "app/screens/files/views/files_styles.h"
#include "app/screens/files/views/stored_file_preview.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::files_ui {
namespace {

Gtk::Button* iconButton(const char* name, const char* icon, const char* tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_name(name);
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_tooltip_text(tooltip);
  return button;
}

// A layer over the whole window that takes every click under it.
class PreviewPage : public Gtk::EventBox {
 public:
  PreviewPage(const std::string& name, std::string viewAddress, std::function<void()> download,
              std::function<void()> close)
      : close_(std::move(close)) {
    installFilesStyles();
    set_name("stored-file-preview-page");
    get_style_context()->add_class("q-file-preview-page");
    // Without this the page could not take the keyboard focus, and Escape would not reach the
    // handler below.
    set_can_focus(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
    // Returning true ends the event here, so a click on an empty part of the page does not reach
    // the widgets underneath.
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
    signal_key_press_event().connect([this](GdkEventKey* event) {
      // Other keys return false and go on to GTK's normal handling.
      if (event->keyval != GDK_KEY_Escape) return false;
      finish();
      return true;
    });

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    bar->get_style_context()->add_class("q-file-preview-bar");
    bar->set_border_width(6);
    Gtk::Button* back = iconButton("stored-file-preview-close", "go-previous-symbolic", "Geri");
    back->signal_clicked().connect([this] { finish(); });
    auto* title = Gtk::make_managed<Gtk::Label>(name);
    title->set_name("stored-file-preview-title");
    title->get_style_context()->add_class("q-file-preview-title");
    title->set_ellipsize(Pango::ELLIPSIZE_END);
    title->set_halign(Gtk::ALIGN_START);
    Gtk::Button* save = iconButton("stored-file-preview-download", "document-save-symbolic", "İndir");
    // Downloading does not go through finish(), so the page stays open and the button can be used
    // again.
    save->signal_clicked().connect(std::move(download));
    bar->pack_start(*back, false, false);
    bar->pack_start(*title, true, true);
    bar->pack_end(*save, false, false);
    column->pack_start(*bar, false, false);
    column->pack_start(*Gtk::make_managed<StoredFilePreview>(std::move(viewAddress)), true, true);
    add(*column);
    show_all_children();
  }

 private:
  // The page lives on briefly after closing, so Escape may follow a click on the back button. The
  // emptied close_ makes that second call do nothing; otherwise the page would be deleted twice.
  void finish() {
    if (!close_) return;
    // Moved into a local so that the callable stays alive while it runs, whatever happens to the
    // member.
    auto close = std::move(close_);
    close_ = nullptr;
    close();
  }

  std::function<void()> close_;
};

}  // namespace

qtk::Future<void> showStoredFilePreviewPage(Gtk::Overlay& host, const std::string& name, std::string viewAddress,
                                            std::function<void()> download) {
  qtk::Completer<void> done;
  auto future = done.future();
  // The close callback has to exist before the page it closes, so it captures this shared slot,
  // which is filled once the constructor returns.
  auto page = std::make_shared<PreviewPage*>(nullptr);
  *page = new PreviewPage(name, std::move(viewAddress), std::move(download), [&host, page, done]() mutable {
    PreviewPage* closing = *page;
    // Removed after this click's handling ends: the button that closed the page lives in it.
    qtk::Scheduler::current().post([&host, closing] {
      // The page is created with new and is not managed, so after leaving the host it must be
      // deleted by hand.
      if (closing->get_parent() != nullptr) static_cast<Gtk::Container&>(host).remove(*closing);
      delete closing;
    });
    // The future completes ahead of the posted removal, so the page can still be in the host when
    // the waiting code continues.
    done.complete();
  });
  // Focus is grabbed last, once the page is in the window and shown, because a widget outside a
  // window cannot receive keys.
  host.add_overlay(**page);
  (*page)->show();
  (*page)->grab_focus();
  return future;
}

}  // namespace quatrima::files_ui
