/*
 * Drives one microphone loopback at a time and publishes its state through the host. A start stops
 * whatever is held, takes a fresh attempt number, opens the devices and then begins the periodic
 * level readings. Stops take a number too, so a start that resumes after a wait can tell that it
 * was overtaken. The alive flag is looked at before members are used after a wait, as the object
 * may be gone by then.
 */
#include "app/services/audio/mic_test.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace quatrima {

// A level of 0.1 reads 0.6, and from about 0.17 up the meter is full; NaN or infinity reads 0.
double micMeterLevel(double audioLevel) {
  constexpr double kActivityScale = 6;
  return std::isfinite(audioLevel) ? std::clamp(audioLevel * kActivityScale, 0.0, 1.0) : 0.0;
}

MicTest::MicTest(AudioSettingsHost& host, MicLoopbackFactory makeLoopback)
    : host_(host), makeLoopback_(std::move(makeLoopback)) {}

MicTest::~MicTest() { dispose(); }

void MicTest::dispose() {
  *alive_ = false;
  levelTimer_.cancel();
  releaseLoopback();
}

qtk::Future<void> MicTest::startMicTest(bool processed) {
  const QuatrimaState& state = host_.state();
  if (host_.media().hasLocalAudioStream() || (state.activeCallId() && state.activeCallPeer())) {
    host_.updateState({.status = std::string(mic_test_text::kLeaveCallFirst)});
    host_.notify();
    return qtk::Future<void>::ready();
  }
  return runStart(processed);
}

qtk::Future<void> MicTest::runStart(bool processed) {
  // The coroutine's own share of the flag outlives the object, so it can still be read once the
  // members are gone.
  const std::shared_ptr<bool> alive = alive_;
  const qtk::Future<void> stopping = stopMicTest();
  co_await stopping;
  if (!*alive || host_.disposed()) co_return;
  const std::uint64_t attempt = ++attempt_;

  const QuatrimaState& state = host_.state();
  MicLoopbackRequest request;
  request.inputDeviceId = state.inputDeviceId();
  request.outputDeviceId = state.outputDeviceId();
  // A volume of 150 gives a gain of 1.5, while 250 is cut to 2.0.
  request.gain = std::clamp(state.micVolume() / 100.0, 0.0, 2.0);
  request.processed = processed;
  request.noiseSuppression = state.noiseEngine() == "webrtc";
  request.autoGain = state.autoNormalize();

  std::string failure;
  try {
    const qtk::Future<void> opening = openLoopback(request, attempt);
    co_await opening;
    if (!*alive || !current(attempt)) co_return;
    levelTimer_ = qtk::Timer::periodic(kMicLevelInterval, [this] { measure(); });
    measure();
    host_.updateState({.status = std::string(processed ? mic_test_text::kProcessedRunning : mic_test_text::kRawRunning),
                       .micTestActive = true,
                       .micLevel = 0.0});
    host_.notify();
    co_return;
  } catch (const std::exception& error) {
    // A catch handler cannot contain co_await, so the text is kept here and the cleanup waits
    // below.
    failure = error.what();
  }
  // A start that was overtaken leaves the newer test alone.
  if (!*alive || !current(attempt)) co_return;
  const qtk::Future<void> cleanup = stopMicTest();
  co_await cleanup;
  if (!*alive) co_return;
  host_.updateState({.status = mic_test_text::kStartFailedPrefix + failure});
  host_.notify();
}

qtk::Future<void> MicTest::openLoopback(MicLoopbackRequest request, std::uint64_t attempt) {
  const std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<MicLoopback> loopback = makeLoopback_();
  // Held in the member before the devices open, so a stop can reach a loopback that is still
  // starting; the local pointer keeps it alive across the wait.
  loopback_ = loopback;
  bool chosenInputFailed = false;
  try {
    const qtk::Future<void> started = loopback->start(request);
    co_await started;
    co_return;
  } catch (const std::exception&) {
    if (request.inputDeviceId.empty()) throw;
    chosenInputFailed = true;
  }
  // An overtaken start returns normally here; runStart checks the attempt again and ends there.
  if (!chosenInputFailed || !*alive || !current(attempt)) co_return;
  // The chosen microphone may be gone or busy: the default device is better than no test.
  host_.record("audio-device", mic_test_text::kInputFallback, "warning");
  loopback->stop();
  request.inputDeviceId.clear();
  loopback = makeLoopback_();
  loopback_ = loopback;
  const qtk::Future<void> retried = loopback->start(request);
  co_await retried;
}

qtk::Future<void> MicTest::stopMicTest() {
  ++attempt_;
  levelTimer_.cancel();
  releaseLoopback();
  if (host_.state().micTestActive()) {
    host_.updateState({.micTestActive = false, .micLevel = 0.0});
    host_.notify();
  }
  return qtk::Future<void>::ready();
}

void MicTest::releaseLoopback() {
  if (!loopback_) return;
  // The member is emptied before stop() runs, so a nested release finds nothing left to stop.
  const std::shared_ptr<MicLoopback> loopback = std::move(loopback_);
  loopback_.reset();
  loopback->stop();
}

void MicTest::measure() {
  if (!loopback_ || !host_.state().micTestActive()) return;
  const double level = micMeterLevel(loopback_->takeAudioLevel());
  // The comparison is with the last published level, so slow drift still shows: after 0.60, a
  // reading of 0.62 is dropped and 0.63 is published.
  if (std::abs(level - host_.state().micLevel()) <= kMicLevelStep) return;
  host_.updateState({.micLevel = level});
  host_.notify();
}

}  // namespace quatrima
