/*
 * Turns a keyring into a password-protected text and back, and merges the restored keys into the
 * local ones. wrapKeyring and unwrapKeyring share backupKey and backupAad, so both sides reach the
 * same AES key and the same associated data from the password, the salt, the iteration count and
 * the user id. Writing lets errors out as exceptions, while reading answers with nothing on every
 * failure it meets.
 */
#include "app/services/e2e/e2e_keyring_backup.h"

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_text.h"
#include "app/services/e2e/last_in_first_place.h"

namespace quatrima::e2e {

// The order of the two loops decides the outcome: local keys are put last and so replace restored
// ones of the same id in place. Restored [A, B] with local [B', C] gives [A, B', C].
std::vector<E2eKey> mergeKeyrings(const std::vector<E2eKey>& local,
                                  const std::vector<E2eKey>& restored) {
  LastInFirstPlace<std::string, E2eKey> merged;
  for (const E2eKey& key : restored) merged.put(key.id, key);
  for (const E2eKey& key : local) merged.put(key.id, key);
  return std::move(merged).take();
}

crypto::SecretBytes backupKey(std::string_view password, crypto::ByteView salt, uint32_t iterations) {
  return crypto::pbkdf2HmacSha256(crypto::asBytes(password), salt, iterations, crypto::kAesKeySize);
}

std::string backupAad(std::string_view userId) {
  std::string aad(kBackupLabel);
  aad += userId;
  return aad;
}

std::string wrapKeyring(const std::vector<E2eKey>& keys, std::string_view password,
                        std::string_view userId, crypto::RandomSource& random) {
  const crypto::Bytes salt = random.bytes(kBackupSaltSize);
  const crypto::SecretBytes key = backupKey(password, salt, kBackupIterations);
  // The plain keyring text stays in memory only until it is sealed. It is wiped on the normal path
  // and also when sealing throws, because the string's destructor would release the memory without
  // clearing it.
  std::string document = keyringDocument(keys);
  const crypto::Bytes nonce = random.bytes(crypto::kGcmNonceSize);
  crypto::Bytes sealed;
  try {
    sealed = crypto::aes256GcmSeal(key, nonce, crypto::asBytes(backupAad(userId)),
                                   crypto::asBytes(document));
  } catch (...) {
    crypto::cleanse(document);
    throw;
  }
  crypto::cleanse(document);
  // The JSON is put together by hand, which works because the inserted values are digits and
  // base64url text, and neither contains a character that needs escaping.
  std::string backup = "{\"v\":1,\"kdf\":\"pbkdf2-sha256\",\"iter\":";
  backup += std::to_string(kBackupIterations);
  backup += ",\"salt\":\"" + b64uEncode(salt);
  backup += "\",\"nonce\":\"" + b64uEncode(nonce);
  backup += "\",\"ct\":\"" + b64uEncode(sealed);
  backup += "\"}";
  return backup;
}

std::optional<std::vector<E2eKey>> unwrapKeyring(std::string_view backup, std::string_view password,
                                                 std::string_view userId) {
  try {
    const auto parsed = json_read::parseDepthLimited(backup);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& root = *parsed;
    const auto version = root.find("v");
    const auto kdf = root.find("kdf");
    const auto iterations = root.find("iter");
    if (version == root.end() || !version->is_number() || *version != 1) return std::nullopt;
    if (kdf == root.end() || !kdf->is_string() || *kdf != "pbkdf2-sha256") return std::nullopt;
    // An integer only: 310000.0 is refused like 310000.5.
    if (iterations == root.end() || !iterations->is_number_integer()) return std::nullopt;
    // A count that cannot be read becomes 0 and falls below the minimum. The range check has to
    // come before the cast to uint32_t, and it also limits how long the derivation below can run.
    const int64_t iterationCount = json_read::truncatedWhole(*iterations).value_or(0);
    if (iterationCount < kMinBackupIterations || iterationCount > kMaxBackupIterations) {
      return std::nullopt;
    }

    const auto salt = b64uDecode(json_read::readText(root, {"salt"}));
    const auto nonce = b64uDecode(json_read::readText(root, {"nonce"}));
    const auto sealed = b64uDecode(json_read::readText(root, {"ct"}));
    if (!salt || !nonce || !sealed || nonce->size() != crypto::kGcmNonceSize ||
        sealed->size() < crypto::kGcmTagSize) {
      return std::nullopt;
    }
    const crypto::SecretBytes key = backupKey(password, *salt, static_cast<uint32_t>(iterationCount));
    // A wrong password, another user id or changed bytes all fail the tag check here and cannot be
    // told apart.
    const auto opened = crypto::aes256GcmOpen(key, *nonce, crypto::asBytes(backupAad(userId)), *sealed);
    if (!opened) return std::nullopt;
    // The view points into the opened buffer, so that buffer has to live until parsing is done.
    const std::string_view document(reinterpret_cast<const char*>(opened->data()), opened->size());
    if (!isValidUtf8(document)) return std::nullopt;
    return parseKeyringDocument(document);
  } catch (const std::exception&) {
    // A backup that cannot be opened is simply not there for the caller.
    return std::nullopt;
  }
}

}  // namespace quatrima::e2e
