// The keyring document kept in the secure store (and inside backups), and the key dates in it.
// A document that reads must survive a save and a reload unchanged, key for key: otherwise a
// reload could drop a key or change which one is current.
#include <string>

#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/e2e_time.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima::e2e;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quatrima::fuzz::check;
  const std::string_view text = quatrima::fuzz::asText(data, size);

  if (const auto time = parseE2eTime(text)) {
    const auto again = parseE2eTime(formatE2eTime(*time));
    check(again && *again == *time, "a key date is written back as the same instant");
  }

  const auto keys = parseKeyringDocument(text);
  if (!keys) return 0;
  std::string saved = keyringDocument(*keys);
  const auto reloaded = parseKeyringDocument(saved);
  quatrima::crypto::cleanse(saved);
  check(reloaded && reloaded->size() == keys->size(), "a saved keyring reloads with every key");
  for (size_t i = 0; i < keys->size(); ++i) {
    const E2eKey& before = (*keys)[i];
    const E2eKey& after = (*reloaded)[i];
    check(before.id == after.id && before.privateKey == after.privateKey &&
              before.publicKey == after.publicKey && before.created == after.created,
          "a saved key reloads unchanged");
  }
  const E2eKey* current = currentKeyIn(*keys);
  const E2eKey* reloadedCurrent = currentKeyIn(*reloaded);
  check((current == nullptr) == (reloadedCurrent == nullptr) &&
            (current == nullptr || current->id == reloadedCurrent->id),
        "the current key stays current after a reload");
  return 0;
}
