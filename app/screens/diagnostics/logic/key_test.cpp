/*
 * Runs the key test as a small state machine over capturing_ and text_. start() turns capture on
 * and arms a one-shot limit; a key press, the timeout or cancel() then ends the session. Each of
 * these endings releases capture and stores the outcome text before the changed hook runs.
 */
#include "app/screens/diagnostics/logic/key_test.h"

namespace quatrima::diagnostics_screen {

KeyTest::KeyTest(KeyTestHooks hooks) : hooks_(std::move(hooks)) {}

KeyTest::~KeyTest() {
  limit_.cancel();
  if (capturing_ && hooks_.setCapture) hooks_.setCapture(false);
}

void KeyTest::start() {
  limit_.cancel();
  capturing_ = true;
  if (hooks_.setCapture) hooks_.setCapture(true);
  limit_ = qtk::Timer::oneShot(kKeyTestLimit, [this] {
    if (!capturing_) return;
    finish(kKeyTestTimedOut);
    if (hooks_.record) hooks_.record("Global tuş testi zaman aşımına uğradı.", "warning", {}, {});
    if (hooks_.changed) hooks_.changed();
  });
  if (hooks_.changed) hooks_.changed();
}

void KeyTest::cancel() {
  limit_.cancel();
  if (hooks_.setCapture) hooks_.setCapture(false);
  capturing_ = false;
  text_ = kKeyTestCancelled;
  if (hooks_.changed) hooks_.changed();
}

void KeyTest::onInput(bool pressed, bool repeat, const std::string& signature, const std::string& device) {
  if (!capturing_ || !pressed || repeat) return;
  // Stops the limit first, so a timeout cannot overwrite a success.
  limit_.cancel();
  finish(signature + " • " + device);
  if (hooks_.record) hooks_.record("Global tuş testi başarılı.", "info", signature, device);
  if (hooks_.changed) hooks_.changed();
}

// Clears capturing_ before calling the hook, so input arriving from inside the hook is ignored by
// onInput().
void KeyTest::finish(std::string text) {
  capturing_ = false;
  text_ = std::move(text);
  if (hooks_.setCapture) hooks_.setCapture(false);
}

}  // namespace quatrima::diagnostics_screen
