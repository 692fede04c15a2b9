// Time-based one-time passwords (RFC 6238: HMAC-SHA1, 30-second steps, six digits), the codes
// of authenticator apps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quatrima::devserver {

// The code of `base32Secret` for the step holding `unixSeconds`; nothing for a secret that is
// not base32.
std::optional<std::string> totpCode(std::string_view base32Secret, std::int64_t unixSeconds);
// Whether `code` is the code of the current step or of one step either side (clock drift).
bool totpAccepts(std::string_view base32Secret, std::string_view code, std::int64_t unixSeconds);

}  // namespace quatrima::devserver
