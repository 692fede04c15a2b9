// The stored-file card's binding: the only file of the card that holds the client.
#include "app/screens/files/stored_chat_file_card.h"

#include <gtk/gtk.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include "app/components/quatrima_toast.h"
#include "app/components/view_lifetime.h"
#include "app/screens/files/logic/file_transfer_texts.h"
#include "app/screens/files/views/stored_file_card_view.h"
#include "app/screens/files/views/stored_file_preview_page.h"
#include "app/services/client/files/file_batch.h"
#include "app/services/client/files/files_module.h"
#include "app/services/quatrima_client.h"
#include "app/services/update/update_http.h"
#include "app/ui_logic/image_decoder.h"
#include "toolkit/async/run_on_worker.h"
#include "toolkit/async/timer.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;
// Equal to the limit previewsInline sets on the recorded size; keep the two the same.
constexpr std::uint64_t kInlinePictureBytes = 10'485'760;

// Adds a lifetime to the plain view, so the binding can be kept by the widget and can tell when
// the widget is gone.
class CardView final : public files_ui::StoredFileCardView, public ui::ViewLifetime {
 public:
  using StoredFileCardView::StoredFileCardView;
};

// Starts at the parent, so the widget itself is not considered. Null when no overlay lies above
// it.
Gtk::Overlay* nearestOverlay(Gtk::Widget& widget) {
  for (Gtk::Widget* at = widget.get_parent(); at != nullptr; at = at->get_parent()) {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(at)) return overlay;
  }
  return nullptr;
}

// Where full-screen pages go: the app's outermost overlay. The window content's own overlay is
// the runner's (its web views lie there) and is used only when the app has no overlay of its own.
Gtk::Overlay* pageHost(Gtk::Widget& widget) {
  Gtk::Overlay* found = nullptr;
  for (Gtk::Widget* at = widget.get_parent(); at != nullptr; at = at->get_parent()) {
    auto* overlay = dynamic_cast<Gtk::Overlay*>(at);
    if (overlay == nullptr) continue;
    const bool windowContent = dynamic_cast<Gtk::Window*>(overlay->get_parent()) != nullptr;
    // Each overlay further up replaces the one before, so the outermost wins. With A inside B
    // inside the window's content overlay C, found goes from A to B and C is skipped.
    if (!windowContent || found == nullptr) found = overlay;
  }
  return found;
}

// The widget owns this binding, and the binding points back with a bare pointer and a weak
// lifetime. A running coroutine can keep the binding past the widget's end, so after each wait
// shown() must be checked before view_ is used.
class CardBinding : public std::enable_shared_from_this<CardBinding> {
 public:
  CardBinding(QuatrimaClient& client, StoredChatFile file) : client_(client), file_(std::move(file)) {}

  CardView* build() {
    auto* view = Gtk::make_managed<CardView>(files_ui::StoredFileCardActions{
        .open = [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->act(false);
        },
        .download = [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->act(true);
        }});
    view_ = view;
    // Set before the first render, which does nothing while shown() is false.
    alive_ = view->lifetime();
    // This is what keeps the binding alive: the factory's own shared pointer ends when it returns.
    view->keep(shared_from_this());
    view->setPicture(Glib::RefPtr<Gdk::Pixbuf>());
    render();
    refresh();
    timer_ = qtk::Timer::periodic(60s, [this] {
      // Comes before the refresh, so the remaining time moves on even when the record cannot be
      // fetched.
      render();
      if (file_.expired(now())) {
        timer_.cancel();
      } else {
        refresh();
      }
    });
    return view;
  }

 private:
  DateTime now() const { return qtk::Scheduler::current().wallNow(); }
  bool shown() const { return !alive_.expired(); }

  void render() {
    if (!shown()) return;
    const DateTime at = now();
    files_ui::StoredFileCardValues values;
    values.remaining = file_.remaining(at);
    values.tone = files_ui::remainingTone(file_, at);
    values.name = file_.name;
    values.size = files_ui::storedFileSizeText(file_.size);
    values.error = error_;
    values.available = !file_.expired(at);
    values.showPicture = !previewAddress_.empty();
    values.media = file_.media();
    values.image = file_.mime.starts_with("image/");
    values.busy = busy_;
    // Skips the view when nothing changed since the last render.
    if (values != view_->shown()) view_->show(values);
  }

  qtk::Future<void> refresh() {
    // act fetches the record itself, so a tick during a running action is skipped.
    if (file_.expired(now()) || busy_) co_return;
    auto self = shared_from_this();
    std::optional<StoredFileAccess> access;
    try {
      auto asking = client_.files().storedFileAccess(file_.id);
      access = co_await asking;
    } catch (...) {
      co_return;  // the next tick tries again
    }
    if (!shown()) co_return;
    take(*access);
    render();
  }

  // Takes over the server's record. The preview address also marks that loading has begun: it is
  // set before the load and stays set if that fails, so later refreshes do not fetch the picture
  // again. An expired file clears it, which hides the picture.
  void take(const StoredFileAccess& access) {
    file_ = access.file;
    if (file_.expired(now())) {
      previewAddress_.clear();
      return;
    }
    if (previewAddress_.empty() && files_ui::previewsInline(file_) && access.download) {
      previewAddress_ = withoutDownloadParameter(*access.download);
      auto loading = loadPicture(previewAddress_);
      (void)loading;
    }
  }

  qtk::Future<void> loadPicture(std::string address) {
    auto self = shared_from_this();
    ui::PixbufRef picture;
    try {
      auto fetching = update::downloadBytes(address, client_.trustedRootPem(), kInlinePictureBytes);
      const std::string bytes = co_await fetching;
      // The worker gets its own copy of the bytes and does not depend on the coroutine's.
      auto decoding = qtk::runOnWorker([bytes] {
        return ui::decodeStill({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                               [](int width, int height) {
                                 // Decodes at most 600 wide: 4000x3000 becomes 600x450, while a
                                 // width of 200 stays. The lower bounds of 1 prevent a division by
                                 // zero and a height of zero, as with 4000x3.
                                 const int target = std::min(width, 600);
                                 return std::pair<int, int>(target, std::max(1, height * target / std::max(1, width)));
                               });
      });
      picture = co_await decoding;
    } catch (...) {
      picture = nullptr;
    }
    if (!shown()) co_return;
    if (picture) {
      // The shown picture is always 300 wide: 600x450 becomes 300x225, and 200x100 grows to
      // 300x150. The scaled pixbuf is a new reference, which Glib::wrap takes over.
      GdkPixbuf* fitted = gdk_pixbuf_scale_simple(picture.get(), 300,
                                                  std::max(1, gdk_pixbuf_get_height(picture.get()) * 300 /
                                                                  std::max(1, gdk_pixbuf_get_width(picture.get()))),
                                                  GDK_INTERP_BILINEAR);
      view_->setPicture(Glib::wrap(fitted));
    } else {
      view_->setPicture(Glib::RefPtr<Gdk::Pixbuf>());
    }
  }

  // Open or download: the file's record first, since a ticket is needed and the file may be gone.
  qtk::Future<void> act(bool download) {
    if (busy_) co_return;
    auto self = shared_from_this();
    busy_ = true;
    error_.clear();
    render();
    std::string failure;
    try {
      auto asking = client_.files().storedFileAccess(file_.id);
      const StoredFileAccess access = co_await asking;
      // Returning with busy_ still set does no harm here, since the widget is gone and no button
      // is left to wait.
      if (!shown()) co_return;
      take(access);
      // An expired file is not an error: the final render shows the card as unavailable.
      if (!file_.expired(now())) {
        // Both addresses are required in either mode. The throw ends in the catch below and
        // becomes the card's error text.
        if (!access.download || !access.view) throw std::runtime_error(stored_file_text::kNoTicket);
        if (download) {
          auto downloading = client_.files().downloadStoredFile(*access.download, file_.name, file_.size);
          const std::string saved = co_await downloading;
          if (!shown()) co_return;
          if (Gtk::Overlay* host = nearestOverlay(*view_)) ui::showQuatrimaToast(*host, saved, "object-select-symbolic");
        } else if (Gtk::Overlay* host = pageHost(*view_)) {
          // The page's callback holds the card weakly and copies the address, because access is
          // local to this coroutine. Once the binding is gone, the page's download does nothing.
          auto showing = files_ui::showStoredFilePreviewPage(
              *host, file_.name, *access.view, [weak = weak_from_this(), address = *access.download] {
                if (auto card = weak.lock()) {
                  auto saving = card->downloadQuietly(address);
                  (void)saving;
                }
              });
          // busy_ stays set until this completes, so the periodic refresh pauses as well.
          co_await showing;
          if (!shown()) co_return;
        }
      }
    } catch (...) {
      failure = failureText(std::current_exception());
    }
    if (!shown()) co_return;
    busy_ = false;
    error_ = failure;
    render();
  }

  // The preview page's download: its result and any failure are not shown.
  qtk::Future<void> downloadQuietly(std::string address) {
    // Leaves busy_ alone, which belongs to the act call that opened the page.
    auto self = shared_from_this();
    try {
      auto downloading = client_.files().downloadStoredFile(address, file_.name, file_.size);
      co_await downloading;
    } catch (...) {
    }
  }

  QuatrimaClient& client_;
  StoredChatFile file_;
  // Dangles once the widget is gone; use it only while shown() is true.
  CardView* view_ = nullptr;
  std::weak_ptr<void> alive_;
  qtk::Timer timer_;
  bool busy_ = false;
  std::string error_;
  std::string previewAddress_;
};

}  // namespace

Gtk::Widget* makeStoredChatFileCard(QuatrimaClient& client, StoredChatFile file) {
  // build needs a binding already owned by a shared pointer, for its weak callbacks and for
  // handing itself to the view.
  auto binding = std::make_shared<CardBinding>(client, std::move(file));
  return binding->build();
}

}  // namespace quatrima
