// A stand-in app module for the runner's tests. It records what the runner hands it and how the
// window channel answers, then closes the window so the program ends. The report is written to
// the file named by QTK_PROBE_REPORT.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "toolkit/channel/method_channel.h"
#include "toolkit/embedder/app_entry.h"

namespace {

struct Probe {
  nlohmann::json report;
  GtkWidget* host = nullptr;
  std::unique_ptr<qtk::MethodChannel> window;
  int pendingReplies = 2;
  int polls = 0;
};

std::string describe(const qtk::MethodResponse& response) {
  if (response.isSuccess()) return "success";
  if (response.isNotImplemented()) return "notImplemented";
  return "error:" + response.errorCode;
}

void finish(Probe* probe) {
  if (const char* path = std::getenv("QTK_PROBE_REPORT")) {
    std::ofstream(path) << probe->report.dump(2);
  }
  gtk_widget_destroy(gtk_widget_get_toplevel(probe->host));
}

// Waits until the runner has shown the window (it should do so at the first frame).
gboolean pollVisible(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(probe->host);
  const bool visible = gtk_widget_get_visible(toplevel);
  if (!visible && ++probe->polls < 500) return G_SOURCE_CONTINUE;
  probe->report["visibleAfterFirstFrame"] = visible;
  probe->report["title"] = gtk_window_get_title(GTK_WINDOW(toplevel)) ? gtk_window_get_title(GTK_WINDOW(toplevel)) : "";
  GtkWidget* titlebar = gtk_window_get_titlebar(GTK_WINDOW(toplevel));
  probe->report["hasHeaderBar"] = titlebar != nullptr && GTK_IS_HEADER_BAR(titlebar);
  if (titlebar != nullptr && GTK_IS_HEADER_BAR(titlebar)) {
    GtkHeaderBar* bar = GTK_HEADER_BAR(titlebar);
    probe->report["headerBar"] = {
        {"title", gtk_header_bar_get_title(bar) ? gtk_header_bar_get_title(bar) : ""},
        {"showCloseButton", static_cast<bool>(gtk_header_bar_get_show_close_button(bar))},
        {"decorationLayout", gtk_header_bar_get_decoration_layout(bar) ? gtk_header_bar_get_decoration_layout(bar) : ""},
        {"visible", static_cast<bool>(gtk_widget_get_visible(titlebar))}};
  }
  probe->report["decorated"] = static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(toplevel)));
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(GTK_WINDOW(toplevel), &width, &height);
  probe->report["defaultSize"] = {width, height};
  if (probe->pendingReplies > 0 && probe->polls < 500) return G_SOURCE_CONTINUE;
  finish(probe);
  return G_SOURCE_REMOVE;
}

// Adds content only a little later, so the test can tell that the window waits for it.
gboolean addContent(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->report["visibleBeforeContent"] = static_cast<bool>(gtk_widget_get_visible(gtk_widget_get_toplevel(probe->host)));
  GtkWidget* label = gtk_label_new("probe");
  gtk_widget_show(label);
  gtk_container_add(GTK_CONTAINER(probe->host), label);
  g_timeout_add(10, pollVisible, probe);
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void qtk_app_main(const qtk::AppEntryContext& context) {
  auto* probe = new Probe();  // lives until the process ends
  probe->host = context.host;
  probe->report["arguments"] = context.arguments;
  probe->window = std::make_unique<qtk::MethodChannel>(*context.messenger, "quatrima/window");
  for (const char* method : {"restoreFrame", "maximize"}) {
    probe->window->invokeMethod(method, qtk::EncodableValue(), [probe, name = std::string(method)](const qtk::MethodResponse& response) {
      probe->report["replies"][name] = describe(response);
      probe->pendingReplies--;
    });
  }
  g_timeout_add(200, addContent, probe);
}
