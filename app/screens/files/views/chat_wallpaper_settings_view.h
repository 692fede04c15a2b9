// "Sohbet duvar kâğıdı": the settings row of the device's chat wallpaper. A title row, a
// 140 px preview of the chat background (which draws the current choice) with a sample card,
// "Görsel seç" ("Hazırlanıyor…" while busy) and "Varsayılana dön", the hint and the error text.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace quatrima {
class ChatWallpaper;
}

namespace quatrima::files_ui {

namespace wallpaper_text {
inline constexpr const char* kTitle = "Sohbet duvar kâğıdı";
inline constexpr const char* kSubtitle =
    "Bu cihazdaki tüm kanal ve özel sohbetlerde kullanılır. Görsel başkalarıyla paylaşılmaz.";
inline constexpr const char* kSample = "Mesajlar burada görünür.";
inline constexpr const char* kPick = "Görsel seç";
inline constexpr const char* kPreparing = "Hazırlanıyor…";
inline constexpr const char* kReset = "Varsayılana dön";
inline constexpr const char* kHint = "Seçimin hemen kaydedilir.";
inline constexpr const char* kFailed = "Görsel kaydedilemedi. En fazla 20 MB bir JPG, PNG veya WebP seç.";
}  // namespace wallpaper_text

struct ChatWallpaperSettingsActions {
  std::function<void()> pick;
  std::function<void()> reset;
};

class ChatWallpaperSettingsView : public Gtk::Box {
 public:
  // `shown` is the wallpaper the preview draws.
  ChatWallpaperSettingsView(ChatWallpaperSettingsActions actions, ChatWallpaper& shown);

  void update(bool busy, const std::string& error);

  Gtk::Button& pickButton() { return pick_; }
  Gtk::Button& resetButton() { return reset_; }
  const Gtk::Label& errorLabel() const { return error_; }
  Gtk::Widget& preview() { return *preview_; }

 private:
  ChatWallpaperSettingsActions actions_;
  Gtk::Button pick_;
  Gtk::Button reset_;
  Gtk::Label error_;
  Gtk::Widget* preview_ = nullptr;
};

}  // namespace quatrima::files_ui
