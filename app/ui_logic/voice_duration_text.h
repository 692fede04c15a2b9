// The running time of the voice connection: "Seste: 01:02:05".
#pragma once

#include <cstdint>
#include <string>

namespace quatrima::ui {

// Whole seconds from `startedAtMs` to `nowMs` (both since the epoch), clamped to
// 0..999,999,999, as hours (two digits or more), minutes and seconds.
std::string voiceSessionDurationText(std::int64_t startedAtMs, std::int64_t nowMs);

}  // namespace quatrima::ui
