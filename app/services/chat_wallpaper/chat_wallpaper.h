// The picture behind every channel and direct chat on this device. A picked picture is checked
// (at most 20 MiB, at most 16384 px a side and 40 million pixels, a readable image header) and
// copied as it is into "chat_wallpapers" under the application support folder as
// "wallpaper-<microseconds>.img"; its path is kept under "chatWallpaperPath". The picture never
// leaves the device. A new choice or a reset deletes the previous copy, and only a copy this
// class made. Failures carry the Turkish text the caller shows.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/change_notifier.h"
#include "toolkit/async/future.h"

namespace quatrima {

namespace platform {
class PreferenceStore;
}

namespace chat_wallpaper_text {
inline constexpr const char* kFileTooLarge = "En fazla 20 MB bir görsel seç.";
inline constexpr const char* kReadTooLarge = "Görsel çok büyük.";
inline constexpr const char* kTooManyPixels = "Görselin çözünürlüğü çok büyük.";
inline constexpr const char* kBusy = "Duvar kâğıdı işlemi sürüyor.";
inline constexpr const char* kNotSaved = "Duvar kâğıdı kaydedilemedi.";
inline constexpr const char* kNotReset = "Duvar kâğıdı sıfırlanamadı.";
}  // namespace chat_wallpaper_text

inline constexpr const char* kChatWallpaperPathKey = "chatWallpaperPath";

class ChatWallpaper : public qtk::ChangeNotifier, public std::enable_shared_from_this<ChatWallpaper> {
 public:
  static constexpr std::uintmax_t kMostBytes = 20'971'520;
  static constexpr int kLongestSide = 16'384;
  static constexpr std::int64_t kMostPixels = 40'000'000;

  // The one of the app: the process's preferences and application support folder.
  static ChatWallpaper& instance();
  // Tests make their own over a store and a folder that stands for the application support one.
  static std::shared_ptr<ChatWallpaper> make(std::shared_ptr<platform::PreferenceStore> preferences,
                                             std::filesystem::path supportFolder);

  // The current wallpaper file; none: the default background.
  const std::optional<std::filesystem::path>& value() const { return value_; }
  bool busy() const { return busy_; }
  std::filesystem::path folder() const { return supportFolder_ / "chat_wallpapers"; }

  // Reads the stored choice the first time; every call waits on that one reading.
  qtk::Future<void> load();
  // Makes the picked file the wallpaper.
  qtk::Future<void> select(std::string path);
  // Back to the default background.
  qtk::Future<void> reset();

 private:
  ChatWallpaper(std::shared_ptr<platform::PreferenceStore> preferences, std::filesystem::path supportFolder);

  qtk::Future<void> readStoredChoice();
  qtk::Future<void> runSelect(std::string path);
  qtk::Future<void> runReset();
  void take(std::optional<std::filesystem::path> path);
  void removeOwned(const std::optional<std::filesystem::path>& path) const;

  std::shared_ptr<platform::PreferenceStore> preferences_;
  std::filesystem::path supportFolder_;
  std::optional<std::filesystem::path> value_;
  std::optional<qtk::Future<void>> loading_;
  bool busy_ = false;
};

}  // namespace quatrima
