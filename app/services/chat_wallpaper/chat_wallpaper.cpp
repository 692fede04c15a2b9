/*
 * Keeps one wallpaper choice in step across three places: a private copy on disk, the stored path
 * and the value listeners see. A selection waits for the stored choice to load, checks and copies
 * the picture on a worker, flushes the new path, and only then changes the value and deletes the
 * old copy. A reset follows the same order without the copying. Because the old file goes last, a
 * failed flush leaves the previous wallpaper usable. The busy flag admits one selection or reset
 * at a time, and others fail at once.
 */
#include "app/services/chat_wallpaper/chat_wallpaper.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "app/platform/platform_folders.h"
#include "app/platform/preference_store.h"
#include "toolkit/async/run_on_worker.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace chat_wallpaper_text;

// Clears the busy flag however the operation ends.
struct BusyFlag {
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  bool& flag_;
};

// The data pointer leads to a pair on imageSize's stack, which stays valid because the loader is
// closed and released before that function returns.
void headerRead(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  *static_cast<std::pair<int, int>*>(data) = {width, height};
  // Nothing past the header is decoded: the pixels are not needed.
  gdk_pixbuf_loader_set_size(loader, 1, 1);
}

// The picture's width and height from its header, without decoding its pixels; the decoder's
// own error for bytes that are no picture it knows.
std::pair<int, int> imageSize(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  std::pair<int, int> size{0, 0};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(headerRead), &size);
  GError* error = nullptr;
  constexpr std::size_t kStep = 64 * 1024;
  // Feeds 64 KiB at a time and stops as soon as the callback has set a width, so a large file is
  // usually not read through to its end.
  for (std::size_t at = 0; at < bytes.size() && size.first == 0 && error == nullptr; at += kStep) {
    const std::size_t length = std::min(kStep, bytes.size() - at);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), length, &error);
  }
  GError* closing = nullptr;
  // The closing error is asked for only when there is neither a size nor an earlier error. A
  // loader closed early, with the rest of the picture unread, may well complain, and that
  // complaint is of no interest.
  gdk_pixbuf_loader_close(loader, size.first == 0 && error == nullptr ? &closing : nullptr);
  g_object_unref(loader);
  if (error == nullptr) error = closing;
  // Once the header is read, what follows it does not matter here.
  if (size.first > 0 && size.second > 0) {
    if (error != nullptr) g_error_free(error);
    return size;
  }
  // The text is copied before the GError that owns it is freed.
  const std::string message = error != nullptr ? error->message : "Görsel okunamadı.";
  if (error != nullptr) g_error_free(error);
  throw std::runtime_error(message);
}

// Reads, checks and copies the picture; the new copy's path.
fs::path checkedCopy(const fs::path& picked, const fs::path& folder) {
  std::error_code error;
  const std::uintmax_t length = fs::file_size(picked, error);
  if (error) throw std::runtime_error(error.message());
  if (length > ChatWallpaper::kMostBytes) throw std::runtime_error(kFileTooLarge);
  std::ifstream in(picked, std::ios::binary);
  if (!in) throw std::runtime_error("Görsel okunamadı.");
  // One byte more than allowed tells a file that grew since its length was read.
  std::string bytes(ChatWallpaper::kMostBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read early, so gcount, not the stream's state, gives
  // the real length.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > ChatWallpaper::kMostBytes) throw std::runtime_error(kReadTooLarge);
  const auto [width, height] = imageSize(bytes);
  // Both limits are needed: 8000 x 6000 passes the side limit but has 48 million pixels and is
  // refused, while 8000 x 5000 is exactly 40 million and passes.
  if (width > ChatWallpaper::kLongestSide || height > ChatWallpaper::kLongestSide ||
      static_cast<std::int64_t>(width) * height > ChatWallpaper::kMostPixels) {
    throw std::runtime_error(kTooManyPixels);
  }
  fs::create_directories(folder);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The time in the name gives a new choice its own path, even for the same picture, so the old
  // copy can stay in place until the new path is saved.
  const fs::path target = folder / ("wallpaper-" + std::to_string(micros) + ".img");
  // A fresh file only: nothing planted at that name is followed or overwritten.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(kNotSaved);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // One write may store only part of the bytes, so the loop goes on from where the last one
    // ended; an error leaves the total short, which the check below catches.
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (step <= 0) break;
    written += static_cast<std::size_t>(step);
  }
  // The bytes are synced before the caller stores the path, so the preference is not pointed at a
  // copy whose data failed to reach the disk.
  const bool stored = written == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!stored) {
    fs::remove(target, error);
    throw std::runtime_error(kNotSaved);
  }
  return target;
}

}  // namespace

ChatWallpaper& ChatWallpaper::instance() {
  static const std::shared_ptr<ChatWallpaper> one =
      make(platform::processPreferenceStore(), platform::applicationSupportDirectory());
  return *one;
}

std::shared_ptr<ChatWallpaper> ChatWallpaper::make(std::shared_ptr<platform::PreferenceStore> preferences,
                                                   std::filesystem::path supportFolder) {
  // The constructor is private, which rules out std::make_shared; the object must still be owned
  // by a shared_ptr because the coroutines call shared_from_this.
  return std::shared_ptr<ChatWallpaper>(new ChatWallpaper(std::move(preferences), std::move(supportFolder)));
}

ChatWallpaper::ChatWallpaper(std::shared_ptr<platform::PreferenceStore> preferences, std::filesystem::path supportFolder)
    : preferences_(std::move(preferences)), supportFolder_(std::move(supportFolder)) {}

qtk::Future<void> ChatWallpaper::load() {
  // The future is kept, so later calls get the same one and the store is not read again.
  if (!loading_) loading_ = readStoredChoice();
  return *loading_;
}

qtk::Future<void> ChatWallpaper::readStoredChoice() {
  auto self = shared_from_this();
  const std::optional<std::string> stored = preferences_->getString(kChatWallpaperPathKey);
  if (!stored || stored->empty()) co_return;
  const fs::path path = *stored;
  // The worker gets its own copy of the path and touches no member; the value is changed after the
  // wait.
  auto checking = qtk::runOnWorker([path] {
    std::error_code error;
    return fs::is_regular_file(path, error);
  });
  const bool exists = co_await checking;
  // A stored path whose file is gone is ignored, not removed.
  if (exists) take(path);
}

qtk::Future<void> ChatWallpaper::select(std::string path) {
  if (busy_) return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error(kBusy)));
  return runSelect(std::move(path));
}

qtk::Future<void> ChatWallpaper::runSelect(std::string path) {
  auto self = shared_from_this();
  // Declared after self, so it is destroyed first and clears the flag while the object is certain
  // to exist.
  BusyFlag busy(busy_);
  // Loading must finish first: a late reading could otherwise replace the new choice, and value_
  // would not yet name the old copy to delete.
  auto loading = load();
  co_await loading;
  auto copying = qtk::runOnWorker([picked = fs::path(path), folder = folder()] { return checkedCopy(picked, folder); });
  const fs::path copy = co_await copying;
  // Read before the new path is set, since this is what a failed flush puts back.
  const std::optional<std::string> stored = preferences_->getString(kChatWallpaperPathKey);
  preferences_->set(kChatWallpaperPathKey, copy.string());
  bool saved = true;
  try {
    auto flushing = preferences_->flush();
    co_await flushing;
  } catch (...) {
    saved = false;
  }
  if (!saved) {
    // The previous choice stays, in the store as on the screen.
    if (stored) {
      preferences_->set(kChatWallpaperPathKey, *stored);
    } else {
      preferences_->remove(kChatWallpaperPathKey);
    }
    std::error_code ignored;
    fs::remove(copy, ignored);
    throw std::runtime_error(kNotSaved);
  }
  // Copied before take() overwrites it; the file is deleted after listeners were told of the new
  // one.
  const std::optional<fs::path> old = value_;
  take(copy);
  removeOwned(old);
}

qtk::Future<void> ChatWallpaper::reset() {
  if (busy_) return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error(kBusy)));
  return runReset();
}

qtk::Future<void> ChatWallpaper::runReset() {
  auto self = shared_from_this();
  BusyFlag busy(busy_);
  auto loading = load();
  co_await loading;
  const std::optional<std::string> stored = preferences_->getString(kChatWallpaperPathKey);
  preferences_->remove(kChatWallpaperPathKey);
  bool removed = true;
  try {
    auto flushing = preferences_->flush();
    co_await flushing;
  } catch (...) {
    removed = false;
  }
  if (!removed) {
    // With nothing stored before, there is nothing to put back; value_ has not been touched yet,
    // so the wallpaper shown stays.
    if (stored) preferences_->set(kChatWallpaperPathKey, *stored);
    throw std::runtime_error(kNotReset);
  }
  const std::optional<fs::path> old = value_;
  take(std::nullopt);
  removeOwned(old);
}

void ChatWallpaper::take(std::optional<std::filesystem::path> path) {
  // An unchanged value sends no notification, for example a reset when no wallpaper is set.
  if (value_ == path) return;
  value_ = std::move(path);
  notifyListeners();
}

// Deletes a file only if it lies directly in the wallpaper folder and bears the prefix given to
// copies. The stored path could name some other file, which must survive a new choice or a reset.
void ChatWallpaper::removeOwned(const std::optional<std::filesystem::path>& path) const {
  if (!path) return;
  std::error_code error;
  const fs::path parent = fs::absolute(path->parent_path(), error);
  const fs::path ours = fs::absolute(folder(), error);
  // Normalizing makes spellings such as "a/./b" and "a/b" compare equal; it works on the text
  // alone and does not resolve symbolic links.
  if (error || parent.lexically_normal() != ours.lexically_normal()) return;
  if (!path->filename().string().starts_with("wallpaper-")) return;
  // The error is dropped on purpose of the flow: the new choice is already saved, and a leftover
  // copy does not undo it.
  fs::remove(*path, error);
}

}  // namespace quatrima
