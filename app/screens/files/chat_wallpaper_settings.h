// The binding of the chat wallpaper's settings row: "Görsel seç" opens the desktop's picture
// dialog and makes the pick the device's wallpaper, "Varsayılana dön" returns to the default.
// Every failure shows the one text of the row; the buttons wait while one runs.
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima {

class ChatWallpaper;

// The picture dialog; nothing when the user picked nothing.
using PictureDialog = std::function<qtk::Future<std::optional<std::string>>(Gtk::Window* parent)>;

// A managed widget; its binding lives as long as it. Empty `dialog`: the desktop's own.
Gtk::Widget* makeChatWallpaperSettings(ChatWallpaper& wallpaper, PictureDialog dialog = {});
// The device's wallpaper.
Gtk::Widget* makeChatWallpaperSettings();

}  // namespace quatrima
