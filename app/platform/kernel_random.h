// Random bytes straight from the kernel (getrandom), for the identifiers the client draws while
// it starts (the device id of a first start) and for transfer ids: the source OpenSSL seeds its own
// generator from, without setting OpenSSL up (its configuration, providers and generator: 2 MB
// more of libcrypto resident at the sign-in screen) before anything needs cryptography.
#pragma once

#include <span>

namespace quatrima::platform {

// Fills the whole buffer; throws std::system_error when the kernel gives no random bytes.
void fillWithKernelRandom(std::span<unsigned char> out);

}  // namespace quatrima::platform
