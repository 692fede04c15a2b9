// A stand-in app module for the runner's tests. It records what the runner hands it and how the
// window channel answers, then closes the window so the program ends. The report is written to
// the file named by QTK_PROBE_REPORT. With QTK_PROBE_WEB_VIEWS=1 it also asks the web views'
// channel for views, noting whether the web engine was mapped into the process before and after.
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/channel/method_channel.h"
#include "toolkit/embedder/app_entry.h"

namespace {

struct Probe {
  nlohmann::json report;
  GtkWidget* host = nullptr;
  std::unique_ptr<qtk::MethodChannel> window;
  std::unique_ptr<qtk::MethodChannel> webViews;
  int pendingReplies = 2;
  int polls = 0;
};

std::string describe(const qtk::MethodResponse& response) {
  if (response.isSuccess()) return "success";
  if (response.isNotImplemented()) return "notImplemented";
  return "error:" + response.errorCode;
}

bool webEngineMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libwebkit2gtk") != std::string::npos) return true;
  }
  return false;
}

struct WebViewStep {
  std::string name;
  std::string method;
  qtk::EncodableValue arguments;
};

// Calls the steps one after another, each after the answer before, and notes every answer
// (with its message) and whether the engine is mapped by then.
void runWebViewSteps(Probe* probe, std::shared_ptr<std::vector<WebViewStep>> steps, std::size_t next) {
  if (next == steps->size()) {
    probe->pendingReplies--;
    return;
  }
  const WebViewStep& step = (*steps)[next];
  probe->webViews->invokeMethod(step.method, step.arguments, [probe, steps, next](const qtk::MethodResponse& response) {
    nlohmann::json& answer = probe->report["webViews"][(*steps)[next].name];
    answer["answer"] = describe(response);
    if (response.isError()) answer["message"] = response.errorMessage;
    answer["engineMapped"] = webEngineMapped();
    runWebViewSteps(probe, steps, next + 1);
  });
}

void startWebViewSteps(Probe* probe, qtk::BinaryMessenger& messenger) {
  probe->webViews = std::make_unique<qtk::MethodChannel>(messenger, "quatrima/music_webview");
  probe->report["webViews"]["engineMappedAtStart"] = webEngineMapped();
  const char* server = std::getenv("QTK_PROBE_PREVIEW_ORIGIN");
  const std::string page = std::string(server != nullptr ? server : "") +
                           "/chat-files/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/view?ticket=abcdefgh";
  auto create = [](std::int64_t id, std::string url, bool preview) {
    return qtk::EncodableValue(qtk::EncodableMap{{"id", id}, {"url", std::move(url)}, {"filePreview", preview}});
  };
  auto only = [](std::int64_t id) { return qtk::EncodableValue(qtk::EncodableMap{{"id", id}}); };
  auto steps = std::make_shared<std::vector<WebViewStep>>(std::vector<WebViewStep>{
      {"withoutId", "create", qtk::EncodableValue(qtk::EncodableMap{{"url", page}, {"filePreview", true}})},
      {"boundsOfNoView", "bounds", only(7)},
      {"unknownOfNoView", "rename", only(7)},
      {"musicPage", "create", create(1, "https://music.example/", false)},
      {"otherPage", "create", create(1, "https://elsewhere.example/chat-files/x/view?ticket=abcdefgh", true)},
      {"preview", "create", create(1, page, true)},
      {"sameIdAgain", "create", create(1, page, true)},
      {"status", "status", only(1)},
      {"unknown", "rename", only(1)},
      {"dispose", "dispose", only(1)},
      {"statusAfterDispose", "status", only(1)},
  });
  probe->pendingReplies++;
  runWebViewSteps(probe, steps, 0);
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
  if (const char* webViews = std::getenv("QTK_PROBE_WEB_VIEWS"); webViews != nullptr && std::string(webViews) == "1") {
    startWebViewSteps(probe, *context.messenger);
  }
  g_timeout_add(200, addContent, probe);
}
