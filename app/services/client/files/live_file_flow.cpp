/*
 * Stateless checks and the credit text for a receiver that keeps the counters and times itself and
 * passes them in.
 */
#include "app/services/client/files/live_file_flow.h"

namespace quatrima::live_file {

bool admits(std::size_t length, bool text, std::size_t queuedBytes, std::size_t queuedMessages) {
  if (length > kMaxMessageBytes || (text && length > kMaxTextBytes)) return false;
  // The new length counts toward the byte limit: with 2,000,000 bytes waiting, 97,152 more are
  // taken and 97,153 are not. The message count leaves the new one out, so 127 waiting still
  // admits a 128th.
  return queuedBytes + length <= kMaxQueuedBytes && queuedMessages < kMaxQueuedMessages;
}

bool creditDue(std::int64_t received, std::int64_t creditedBytes, std::chrono::steady_clock::time_point now,
               std::optional<std::chrono::steady_clock::time_point> lastCredit) {
  return !lastCredit || received - creditedBytes >= kCreditEveryBytes || now - *lastCredit >= kCreditEvery;
}

bool progressDue(std::int64_t received, std::int64_t size, std::chrono::steady_clock::time_point now,
                 std::optional<std::chrono::steady_clock::time_point> lastProgress) {
  return !lastProgress || received >= size || now - *lastProgress >= kProgressEvery;
}

std::string creditMessage(std::int64_t received) {
  return R"({"type":"credit","window":)" + std::to_string(kWindowBytes) + R"(,"received":)" + std::to_string(received) +
         "}";
}

}  // namespace quatrima::live_file
