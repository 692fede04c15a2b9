/*
 * Shows a web view inside a stack with three pages: loading, failed and page. The constructor
 * shows the spinner and launches start(), which waits for the web view and then switches to the
 * browser or the error text. The wait may outlast the widget, so both share the alive_ flag, which
 * the destructor clears.
 */
#include "app/screens/files/views/stored_file_preview.h"

#include <gtkmm/spinner.h>

#include "app/components/linux_music_browser.h"
#include "app/screens/files/views/files_styles.h"

namespace quatrima::files_ui {
namespace {

// Holds its own reference until disposal ends. Errors stop here because the destructor that
// launches it cannot wait for them.
qtk::Future<void> disposeQuietly(std::shared_ptr<LinuxMusicWebview> webview) {
  try {
    auto disposing = webview->dispose();
    co_await disposing;
  } catch (...) {
    // The view goes with the runner's container anyway.
  }
}

}  // namespace

StoredFilePreview::StoredFilePreview(std::string viewAddress)
    : webview_(LinuxMusicWebview::make(std::move(viewAddress), true)) {
  installFilesStyles();
  set_name("stored-file-preview");
  get_style_context()->add_class("q-file-preview-page");
  set_hexpand(true);
  set_vexpand(true);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_size_request(36, 36);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();
  add(*spinner, "loading");
  error_.set_name("stored-file-preview-error");
  error_.get_style_context()->add_class("q-file-preview-error");
  error_.set_line_wrap(true);
  error_.set_justify(Gtk::JUSTIFY_CENTER);
  error_.set_halign(Gtk::ALIGN_CENTER);
  error_.set_valign(Gtk::ALIGN_CENTER);
  add(error_, "failed");
  show_all_children();
  set_visible_child("loading");
  // Launched last, since it may switch pages at once and needs the stack's children in place.
  auto starting = start(this, alive_);
  (void)starting;
}

StoredFilePreview::~StoredFilePreview() {
  *alive_ = false;
  auto disposing = disposeQuietly(webview_);
  (void)disposing;
}

qtk::Future<void> StoredFilePreview::start(StoredFilePreview* self, std::shared_ptr<bool> alive) {
  // The coroutine keeps its own reference, because self may be destroyed during the wait.
  const std::shared_ptr<LinuxMusicWebview> webview = self->webview_;
  bool created = false;
  try {
    auto creating = webview->initialize();
    co_await creating;
    created = true;
  } catch (...) {
    // Refused (not a view address of our server) or no web views here: the text says what to do.
  }
  // After the wait, self may be touched only if the flag is still true.
  if (!*alive) co_return;
  if (!created) {
    self->error_.set_text(kPreviewFailed);
    self->set_visible_child("failed");
    co_return;
  }
  auto* browser = Gtk::make_managed<ui::LinuxMusicBrowser>(webview, true);
  self->add(*browser, "page");
  // A stack can switch only to a visible child, so the browser is shown first.
  browser->show();
  self->set_visible_child("page");
}

}  // namespace quatrima::files_ui
