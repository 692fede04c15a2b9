#include "runner/music_webview.h"

#include <gmodule.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/build_config.h"
#include "runner/web_view_module.h"
#include "toolkit/async/log.h"
#include "toolkit/channel/method_channel.h"
#include "toolkit/embedder/project.h"

namespace {

using namespace web_view_rules::answers;

// The module beside the program or in its `lib/` folder, as the app module is found.
std::filesystem::path webViewsModulePath() {
  if (const char* named = std::getenv(kWebViewsModuleVariable); named != nullptr && *named != '\0') return named;
  return qtk::moduleBesideProgram(kWebViewsModuleFileName);
}

// The web engine, made on the first call that needs a view. The module stays loaded for the
// life of the process once it was: the engine's types stay registered with GObject.
WebViewService* loadWebViews(GtkOverlay* container, const WebViewSettings& settings) {
  const std::filesystem::path path = webViewsModulePath();
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    qtk::logWarning(std::string("Failed to load the web views' module: ") + g_module_error());
    return nullptr;
  }
  gpointer entry = nullptr;
  if (!g_module_symbol(module, kWebViewsModuleEntry, &entry) || entry == nullptr) {
    qtk::logWarning("The web views' module " + path.string() + " has no entry " + kWebViewsModuleEntry);
    g_module_close(module);
    return nullptr;
  }
  g_module_make_resident(module);
  return reinterpret_cast<WebViewServiceFactory>(entry)(container, settings);
}

class WebViewsOnFirstUse {
 public:
  WebViewsOnFirstUse(GtkOverlay* container, WebViewSettings settings)
      : container_(GTK_OVERLAY(g_object_ref(container))), settings_(std::move(settings)) {}

  ~WebViewsOnFirstUse() {
    service_.reset();  // it lets go of the container's signals first
    g_object_unref(container_);
  }

  WebViewsOnFirstUse(const WebViewsOnFirstUse&) = delete;
  WebViewsOnFirstUse& operator=(const WebViewsOnFirstUse&) = delete;

  void handle(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
    if (service_ != nullptr) return service_->handle(call, std::move(result));
    // No view exists before the engine: these are the service's answers with none.
    if (!web_view_rules::viewIdOf(call.arguments)) return result->error(kErrorCode, kBadId);
    if (call.method != "create") return result->error(kErrorCode, kClosed);
    if (!web_view_rules::previewToCreate(call.arguments, settings_.previewOrigins)) {
      return result->error(kErrorCode, kBadSource);
    }
    service_.reset(loadWebViews(container_, settings_));
    if (service_ == nullptr) return result->error(kErrorCode, kNoWebViews);
    service_->handle(call, std::move(result));
  }

 private:
  GtkOverlay* container_;
  WebViewSettings settings_;
  std::unique_ptr<WebViewService> service_;
};

}  // namespace

WebViewSettings webViewSettingsFromEnvironment() {
  WebViewSettings settings;
  const char* configured = std::getenv("QUATRIMA_SERVER_URL");
  for (const char* server : {quatrima::build_config::kServerUrl, configured}) {
    if (server == nullptr) continue;
    gchar* trimmed = g_strstrip(g_strdup(server));
    if (auto origin = web_view_rules::webOriginOfServer(trimmed)) settings.previewOrigins.push_back(*origin);
    g_free(trimmed);
  }
  return settings;
}

void RegisterMusicWebview(qtk::BinaryMessenger& messenger, GtkOverlay* container, WebViewSettings settings) {
  // The handler owns the service: it goes when the messenger drops the handler at shutdown.
  auto service = std::make_shared<WebViewsOnFirstUse>(container, std::move(settings));
  qtk::MethodChannel channel(messenger, kMusicWebviewChannelName);
  channel.setMethodCallHandler([service](const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) {
    service->handle(call, std::move(result));
  });
}
