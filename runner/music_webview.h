// "quatrima/music_webview": native web views laid over the app module's view. This build serves
// the stored-file preview: one page of the server's own origin per view, in a context that keeps
// nothing, with scripts unable to open windows, downloads cancelled and permissions denied. A
// view is an overlay child of the container, hidden until the app places it with "bounds".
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
