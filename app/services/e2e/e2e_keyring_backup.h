// The password-protected keyring backup kept on the server, and the merge of restored keys
// into the local keyring.
//
// Backup text: {"v":1,"kdf":"pbkdf2-sha256","iter":310000,"salt":...,"nonce":...,"ct":...}
// where "ct" is the AES-256-GCM encryption (ciphertext followed by tag) of the keyring document
// under PBKDF2-HMAC-SHA-256(password, salt, iter), bound to the user id through the associated
// data. Deriving the key takes a noticeable fraction of a second: run these functions off the
// event loop (e2e_keyring_worker.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/e2e/e2e_key.h"
#include "app/services/e2e/random_source.h"

namespace quatrima::e2e {

// The associated data of a backup is this label followed directly by the user id.
inline constexpr std::string_view kBackupLabel = "quatrima-e2e-backup-v1|";
inline constexpr uint32_t kBackupIterations = 310000;
inline constexpr uint32_t kMinBackupIterations = 100000;
inline constexpr uint32_t kMaxBackupIterations = 2000000;
inline constexpr size_t kBackupSaltSize = 16;

// Restored keys first, then the local keys that were not among them; for an id present in both,
// the local key wins (at the restored key's position).
std::vector<E2eKey> mergeKeyrings(const std::vector<E2eKey>& local,
                                  const std::vector<E2eKey>& restored);

// A new backup of the keys with a fresh salt and nonce (drawn in this order).
std::string wrapKeyring(const std::vector<E2eKey>& keys, std::string_view password,
                        std::string_view userId,
                        crypto::RandomSource& random = crypto::secureRandom());

// The keys of a backup (possibly none), or nothing when it cannot be opened: not a version 1
// PBKDF2 backup, an iteration count outside 100000..2000000 or not an integer, undecodable
// fields, a wrong password or user id, or contents that are not a keyring document.
std::optional<std::vector<E2eKey>> unwrapKeyring(std::string_view backup, std::string_view password,
                                                 std::string_view userId);

crypto::SecretBytes backupKey(std::string_view password, crypto::ByteView salt, uint32_t iterations);
std::string backupAad(std::string_view userId);

}  // namespace quatrima::e2e
