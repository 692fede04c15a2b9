/*
 * Shows a live camera picture in a dialog and resolves to the chosen camera, or to nothing on
 * cancel. The view builds the widgets, binds them to a shared CameraPreview and starts it; that
 * object opens the default camera, lists the devices and reopens when another is picked. Its
 * fields hold the state and show() copies them to the widgets, so a step changes the fields first.
 * The view can go, or the dialog start closing, while a camera opens, so steps check a generation
 * count and two flags after their waits. finish() releases the stream before it pops the route.
 */
#include "app/screens/media_share/views/camera_preview_dialog.h"

#include <gtkmm.h>

#include "app/components/glass_card.h"
#include "app/components/quatrima_dialog.h"
#include "app/components/video_view.h"
#include "app/components/view_lifetime.h"

namespace quatrima {
namespace {

// Rethrowing is the way to reach the text behind an exception_ptr; anything not derived from
// std::exception gets a fixed text.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "bilinmeyen hata";
  }
}

// Accepts null, so callers may pass a stream that never opened or was already released.
void stopStream(const std::shared_ptr<media::MediaStream>& stream) {
  if (stream) stream->stop();
}

// The dialog's state and steps; kept alive by the view and by the steps that still run.
class CameraPreview : public std::enable_shared_from_this<CameraPreview> {
 public:
  // The renderer comes from port_, not from the moved-from parameter, so port_ must stay declared
  // before renderer_.
  CameraPreview(CameraPreviewPort port, std::shared_ptr<ui::DialogRoute<CameraPreviewSelection>> route)
      : port_(std::move(port)), route_(std::move(route)), renderer_(port_.createRenderer()) {}

  // Wires the view's widgets (owned by the view, which outlives every use here: the steps check
  // `viewGone_` after each wait).
  void bind(ui::VideoView& video, Gtk::Spinner& spinner, Gtk::Label& error, Gtk::ComboBoxText& devices,
            Gtk::Box& devicesRow, Gtk::Button& confirm) {
    video_ = &video;
    spinner_ = &spinner;
    error_ = &error;
    devices_ = &devices;
    devicesRow_ = &devicesRow;
    confirm_ = &confirm;
    video.setRenderer(renderer_);
    // The signal also fires when code fills or sets the drop-down; updating_ keeps those changes
    // from opening a camera.
    devices.signal_changed().connect([this] {
      if (updating_) return;
      const Glib::ustring id = devices_->get_active_id();
      const std::optional<std::string> chosen = id.empty() ? std::nullopt : std::optional<std::string>(id.raw());
      if (chosen == selected_) return;
      remember(openPreview(chosen));
    });
  }

  // Opens the default camera, then lists the devices. openPreview handles its own camera failures,
  // so a default camera that will not open still leads to the list, where another can be picked.
  qtk::Future<void> start() {
    const std::shared_ptr<CameraPreview> self = shared_from_this();
    std::exception_ptr failure;
    try {
      const qtk::Future<void> opening = remember(openPreview(std::nullopt));
      co_await opening;
      const qtk::Future<std::vector<media::VideoInputDevice>> listing = port_.listCameras();
      std::vector<media::VideoInputDevice> devices = co_await listing;
      if (closed()) co_return;
      devices_list_ = std::move(devices);
      if (preview_ && !preview_->tracksOf(media::MediaKind::Video).empty()) {
        // The camera was opened without a device id, so the id is read from the running track and
        // matched with the list. It is set before fillDevices(), whose show() then marks that row
        // without reopening the camera.
        selected_ = listedDevice(devices_list_, preview_->tracksOf(media::MediaKind::Video).front()->deviceId());
      }
      fillDevices();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && !closed()) {
      errorText_ = friendlyCameraError(messageOf(failure));
      loading_ = false;
      show();
    }
  }

  // "Kamerayı aç" (with a selection) or any way of cancelling (without); once only.
  qtk::Future<void> finish(bool confirmed) {
    if (closing_) co_return;
    const std::shared_ptr<CameraPreview> self = shared_from_this();
    // Set before the wait: a second press returns at the top, and an opening still in flight finds
    // closed() true and stops its own stream.
    closing_ = true;
    ++generation_;
    loading_ = true;
    show();
    const std::optional<std::string> chosen = selected_;
    // A stream can still arrive after the press, so the last opening is awaited before the route
    // pops. Its error no longer matters and is swallowed.
    const qtk::Future<void> running = opening_;
    try {
      co_await running;
    } catch (...) {
    }
    // Released before the pop, because the caller may open the same camera as soon as the dialog's
    // future completes.
    releasePreview();
    if (confirmed) {
      route_->pop(CameraPreviewSelection{chosen});
    } else {
      route_->pop();
    }
  }

  // The view went away (the dialog closed or its window did).
  void viewGone() {
    // Runs from the view's destructor. Afterwards show() and fillDevices() return early, since
    // their widget pointers are about to dangle, and the raised generation makes a pending opening
    // drop its stream.
    viewGone_ = true;
    closing_ = true;
    ++generation_;
    releasePreview();
    renderer_->dispose();
  }

 private:
  // Closing starts earlier than the view's end: between the two the widgets still exist, so show()
  // tests viewGone_ alone and finish() can display the spinner.
  bool closed() const { return viewGone_ || closing_; }

  // Keeps the latest opening where finish() can wait for it.
  qtk::Future<void> remember(qtk::Future<void> opening) {
    opening_ = opening;
    return opening;
  }

  // Detaches the renderer before the stream stops. The exchange empties preview_ first, so a
  // repeated call finds null and does nothing to the stream.
  void releasePreview() {
    renderer_->setSource(nullptr);
    stopStream(std::exchange(preview_, nullptr));
  }

  // Replaces the preview by the given camera, nullopt meaning the default. The call takes a new
  // generation and goes on after the wait only while it is current: the first opening gets 1,
  // finish() raises the count to 2, and a stream arriving then is stopped, not shown.
  qtk::Future<void> openPreview(std::optional<std::string> deviceId) {
    const std::shared_ptr<CameraPreview> self = shared_from_this();
    const std::uint64_t generation = ++generation_;
    if (!closed()) {
      loading_ = true;
      errorText_.clear();
      show();
    }
    // The old camera is let go before the next one opens, as a device may refuse to be opened
    // twice.
    releasePreview();
    if (closed() || generation != generation_) co_return;
    // Declared outside the try, so a stream that opened but has no video can still be stopped
    // after the catch.
    std::shared_ptr<media::MediaStream> stream;
    std::exception_ptr failure;
    try {
      const qtk::Future<std::shared_ptr<media::MediaStream>> opening = port_.openCamera(deviceId.value_or(""));
      stream = co_await opening;
      if (generation != generation_ || closed()) {
        stopStream(stream);
        co_return;
      }
      if (!stream->has(media::MediaKind::Video)) throw std::runtime_error("Seçilen kameradan görüntü alınamadı.");
      preview_ = stream;
      // Changed only on success; after a failed pick it still holds the earlier choice, and show()
      // sets the drop-down back to it.
      selected_ = deviceId;
      renderer_->setSource(stream);
      loading_ = false;
      show();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return;
    stopStream(stream);
    if (generation != generation_ || closed()) co_return;
    errorText_ = friendlyCameraError(messageOf(failure));
    loading_ = false;
    show();
  }

  // Clearing and appending can emit change signals, hence updating_. show() raises the flag again
  // for itself when it selects the row.
  void fillDevices() {
    if (viewGone_) return;
    updating_ = true;
    devices_->remove_all();
    for (std::size_t i = 0; i < devices_list_.size(); ++i) devices_->append(devices_list_[i].deviceId, cameraLabel(devices_list_[i], i));
    devicesRow_->set_visible(!devices_list_.empty());
    updating_ = false;
    show();
  }

  void show() {
    if (viewGone_) return;
    updating_ = true;
    if (loading_) {
      spinner_->show();
      spinner_->start();
    } else {
      spinner_->stop();
      spinner_->hide();
    }
    error_->set_text(errorText_);
    error_->set_visible(!errorText_.empty());
    devices_->set_sensitive(!loading_);
    if (selected_) {
      devices_->set_active_id(*selected_);
    } else {
      devices_->unset_active();
    }
    // Needs a finished opening, a held stream and no error text, so a camera that failed to open
    // cannot be confirmed.
    confirm_->set_sensitive(!loading_ && preview_ && errorText_.empty());
    updating_ = false;
  }

  CameraPreviewPort port_;
  std::shared_ptr<ui::DialogRoute<CameraPreviewSelection>> route_;
  std::shared_ptr<media::VideoRenderer> renderer_;
  std::vector<media::VideoInputDevice> devices_list_;
  std::shared_ptr<media::MediaStream> preview_;
  std::optional<std::string> selected_;
  std::string errorText_;
  bool loading_ = true;
  // Raised by openings and by closing; a step that remembers a lower value is outdated.
  std::uint64_t generation_ = 0;
  bool closing_ = false;
  bool viewGone_ = false;
  bool updating_ = false;
  // Starts completed, so a finish() before any opening does not wait.
  qtk::Future<void> opening_ = qtk::Future<void>::ready();
  ui::VideoView* video_ = nullptr;
  Gtk::Spinner* spinner_ = nullptr;
  Gtk::Label* error_ = nullptr;
  Gtk::ComboBoxText* devices_ = nullptr;
  Gtk::Box* devicesRow_ = nullptr;
  Gtk::Button* confirm_ = nullptr;
};

class CameraPreviewView : public Gtk::Box, public ui::ViewLifetime {
 public:
  CameraPreviewView(CameraPreviewPort port, std::shared_ptr<ui::DialogRoute<CameraPreviewSelection>> route)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), preview_(std::make_shared<CameraPreview>(std::move(port), std::move(route))) {
    set_name("camera-preview-dialog");
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("camera-web-symbolic", Gtk::ICON_SIZE_DND);
    auto* title = Gtk::make_managed<Gtk::Label>("Kamera önizlemesi");
    title->set_xalign(0);
    title->get_style_context()->add_class("q-dialog-title");
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->set_image_from_icon_name("window-close-symbolic");
    close->set_tooltip_text("Kapat");
    close->set_name("camera-preview-close");
    close->signal_clicked().connect([this] { (void)preview_->finish(false); });
    header->pack_start(*icon, false, false);
    header->pack_start(*title, true, true);
    header->pack_start(*close, false, false);
    pack_start(*header, false, false);

    video_.setMirrored(true);
    video_.setFit(ui::VideoFit::Cover);
    panel_.add(video_);
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(32, 32);
    // The card's show_all() would reveal the spinner; with this flag show() alone decides. The
    // error label and the device row are excluded likewise.
    spinner_.set_no_show_all(true);
    panel_.add_overlay(spinner_);
    error_.get_style_context()->add_class("q-error-text");
    error_.set_line_wrap(true);
    error_.set_justify(Gtk::JUSTIFY_CENTER);
    error_.set_halign(Gtk::ALIGN_CENTER);
    error_.set_valign(Gtk::ALIGN_CENTER);
    error_.set_no_show_all(true);
    panel_.add_overlay(error_);
    auto* notice = Gtk::make_managed<Gtk::Label>("Henüz karşı tarafa gönderilmiyor");
    notice->set_halign(Gtk::ALIGN_START);
    notice->set_valign(Gtk::ALIGN_END);
    notice->set_margin_start(12);
    notice->set_margin_bottom(10);
    notice->get_style_context()->add_class("q-video-notice");
    panel_.add_overlay(*notice);
    frame_.set_shadow_type(Gtk::SHADOW_NONE);
    frame_.add(panel_);
    // 686 / 386 is about 1.777, the 16:9 ratio the frame enforces, so the minimum size wastes
    // almost no space.
    frame_.set_size_request(686, 386);
    pack_start(frame_, true, true);

    devicesRow_.set_no_show_all(true);
    auto* deviceIcon = Gtk::make_managed<Gtk::Image>();
    deviceIcon->set_from_icon_name("camera-web-symbolic", Gtk::ICON_SIZE_BUTTON);
    auto* deviceLabel = Gtk::make_managed<Gtk::Label>("Kamera cihazı");
    devices_.set_name("camera-preview-devices");
    devicesRow_.pack_start(*deviceIcon, false, false);
    devicesRow_.pack_start(*deviceLabel, false, false);
    devicesRow_.pack_start(devices_, true, true);
    // show_all() does not enter a box excluded from it, so its children are shown here and the row
    // appears once fillDevices() has devices.
    deviceIcon->show();
    deviceLabel->show();
    devices_.show();
    pack_start(devicesRow_, false, false);

    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    actions->set_halign(Gtk::ALIGN_END);
    auto* cancel = Gtk::make_managed<Gtk::Button>("İptal");
    cancel->set_name("camera-preview-cancel");
    cancel->get_style_context()->add_class("q-outlined");
    cancel->signal_clicked().connect([this] { (void)preview_->finish(false); });
    confirm_.set_name("camera-preview-confirm");
    confirm_.set_label("Kamerayı aç");
    confirm_.set_image_from_icon_name("camera-web-symbolic");
    confirm_.set_always_show_image(true);
    confirm_.get_style_context()->add_class("q-filled");
    confirm_.signal_clicked().connect([this] { (void)preview_->finish(true); });
    actions->pack_start(*cancel, false, false);
    actions->pack_start(confirm_, false, false);
    pack_start(*actions, false, false);

    // Must come before start(), which reaches show() and the widget pointers set here.
    preview_->bind(video_, spinner_, error_, devices_, devicesRow_, confirm_);
    (void)preview_->start();
  }

  // Members are destroyed after this body, so the bound widgets still exist during viewGone().
  ~CameraPreviewView() override { preview_->viewGone(); }

 private:
  std::shared_ptr<CameraPreview> preview_;
  Gtk::AspectFrame frame_{"", Gtk::ALIGN_CENTER, Gtk::ALIGN_CENTER, 16.0f / 9.0f, false};
  Gtk::Overlay panel_;
  ui::VideoView video_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Box devicesRow_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::ComboBoxText devices_;
  Gtk::Button confirm_;
};

}  // namespace

qtk::Future<std::optional<CameraPreviewSelection>> showCameraPreviewDialog(Gtk::Overlay& host, CameraPreviewPort port) {
  ui::DialogOptions options;
  // The preview must be released first, so only the dialog's own buttons close it.
  options.barrierDismissible = false;
  // The builder moves `port` out through a reference to the parameter, so it may run once, and
  // before this function returns.
  return ui::showQuatrimaDialog<CameraPreviewSelection>(
      host,
      [&port](std::shared_ptr<ui::DialogRoute<CameraPreviewSelection>> route) -> Gtk::Widget* {
        auto* view = Gtk::make_managed<CameraPreviewView>(std::move(port), std::move(route));
        auto* card = Gtk::make_managed<ui::GlassCard>(*view, ui::EdgeInsets::all(18), 28);
        card->set_size_request(760, -1);
        card->set_margin_start(18);
        card->set_margin_end(18);
        card->set_margin_top(18);
        card->set_margin_bottom(18);
        card->show_all();
        return card;
      },
      options);
}

}  // namespace quatrima
