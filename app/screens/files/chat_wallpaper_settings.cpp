/*
 * Builds the chat wallpaper settings widget and connects its pick and reset buttons to the
 * wallpaper service. Both actions run through one coroutine, which marks the view busy, awaits the
 * work and then shows either no message or one failure text. The view keeps the binding alive,
 * while the binding watches the view through a weak lifetime token, since the view may be
 * destroyed during an await.
 */
#include "app/screens/files/chat_wallpaper_settings.h"

#include "app/components/view_lifetime.h"
#include "app/screens/files/views/chat_wallpaper_settings_view.h"
#include "app/screens/files/views/file_picking.h"
#include "app/services/chat_wallpaper/chat_wallpaper.h"

namespace quatrima {
namespace {

class SettingsView final : public files_ui::ChatWallpaperSettingsView, public ui::ViewLifetime {
 public:
  using ChatWallpaperSettingsView::ChatWallpaperSettingsView;
};

class WallpaperBinding : public std::enable_shared_from_this<WallpaperBinding> {
 public:
  WallpaperBinding(ChatWallpaper& wallpaper, PictureDialog dialog) : wallpaper_(wallpaper), dialog_(std::move(dialog)) {}

  // The object must already be owned by a shared_ptr, otherwise shared_from_this() throws
  // std::bad_weak_ptr.
  SettingsView* build() {
    auto* view = Gtk::make_managed<SettingsView>(files_ui::ChatWallpaperSettingsActions{
        .pick = [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->change(false);
        },
        .reset = [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->change(true);
        }}, wallpaper_);
    view_ = view;
    alive_ = view->lifetime();
    view->keep(shared_from_this());
    return view;
  }

 private:
  bool shown() const { return !alive_.expired(); }

  qtk::Future<void> change(bool reset) {
    // A second click during a running change is dropped, not queued.
    if (busy_) co_return;
    // Held in the coroutine frame so that the members stay valid after each await, even if the
    // view has let go of the binding.
    auto self = shared_from_this();
    busy_ = true;
    view_->update(true, "");
    bool failed = false;
    try {
      if (reset) {
        auto resetting = wallpaper_.reset();
        co_await resetting;
      } else {
        // Outside a window get_toplevel() yields a widget that is no Gtk::Window, so the cast
        // gives null and the dialog gets no parent.
        auto* window = dynamic_cast<Gtk::Window*>(view_->get_toplevel());
        auto picking = dialog_(window);
        const std::optional<std::string> picked = co_await picking;
        if (picked) {
          // C++ forbids co_await inside a catch block, so the failure is stored, the picked file
          // released, and the failure then rethrown to the outer handler. A cancelled pick skips
          // all this and ends without a message.
          std::exception_ptr selectFailure;
          try {
            auto selecting = wallpaper_.select(*picked);
            co_await selecting;
          } catch (...) {
            selectFailure = std::current_exception();
          }
          // Released whatever came of the choice.
          auto releasing = files_ui::releasePickedTransferFiles({*picked});
          co_await releasing;
          if (selectFailure) std::rethrow_exception(selectFailure);
        }
      }
    } catch (...) {
      failed = true;
    }
    // view_ is a raw pointer and dangles once the view is gone, so this check must come before it
    // is used again.
    if (!shown()) co_return;
    busy_ = false;
    view_->update(false, failed ? files_ui::wallpaper_text::kFailed : "");
  }

  ChatWallpaper& wallpaper_;
  PictureDialog dialog_;
  SettingsView* view_ = nullptr;
  std::weak_ptr<void> alive_;
  bool busy_ = false;
};

}  // namespace

Gtk::Widget* makeChatWallpaperSettings(ChatWallpaper& wallpaper, PictureDialog dialog) {
  if (!dialog) dialog = files_ui::pickTransferFile;
  // The temporary shared_ptr ends with this statement; the reference passed to keep() in build()
  // is what lets the binding live on.
  return std::make_shared<WallpaperBinding>(wallpaper, std::move(dialog))->build();
}

Gtk::Widget* makeChatWallpaperSettings() { return makeChatWallpaperSettings(ChatWallpaper::instance()); }

}  // namespace quatrima
