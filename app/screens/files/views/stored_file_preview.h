// The body of the stored-file preview: the server's view page of one file in a native web view
// of the runner. A spinner shows until the view exists, then the page fills the body; when the
// runner refuses or cannot make the view, a centred text says so. The view is disposed with the
// body.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>

#include "app/services/web_view/linux_music_webview.h"

namespace quatrima::files_ui {

inline constexpr const char* kPreviewFailed = "Önizleme açılamadı. Dosyayı indirebilirsin.";

class StoredFilePreview : public Gtk::Stack {
 public:
  explicit StoredFilePreview(std::string viewAddress);
  ~StoredFilePreview() override;

  bool ready() const { return get_visible_child_name() == "page"; }
  const Gtk::Label& errorLabel() const { return error_; }
  const std::shared_ptr<LinuxMusicWebview>& webview() const { return webview_; }

 private:
  static qtk::Future<void> start(StoredFilePreview* self, std::shared_ptr<bool> alive);

  std::shared_ptr<LinuxMusicWebview> webview_;
  Gtk::Label error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima::files_ui
