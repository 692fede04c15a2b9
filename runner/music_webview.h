// "quatrima/music_webview": native web views laid over the app module's view. The runner answers
// the channel from the start, but the web engine comes in a module of its own
// (`runner/web_view_module.h`), loaded on the first "create" that opens a view; until then no
// view exists and the runner answers the other calls itself, as the service would. This build
// serves the stored-file preview.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "runner/web_view_rules.h"

namespace qtk {
class BinaryMessenger;
}

inline constexpr const char* kMusicWebviewChannelName = "quatrima/music_webview";

struct WebViewSettings {
  // The origins whose stored-file view pages a preview may show.
  std::vector<web_view_rules::Origin> previewOrigins;
};

// The server the app module talks to: the built-in one, and $QUATRIMA_SERVER_URL when set (the
// same variable the app module reads).
WebViewSettings webViewSettingsFromEnvironment();

// Installs the channel; the service lives until the messenger drops the handler. `container`
// holds the toolkit view as its main child; views are placed over it in its coordinates.
void RegisterMusicWebview(qtk::BinaryMessenger& messenger, GtkOverlay* container, WebViewSettings settings);
