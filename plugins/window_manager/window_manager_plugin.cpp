#include "plugins/window_manager/window_manager_plugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/channel/method_channel.h"
#include "toolkit/embedder/view.h"

namespace {

constexpr const char* kStateKey = "quatrima-window-manager";

struct WindowState {
  GtkWindow* window = nullptr;
  QtkView* view = nullptr;
  qtk::BinaryMessenger* messenger = nullptr;
  bool preventClose = false;
  // Hidden by the app before the first show: the runner's first frame must not show it.
  bool keepHidden = false;
  bool resizable = true;
  int width = 0;
  int height = 0;
  int minimumWidth = -1;
  int minimumHeight = -1;
  GdkWindowState lastState = GdkWindowState(0);
  GtkCssProvider* background = nullptr;
};

WindowState* stateOf(GtkWindow* window) {
  return static_cast<WindowState*>(g_object_get_data(G_OBJECT(window), kStateKey));
}

void sendEvent(WindowState* state, const char* eventName) {
  qtk::MethodChannel channel(*state->messenger, kWindowManagerChannelName);
  channel.invokeMethod("onEvent", qtk::EncodableMap{{"eventName", eventName}});
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (!state->preventClose) return FALSE;  // the default handler destroys the window
  sendEvent(state, "close");
  return TRUE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  const auto changed = event->changed_mask;
  const auto now = event->new_window_state;
  if (changed & GDK_WINDOW_STATE_ICONIFIED) sendEvent(state, (now & GDK_WINDOW_STATE_ICONIFIED) ? "minimize" : "restore");
  if (changed & GDK_WINDOW_STATE_MAXIMIZED) sendEvent(state, (now & GDK_WINDOW_STATE_MAXIMIZED) ? "maximize" : "unmaximize");
  if (changed & GDK_WINDOW_STATE_FULLSCREEN) {
    sendEvent(state, (now & GDK_WINDOW_STATE_FULLSCREEN) ? "enter-full-screen" : "leave-full-screen");
  }
  state->lastState = now;
  return FALSE;
}

// Calls that arrive after the window is gone find no handler (answered as not implemented).
void onDestroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  qtk::MethodChannel(*state->messenger, kWindowManagerChannelName).setMethodCallHandler(nullptr);
}

void freeState(gpointer data) {
  auto* state = static_cast<WindowState*>(data);
  if (state->background != nullptr) g_object_unref(state->background);
  delete state;
}

// Reads an integer argument of either width; `fallback` when missing or of another kind.
int intArgument(const qtk::MethodCall& call, const char* key, int fallback) {
  if (const auto* entry = call.argument(key); entry != nullptr && entry->isInteger()) {
    return static_cast<int>(entry->asInteger());
  }
  return fallback;
}

const bool* boolArgument(const qtk::MethodCall& call, const char* key) { return call.argumentAs<bool>(key); }

void applyGeometry(WindowState* state) {
  GdkGeometry hints{};
  int mask = 0;
  if (!state->resizable && state->width > 0 && state->height > 0) {
    // A fixed size: the window neither grows nor shrinks from what the app set.
    hints.min_width = hints.max_width = state->width;
    hints.min_height = hints.max_height = state->height;
    mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else if (state->minimumWidth > 0 && state->minimumHeight > 0) {
    hints.min_width = state->minimumWidth;
    hints.min_height = state->minimumHeight;
    mask = GDK_HINT_MIN_SIZE;
  }
  gtk_window_set_geometry_hints(state->window, nullptr, &hints, GdkWindowHints(mask));
}

void setSize(WindowState* state, int width, int height) {
  if (width <= 0 || height <= 0) return;
  state->width = width;
  state->height = height;
  applyGeometry(state);
  gtk_window_set_default_size(state->window, width, height);
  gtk_window_resize(state->window, width, height);
}

void setBackground(WindowState* state, int64_t argb) {
  if (state->background == nullptr) {
    state->background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(state->window)),
                                   GTK_STYLE_PROVIDER(state->background), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  const auto value = static_cast<uint32_t>(argb);
  const std::string css = "window { background-color: rgba(" + std::to_string((value >> 16) & 0xFF) + "," +
                          std::to_string((value >> 8) & 0xFF) + "," + std::to_string(value & 0xFF) + "," +
                          std::to_string(((value >> 24) & 0xFF) / 255.0).substr(0, 5) + "); }";
  gtk_css_provider_load_from_data(state->background, css.c_str(), -1, nullptr);
}

void center(WindowState* state) {
  GtkWidget* widget = GTK_WIDGET(state->window);
  if (!gtk_widget_get_realized(widget) || !gtk_widget_get_visible(widget)) {
    gtk_window_set_position(state->window, GTK_WIN_POS_CENTER);
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // The size the app asked for last; the window may not have reached it yet.
  int width = state->width;
  int height = state->height;
  if (width <= 0 || height <= 0) gtk_window_get_size(state->window, &width, &height);
  gtk_window_move(state->window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void setTitleBarStyle(WindowState* state, const std::string& style) {
  const bool normal = style != "hidden";
  gtk_window_set_decorated(state->window, normal);
  if (GtkWidget* titlebar = gtk_window_get_titlebar(state->window)) gtk_widget_set_visible(titlebar, normal);
}

// Before the first frame the runner shows the window itself, so it never shows empty; until
// then showing only lifts an earlier request to stay hidden.
bool beforeFirstFrame(WindowState* state) { return !qtk_view_has_first_frame(state->view); }

void show(WindowState* state) {
  state->keepHidden = false;
  if (beforeFirstFrame(state)) return;
  gtk_widget_show(GTK_WIDGET(state->window));
}

void method_cb(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result, void* userData) {
  auto* state = static_cast<WindowState*>(userData);
  GtkWindow* window = state->window;
  const std::string& method = call.method;
  if (method == "ensureInitialized") {
    result->success();
  } else if (method == "setPreventClose") {
    if (const bool* value = boolArgument(call, "isPreventClose")) state->preventClose = *value;
    result->success();
  } else if (method == "waitUntilReadyToShow") {
    // The window exists from activation on, so the options apply at once; the window itself is
    // shown by the runner at the first frame (or kept hidden when the app asks so first).
    if (const auto* title = call.argumentAs<std::string>("title")) gtk_window_set_title(window, title->c_str());
    if (const auto* style = call.argumentAs<std::string>("titleBarStyle")) setTitleBarStyle(state, *style);
    if (const auto* color = call.argument("backgroundColor"); color && color->isInteger()) {
      setBackground(state, color->asInteger());
    }
    state->minimumWidth = intArgument(call, "minimumWidth", state->minimumWidth);
    state->minimumHeight = intArgument(call, "minimumHeight", state->minimumHeight);
    setSize(state, intArgument(call, "width", 0), intArgument(call, "height", 0));
    applyGeometry(state);
    if (const bool* centred = boolArgument(call, "center"); centred && *centred) center(state);
    result->success();
  } else if (method == "setResizable") {
    if (const bool* value = boolArgument(call, "isResizable")) {
      state->resizable = *value;
      gtk_window_set_resizable(window, *value);
      applyGeometry(state);
    }
    result->success();
  } else if (method == "center") {
    center(state);
    result->success();
  } else if (method == "show") {
    show(state);
    result->success();
  } else if (method == "hide") {
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) state->keepHidden = true;
    gtk_widget_hide(GTK_WIDGET(window));
    result->success();
  } else if (method == "focus") {
    show(state);
    if (!beforeFirstFrame(state)) gtk_window_present(window);
    result->success();
  } else if (method == "isVisible") {
    result->success(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window))));
  } else if (method == "isMinimized") {
    result->success((state->lastState & GDK_WINDOW_STATE_ICONIFIED) != 0);
  } else if (method == "restore") {
    gtk_window_deiconify(window);
    result->success();
  } else if (method == "setAlwaysOnTop") {
    if (const bool* value = boolArgument(call, "isAlwaysOnTop")) gtk_window_set_keep_above(window, *value);
    result->success();
  } else if (method == "setHasShadow") {
    // GTK draws the shadow of client-side decorations itself; nothing to switch here.
    result->success();
  } else if (method == "setBackgroundColor") {
    if (const auto* color = call.argument("color"); color && color->isInteger()) setBackground(state, color->asInteger());
    result->success();
  } else if (method == "setTitleBarStyle") {
    if (const auto* style = call.argumentAs<std::string>("style")) setTitleBarStyle(state, *style);
    result->success();
  } else if (method == "setSkipTaskbar") {
    if (const bool* value = boolArgument(call, "isSkipTaskbar")) gtk_window_set_skip_taskbar_hint(window, *value);
    result->success();
  } else if (method == "setMinimumSize") {
    state->minimumWidth = intArgument(call, "width", state->minimumWidth);
    state->minimumHeight = intArgument(call, "height", state->minimumHeight);
    applyGeometry(state);
    result->success();
  } else if (method == "setSize") {
    setSize(state, intArgument(call, "width", 0), intArgument(call, "height", 0));
    result->success();
  } else if (method == "close") {
    result->success();
    gtk_window_close(window);
  } else {
    result->notImplemented();
  }
}

}  // namespace

void WindowManagerPluginRegisterWithRegistrar(qtk::PluginRegistrar& registrar) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(registrar.view());
  if (!GTK_IS_WINDOW(toplevel)) return;
  auto* state = new WindowState();
  state->window = GTK_WINDOW(toplevel);
  state->view = QTK_VIEW(registrar.view());
  state->messenger = &registrar.messenger();
  g_object_set_data_full(G_OBJECT(toplevel), kStateKey, state, freeState);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(onDelete), state);
  g_signal_connect(toplevel, "window-state-event", G_CALLBACK(onWindowState), state);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(onDestroy), state);
  qtk::MethodChannel channel(registrar.messenger(), kWindowManagerChannelName);
  channel.setMethodCallHandler(method_cb, state);
}

bool WindowManagerKeepsWindowHidden(GtkWindow* window) {
  const WindowState* state = stateOf(window);
  return state != nullptr && state->keepHidden;
}
