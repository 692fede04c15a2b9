#include "app/ui_logic/voice_duration_text.h"

#include <algorithm>
#include <cstdio>

namespace quatrima::ui {

std::string voiceSessionDurationText(std::int64_t startedAtMs, std::int64_t nowMs) {
  // A start in the future reads as zero; the difference is taken unsigned so that no pair of
  // values (a corrupted start time, say) can overflow.
  std::int64_t seconds = 0;
  if (nowMs > startedAtMs) {
    const std::uint64_t elapsedMs = static_cast<std::uint64_t>(nowMs) - static_cast<std::uint64_t>(startedAtMs);
    seconds = static_cast<std::int64_t>(std::min<std::uint64_t>(elapsedMs / 1000, 999'999'999));
  }
  char text[48];
  std::snprintf(text, sizeof text, "Seste: %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace quatrima::ui
