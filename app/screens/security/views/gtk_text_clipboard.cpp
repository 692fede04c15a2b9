#include "app/screens/security/views/gtk_text_clipboard.h"

#include <gtkmm/clipboard.h>

namespace quatrima::security {
namespace {

class GtkTextClipboard final : public TextClipboard {
 public:
  void setText(const std::string& text) override { clipboard()->set_text(text); }

  qtk::Future<std::optional<std::string>> readText() override {
    qtk::Completer<std::optional<std::string>> done;
    auto future = done.future();
    // The answer arrives on the loop; a clipboard that holds no text answers with nothing.
    clipboard()->request_text([done](const Glib::ustring& text) mutable {
      done.complete(text.empty() ? std::nullopt : std::optional<std::string>(text.raw()));
    });
    return future;
  }

  void clear() override {
    // Emptied by putting an empty text there: clear() alone only works while this process
    // still owns the selection, which the caller has just checked it does.
    clipboard()->set_text("");
    clipboard()->clear();
  }

 private:
  static Glib::RefPtr<Gtk::Clipboard> clipboard() { return Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD); }
};

}  // namespace

std::shared_ptr<TextClipboard> desktopTextClipboard() { return std::make_shared<GtkTextClipboard>(); }

}  // namespace quatrima::security
