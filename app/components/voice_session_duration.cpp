/*
 * Shows how long a voice session has run, set once at construction and then by a one-second timer.
 */
#include "app/components/voice_session_duration.h"

#include "app/ui_logic/voice_duration_text.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::ui {

VoiceSessionDuration::VoiceSessionDuration(std::int64_t startedAtMs) : startedAtMs_(startedAtMs) {
  get_style_context()->add_class("q-voice-duration");
  set_xalign(0);
  refresh();
  ticker_ = qtk::Timer::periodic(std::chrono::seconds(1), [this] { refresh(); });
}

void VoiceSessionDuration::refresh() {
  // Each text is worked out from the start time and the wall clock, so late ticks add up to no
  // error.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      qtk::Scheduler::current().wallNow().time_since_epoch());
  set_text(voiceSessionDurationText(startedAtMs_, now.count()));
}

}  // namespace quatrima::ui
