// The microphone test: the chosen microphone is played back on the chosen output while a level
// meter shows how loud it is.
//
// Idle, then running from a successful startMicTest until stopMicTest. A failed start ends idle
// with nothing held. The meter samples every 150 ms and updates the state's micLevel only when
// the level moved by more than 0.025, so small wobbles cause no rebuilds.
#pragma once

#include <cstdint>
#include <memory>

#include "app/services/audio/audio_settings_host.h"
#include "app/services/audio/mic_loopback.h"
#include "toolkit/async/future.h"
#include "toolkit/async/timer.h"

namespace quatrima {

namespace mic_test_text {
inline constexpr const char* kLeaveCallFirst = "Mikrofon testi için önce sesli görüşmeden ayrıl.";
inline constexpr const char* kProcessedRunning =
    "İşlenmiş mikrofon testi açık; kaydedilmiş ses ayarları kullanılıyor. Kulaklık kullan.";
inline constexpr const char* kRawRunning = "Ham mikrofon testi açık. Kulaklık kullan.";
inline constexpr const char* kStartFailedPrefix = "Mikrofon testi başlatılamadı: ";
inline constexpr const char* kInputFallback = "Seçili mikrofon açılamadı; varsayılan aygıt deneniyor.";
}  // namespace mic_test_text

inline constexpr qtk::Duration kMicLevelInterval{150};
inline constexpr double kMicLevelStep = 0.025;

// The meter's reading of a linear sample level: the activity measure of the voice code
// (six times the level, clamped to 0..1).
double micMeterLevel(double audioLevel);

class MicTest {
 public:
  MicTest(AudioSettingsHost& host, MicLoopbackFactory makeLoopback);
  ~MicTest();
  MicTest(const MicTest&) = delete;
  MicTest& operator=(const MicTest&) = delete;

  // Refused with a status while voice or a friend call holds the microphone; otherwise stops a
  // running test and starts a new one. `processed` false is a raw test.
  qtk::Future<void> startMicTest(bool processed = false);
  // Releases the devices and the meter; notifies only when a test was shown as running.
  qtk::Future<void> stopMicTest();
  // Whether a loopback is held (running or starting).
  bool holdsLoopback() const { return loopback_ != nullptr; }
  // Releases everything without notifying (the client is going away).
  void dispose();

 private:
  qtk::Future<void> runStart(bool processed);
  qtk::Future<void> openLoopback(MicLoopbackRequest request, std::uint64_t attempt);
  void releaseLoopback();
  void measure();
  bool current(std::uint64_t attempt) const { return *alive_ && attempt == attempt_; }

  AudioSettingsHost& host_;
  MicLoopbackFactory makeLoopback_;
  std::shared_ptr<MicLoopback> loopback_;
  qtk::Timer levelTimer_;
  // Each start and stop takes a new number, so a start that waits learns it was overtaken.
  std::uint64_t attempt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quatrima
