// One native web view of the runner, driven over "quatrima/music_webview". The handle picks its
// id (process-unique, from 1 up), creates the view with `initialize`, places it with `bounds`
// (only when the rectangle or the visibility changed) and destroys it with `dispose`. Calls made
// before the view exists or after it is gone send nothing and complete with no value. The
// runner's "message" calls reach the handle of their id as `messages`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/broadcast_stream.h"
#include "toolkit/async/future.h"
#include "toolkit/codec/encodable_value.h"

namespace qtk {
class BinaryMessenger;
}

namespace quatrima {

inline constexpr const char* kWebViewChannel = "quatrima/music_webview";

// A rectangle in the coordinates of the runner's overlay container (the window's content).
struct WebViewRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const WebViewRect&, const WebViewRect&) = default;
};

class LinuxMusicWebview : public std::enable_shared_from_this<LinuxMusicWebview> {
 public:
  // The app module's end of the engine's messenger; set once at start (tests set their own).
  // Without one, `initialize` fails.
  static void useMessenger(qtk::BinaryMessenger* messenger);

  static std::shared_ptr<LinuxMusicWebview> make(std::string uri, bool filePreview = false);
  ~LinuxMusicWebview();
  LinuxMusicWebview(const LinuxMusicWebview&) = delete;
  LinuxMusicWebview& operator=(const LinuxMusicWebview&) = delete;

  std::int64_t id() const { return id_; }
  bool created() const { return created_; }
  bool disposed() const { return disposed_; }

  // Creates the native view; fails with the runner's refusal.
  qtk::Future<void> initialize();
  qtk::Future<void> dispose();
  qtk::Future<void> bounds(WebViewRect rect, bool visible);
  qtk::Future<std::optional<std::string>> evaluate(std::string script);
  qtk::Future<bool> isLoading();
  qtk::Future<void> load();
  qtk::Future<void> reload();
  qtk::Future<void> forward();
  qtk::Future<void> back();

  qtk::BroadcastStream<std::string>& messages() { return messages_; }

 private:
  LinuxMusicWebview(std::string uri, bool filePreview);

  qtk::Future<qtk::EncodableValue> call(std::string method, qtk::EncodableMap arguments = {});
  qtk::Future<void> sendDispose();

  std::string uri_;
  bool filePreview_;
  std::int64_t id_;
  bool created_ = false;
  bool creating_ = false;
  bool disposed_ = false;
  std::optional<WebViewRect> lastRect_;
  std::optional<bool> lastVisible_;
  qtk::BroadcastStream<std::string> messages_;
};

}  // namespace quatrima
