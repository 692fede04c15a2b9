// The receiver's rules of a live file data channel: which message it takes, when it grants the
// sender more room (a credit), and when it reports progress. The sender may keep at most the
// granted window beyond what was written to disk; a sender that ignores that is refused before
// its bytes pile up in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quatrima::live_file {

// Largest message taken. webrtcbin itself refuses more than 64 KiB per message (and libwebrtc
// peers cap themselves there against it), so senders use 64 KiB chunks; this is the refusal
// limit for anything larger that reaches the receiver anyway.
inline constexpr std::size_t kMaxMessageBytes = 262'144;
inline constexpr std::size_t kMaxTextBytes = 4096;
// Unhandled data of one transfer, the new message included.
inline constexpr std::size_t kMaxQueuedBytes = 2'097'152;
// Unhandled messages before the new one.
inline constexpr std::size_t kMaxQueuedMessages = 128;
inline constexpr std::int64_t kCreditEveryBytes = 131'072;
inline constexpr std::chrono::milliseconds kCreditEvery{2000};
inline constexpr std::chrono::milliseconds kProgressEvery{140};
inline constexpr std::int64_t kWindowBytes = 524'288;

// Whether a message of `length` bytes (text or binary) is taken while `queuedBytes` in
// `queuedMessages` messages wait.
bool admits(std::size_t length, bool text, std::size_t queuedBytes, std::size_t queuedMessages);

// Whether the receiver owes a credit after writing up to `received`.
bool creditDue(std::int64_t received, std::int64_t creditedBytes, std::chrono::steady_clock::time_point now,
               std::optional<std::chrono::steady_clock::time_point> lastCredit);

// Whether a progress event is due: the first, the last, and none within 140 ms of the one before.
bool progressDue(std::int64_t received, std::int64_t size, std::chrono::steady_clock::time_point now,
                 std::optional<std::chrono::steady_clock::time_point> lastProgress);

// {"type":"credit","window":524288,"received":N}
std::string creditMessage(std::int64_t received);

}  // namespace quatrima::live_file
