// The global key test: capture on, the first real key press (not a release, not an auto-repeat)
// within 10 s completes it; otherwise it times out or is cancelled. Capture is always switched
// off again, also when the owner goes away mid-test.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "toolkit/async/timer.h"

namespace quatrima::diagnostics_screen {

inline constexpr std::chrono::seconds kKeyTestLimit{10};
inline constexpr const char* kKeyTestIdle = "Henüz test edilmedi";
inline constexpr const char* kKeyTestWaiting = "Bir tuşa veya mouse tuşuna basın…";
inline constexpr const char* kKeyTestTimedOut = "Zaman aşımı: giriş algılanmadı";
inline constexpr const char* kKeyTestCancelled = "Test iptal edildi";

struct KeyTestHooks {
  std::function<void(bool on)> setCapture;
  // The log's lines: (message, level, signature, device); signature and device only on success.
  std::function<void(const std::string& message, const std::string& level, const std::string& signature,
                     const std::string& device)>
      record;
  std::function<void()> changed;
};

class KeyTest {
 public:
  explicit KeyTest(KeyTestHooks hooks);
  // Switches capture off when still capturing.
  ~KeyTest();
  KeyTest(const KeyTest&) = delete;
  KeyTest& operator=(const KeyTest&) = delete;

  void start();
  void cancel();
  // An event of the global input stream; acts only while capturing.
  void onInput(bool pressed, bool repeat, const std::string& signature, const std::string& device);

  bool capturing() const { return capturing_; }
  // The outcome line shown while not capturing.
  const std::string& text() const { return text_; }

 private:
  void finish(std::string text);

  KeyTestHooks hooks_;
  bool capturing_ = false;
  std::string text_ = kKeyTestIdle;
  qtk::Timer limit_;
};

}  // namespace quatrima::diagnostics_screen
