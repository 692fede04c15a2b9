// The app module's one entry, called by the view once it is realised.
#include <openssl/crypto.h>

#include "app/main/app_start.h"
#include "toolkit/embedder/app_entry.h"

extern "C" __attribute__((visibility("default"))) void qtk_app_main(const qtk::AppEntryContext& context) {
  // Worker threads may still be inside OpenSSL (a keyring being wrapped, a digest) when the
  // process exits; OpenSSL's own exit handler would free its locks under them and crash the
  // exit. The operating system reclaims its memory anyway.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  quatrima::startApp(context);
}
