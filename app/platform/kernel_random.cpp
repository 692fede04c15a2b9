/*
 * Loops over getrandom until the span is empty, since a call may return fewer bytes than asked.
 */
#include "app/platform/kernel_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace quatrima::platform {

void fillWithKernelRandom(std::span<unsigned char> out) {
  while (!out.empty()) {
    const ssize_t n = getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "Güvenli rastgele sayı üretilemedi.");
    // With 300 wanted and 256 given, 44 remain.
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace quatrima::platform
