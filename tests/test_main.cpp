// Shared main of every test executable. Test cases that need the Turkish locale or a fixed time
// zone set it themselves; here we only make sure nothing inherits a stray locale.
#include <clocale>

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include "tests/test_watchdog.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // Worker threads may still be inside OpenSSL (a keyring being wrapped, a digest) when the
  // process exits; OpenSSL's own exit handler would free its locks under them and crash the
  // exit. The operating system reclaims its memory anyway.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  quatrima::test::installTestWatchdog();
  return RUN_ALL_TESTS();
}
