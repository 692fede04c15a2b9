#include "runner/my_application.h"

#include <string>
#include <vector>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "plugins/hot_keys/hot_keys_plugin.h"
#include "plugins/tray/tray_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"
#include "runner/music_webview.h"
#include "runner/window_channel.h"
#include "toolkit/embedder/project.h"
#include "toolkit/embedder/view.h"

struct _MyApplication {
  GtkApplication parent_instance;
  // The command-line arguments without the program name, handed to the app module.
  char** kept_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

// Shows the window only once the app module has drawn its first frame, so it never shows empty;
// a start to the tray has asked the window controller to keep it hidden, and it stays so.
void first_frame_cb(MyApplication*, QtkView* view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel) && WindowManagerKeepsWindowHidden(GTK_WINDOW(toplevel))) return;
  gtk_widget_show(toplevel);
}

void registerPlugin(QtkView* view, const char* name, void (*registerWith)(qtk::PluginRegistrar&)) {
  qtk::PluginRegistrar registrar = qtk::registrarForPlugin(view, name);
  registerWith(registrar);
}

// GNOME Shell and non-X11 displays get a header bar; other X11 window managers a plain title.
bool useHeaderBar(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window);
  if (GDK_IS_X11_SCREEN(screen)) {
    const gchar* wmName = gdk_x11_screen_get_window_manager_name(screen);
    return g_strcmp0(wmName, "GNOME Shell") == 0;
  }
#else
  (void)window;
#endif
  return true;
}

std::vector<std::string> keptArguments(char** arguments) {
  std::vector<std::string> result;
  for (char** it = arguments; it != nullptr && *it != nullptr; ++it) result.emplace_back(*it);
  return result;
}

}  // namespace

static void my_application_activate(GApplication* application) {
  auto* self = MY_APPLICATION(application);
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

  if (useHeaderBar(window)) {
    GtkHeaderBar* headerBar = GTK_HEADER_BAR(gtk_header_bar_new());
    gtk_widget_show(GTK_WIDGET(headerBar));
    gtk_header_bar_set_title(headerBar, kQuatrimaWindowTitle);
    gtk_header_bar_set_show_close_button(headerBar, TRUE);
    gtk_header_bar_set_decoration_layout(headerBar, ":minimize,maximize,close");
    gtk_window_set_titlebar(window, GTK_WIDGET(headerBar));
  } else {
    gtk_window_set_title(window, kQuatrimaWindowTitle);
  }
  gtk_window_set_default_size(window, 1280, 720);

  qtk::Project project;
  project.setEntrypointArguments(keptArguments(self->kept_arguments));
  QtkView* view = qtk_view_new(&project);
  GdkRGBA black{0, 0, 0, 1};
  qtk_view_set_background_color(view, &black);
  gtk_widget_show(GTK_WIDGET(view));

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  gtk_widget_show(overlay);
  gtk_container_add(GTK_CONTAINER(window), overlay);

  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  gtk_widget_realize(GTK_WIDGET(view));

  // Native plugin libraries, then the runner's channels, in their fixed order; each joins here
  // as it is built. Plugins: audio player, file dialogs, secure store, WebRTC, hot keys, screen
  // geometry, tray icon, URL launcher, window controller.
  registerPlugin(view, "hot_keys", HotKeysPluginRegisterWithRegistrar);
  registerPlugin(view, "tray_manager", TrayPluginRegisterWithRegistrar);
  registerPlugin(view, "window_manager", WindowManagerPluginRegisterWithRegistrar);
  // Channels: music web views, overlay, file drop, CS2, game tools, window, remote control,
  // movement.
  qtk::BinaryMessenger& messenger = *qtk_view_get_messenger(view);
  RegisterMusicWebview(messenger, GTK_OVERLAY(overlay), webViewSettingsFromEnvironment());
  RegisterWindowChannel(messenger, window);

  gtk_widget_grab_focus(GTK_WIDGET(view));
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
  auto* self = MY_APPLICATION(application);
  // The program name stays behind; the rest reaches the app module unchanged and in order.
  self->kept_arguments = g_strdupv(*arguments + 1);

  g_autoptr(GError) error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    *exit_status = 1;
    return TRUE;
  }
  g_application_activate(application);
  *exit_status = 0;
  return TRUE;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  auto* self = MY_APPLICATION(object);
  g_clear_pointer(&self->kept_arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new() {
  g_set_prgname(kQuatrimaApplicationId);
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kQuatrimaApplicationId,
                                     "flags", G_APPLICATION_NON_UNIQUE, nullptr));
}
