// A libwebrtc peer for interoperability tests and benchmarks: Debian's headless Chromium with a
// fresh profile, one blank page, driven over its DevTools protocol on loopback. Scripts run in
// the page with Runtime.evaluate (promises awaited, results by value).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.h"

typedef struct _GSubprocess GSubprocess;
typedef struct _SoupSession SoupSession;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace qtk {
class VirtualScheduler;
}

namespace quatrima::test {

class ChromiumPage {
 public:
  // The Chromium program, empty when it is not installed.
  static std::string program();

  ChromiumPage();
  ~ChromiumPage();
  ChromiumPage(const ChromiumPage&) = delete;
  ChromiumPage& operator=(const ChromiumPage&) = delete;

  // Before start: pages may capture audio without asking, and the browser's default output is
  // the sound server's sink `sink`.
  void useSoundDevices(std::string sink);

  // Starts Chromium and opens the page; false with the reason in `error` (bounded by `limit`).
  bool start(qtk::VirtualScheduler* loop, std::string& error, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The value of `expression` in the page; nullopt with the reason in `error` when it threw or
  // the page did not answer in time.
  std::optional<nlohmann::json> evaluate(const std::string& expression, qtk::VirtualScheduler* loop, std::string& error,
                                         std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  std::optional<nlohmann::json> call(const std::string& method, nlohmann::json params, qtk::VirtualScheduler* loop,
                                     std::string& error, std::chrono::milliseconds limit);
  static void onMessage(SoupWebsocketConnection* socket, int type, void* message, void* data);

  TempFolder profile_{"quatrima-chromium"};
  std::string soundSink_;
  GSubprocess* process_ = nullptr;
  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* socket_ = nullptr;
  std::string sessionId_;
  int nextId_ = 0;
  std::map<int, nlohmann::json> answers_;
};

}  // namespace quatrima::test
