// What the runner and its web views' module share. The module (libquatrima_web_views.so) holds
// the web engine; the runner loads it on the first call that needs a view, so a start maps none
// of the engine (29 MB resident at the sign-in screen, and its loading at every start).
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "runner/music_webview.h"
#include "toolkit/codec/method_call.h"
#include "toolkit/channel/method_result.h"

inline constexpr const char* kWebViewsModuleFileName = "libquatrima_web_views.so";
// Names another module (the runner's and the screens' tests, which run outside the program's folder).
inline constexpr const char* kWebViewsModuleVariable = "QUATRIMA_WEB_VIEWS_MODULE";
inline constexpr const char* kWebViewsModuleEntry = "quatrima_web_views_new";

// The web views' service: it answers every call of "quatrima/music_webview" once loaded.
class WebViewService {
 public:
  virtual ~WebViewService() = default;
  virtual void handle(const qtk::MethodCall& call, std::unique_ptr<qtk::MethodResult> result) = 0;
};

// The module's one entry: a new service placing its views over `container`.
using WebViewServiceFactory = WebViewService* (*)(GtkOverlay* container, const WebViewSettings& settings);
