#include "runner/window_channel.h"

#include <memory>

#include "toolkit/channel/method_channel.h"

namespace {

void window_method_cb(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result, void* userData) {
  auto* window = GTK_WINDOW(userData);
  if (call.method == "restoreFrame") {
    gtk_window_set_decorated(window, TRUE);
    if (GtkWidget* titlebar = gtk_window_get_titlebar(window)) gtk_widget_show(titlebar);
    result->success();
    return;
  }
  result->notImplemented();
}

}  // namespace

void RegisterWindowChannel(qtk::BinaryMessenger& messenger, GtkWindow* window) {
  // The messenger keeps the handler alive while it is installed; our channel object can go.
  qtk::MethodChannel channel(messenger, kWindowChannelName);
  channel.setMethodCallHandler(window_method_cb, window);
}
