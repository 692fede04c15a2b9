// Modal dialogs of the app: a dimming barrier over the window's overlay and the dialog's
// content in its middle, fading in over 240 ms (ease-out cubic) and out over 160 ms (ease-in
// cubic). The returned future completes with the value the dialog was closed with, or with
// nothing when the barrier or Escape closed it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/overlay.h>

#include "app/ui_logic/color_text.h"
#include "toolkit/async/future.h"

namespace quatrima::ui {

struct DialogOptions {
  // The toolkit's standard dimming when not given.
  std::optional<Argb> barrierColor;
  bool barrierDismissible = true;
};

inline constexpr Argb kStandardBarrierColor = 0x8A000000;

// One open dialog on a host overlay. It owns itself from open() until its exit animation ends.
class DialogLayer {
 public:
  static DialogLayer& open(Gtk::Overlay& host, const std::function<Gtk::Widget*(DialogLayer&)>& builder,
                           DialogOptions options, std::function<void()> onPopped);
  // Closes the dialog (once; later calls do nothing).
  void pop();
  bool popped() const { return popped_; }

 private:
  struct Parts;
  DialogLayer(DialogOptions options, std::function<void()> onPopped);
  ~DialogLayer();

  DialogOptions options_;
  std::function<void()> onPopped_;
  std::unique_ptr<Parts> parts_;
  bool popped_ = false;
};

// What a dialog's content uses to close itself with a value.
template <class T>
class DialogRoute {
 public:
  DialogRoute(DialogLayer& layer, std::shared_ptr<std::optional<T>> result) : layer_(layer), result_(std::move(result)) {}
  void pop(T value) {
    if (!layer_.popped()) *result_ = std::move(value);
    layer_.pop();
  }
  void pop() { layer_.pop(); }

 private:
  DialogLayer& layer_;
  std::shared_ptr<std::optional<T>> result_;
};

// `builder` makes the content (a managed widget) and may keep the route to close it.
template <class T>
qtk::Future<std::optional<T>> showQuatrimaDialog(Gtk::Overlay& host,
                                                 std::function<Gtk::Widget*(std::shared_ptr<DialogRoute<T>>)> builder,
                                                 DialogOptions options = {}) {
  qtk::Completer<std::optional<T>> done;
  auto result = std::make_shared<std::optional<T>>();
  auto future = done.future();
  DialogLayer::open(
      host,
      [&builder, result](DialogLayer& layer) { return builder(std::make_shared<DialogRoute<T>>(layer, result)); },
      options, [done, result]() mutable { done.complete(*result); });
  return future;
}

}  // namespace quatrima::ui
