// Errors raised by the end-to-end layer. Argument errors carry a Turkish text that a caller may
// record or show as it is; they never contain secrets.
#pragma once

#include <stdexcept>

namespace quatrima::e2e {

// Refused input of a writing function (plaintext too long, channel key of the wrong size...).
struct E2eArgumentError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Data from the server that cannot be processed at all (for example a share list element that
// is not an object); raised so that the caller's job ends, with the state it had reached kept.
struct E2eDataError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPlaintextTooLongMessage = "Düz metin 2000 karakteri aşıyor.";
inline constexpr const char* kChannelKeySizeMessage = "Kanal anahtarı 32 bayt olmalıdır.";
inline constexpr const char* kEpochTooSmallMessage = "Dönem numarası en az 1 olmalıdır.";
inline constexpr const char* kRecipientKeySizeMessage = "Alıcı açık anahtarı 32 bayt olmalıdır.";

inline constexpr size_t kMaxPlaintextUnits = 2000;

}  // namespace quatrima::e2e
