/*
 * Converts key pairs to and from the JSON keyring document, computes key ids and picks the current
 * key. The id is a hash of the public key, so reading can detect an entry whose id and public key
 * do not belong together. Private key texts that arise on the way are wiped once they have been
 * used, which is why several steps below depend on their order.
 */
#include "app/services/e2e/e2e_key.h"

#include "app/models/json_read.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"

namespace quatrima::e2e {
namespace {

// Nine bytes are 72 bits, exactly twelve base64url characters, which matches kKeyIdLength.
constexpr size_t kKeyIdHashBytes = 9;

// Parsed JSON keeps its own copy of each private key text; wipe those before the tree goes.
void wipePrivateKeyTexts(nlohmann::json& document) {
  if (!document.is_object()) return;
  const auto keys = document.find("keys");
  if (keys == document.end() || !keys->is_array()) return;
  for (auto& entry : *keys) {
    if (!entry.is_object()) continue;
    const auto priv = entry.find("priv");
    if (priv != entry.end() && priv->is_string()) crypto::cleanse(priv->get_ref<std::string&>());
  }
}

// The object is written by hand, so the private key text exists only in `priv`, wiped at the end,
// and in `out`, which the caller wipes. The id goes through the JSON library for quoting and
// escaping; the replace handler keeps invalid UTF-8 from throwing. Base64url text needs no
// escaping.
void appendKeyJson(std::string& out, const E2eKey& key) {
  std::string priv = b64uEncode(key.privateKey);
  out += "{\"id\":";
  out += nlohmann::json(key.id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"priv\":\"";
  out += priv;
  out += "\",\"pub\":\"";
  out += b64uEncode(key.publicKey);
  out += "\",\"created\":\"";
  out += formatE2eTime(key.created);
  out += "\"}";
  crypto::cleanse(priv);
}

}  // namespace

std::string e2eKeyId(crypto::ByteView publicKey) {
  const crypto::Bytes hash = crypto::sha256(publicKey);
  return b64uEncode(crypto::ByteView(hash).first(kKeyIdHashBytes));
}

std::optional<E2eKey> E2eKey::tryFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  std::string privText = json_read::readText(value, {"priv"});
  auto priv = b64uDecodeSecret(privText);
  // Wiped before the checks, so that each return below leaves no readable copy here.
  crypto::cleanse(privText);
  auto pub = b64uDecode(json_read::readText(value, {"pub"}));
  if (!priv || !pub || priv->size() != crypto::kX25519KeySize ||
      pub->size() != crypto::kX25519KeySize) {
    return std::nullopt;
  }
  E2eKey key;
  key.id = json_read::readText(value, {"id"});
  if (key.id != e2eKeyId(*pub)) return std::nullopt;
  key.privateKey = std::move(*priv);
  key.publicKey = std::move(*pub);
  // A key without a readable time counts as the oldest, so currentKeyIn prefers a key with a later
  // date.
  key.created = parseE2eTime(json_read::readText(value, {"created"})).value_or(E2eTime{});
  return key;
}

std::string E2eKey::toJson() const {
  std::string out;
  // The two 32-byte keys take 43 characters each; the remaining 74 are for names, punctuation and
  // the time.
  out.reserve(160 + id.size());
  appendKeyJson(out, *this);
  return out;
}

std::optional<E2eKey> currentKeyOf(const std::vector<E2eKey>& keys) {
  const E2eKey* current = currentKeyIn(keys);
  if (current == nullptr) return std::nullopt;
  return *current;
}

// The result points into `keys` and is valid only while that list is unchanged; currentKeyOf
// returns a copy instead.
const E2eKey* currentKeyIn(const std::vector<E2eKey>& keys) {
  const E2eKey* current = nullptr;
  for (const E2eKey& key : keys) {
    // The strict comparison keeps the earlier entry on a tie: times 5, 9, 9 give the second key.
    if (current == nullptr || key.created > current->created) current = &key;
  }
  return current;
}

std::string keyringDocument(const std::vector<E2eKey>& keys) {
  // Reserved up front so that growing never leaves stray copies of private keys behind.
  size_t capacity = 16;
  for (const E2eKey& key : keys) capacity += 160 + key.id.size() * 2;
  std::string out;
  out.reserve(capacity);
  out += "{\"keys\":[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ',';
    appendKeyJson(out, keys[i]);
  }
  out += "]}";
  return out;
}

std::optional<std::vector<E2eKey>> parseKeyringDocument(std::string_view text) {
  auto parsed = json_read::parseDepthLimited(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  nlohmann::json& document = *parsed;
  const auto list = document.find("keys");
  if (list == document.end() || !list->is_array()) {
    wipePrivateKeyTexts(document);
    return std::nullopt;
  }
  std::vector<E2eKey> keys;
  for (const auto& entry : *list) {
    if (auto key = E2eKey::tryFromJson(entry)) keys.push_back(std::move(*key));
  }
  // Must follow the loop, since tryFromJson reads these same texts. An empty list is still a valid
  // document and gives an empty keyring, not nothing.
  wipePrivateKeyTexts(document);
  return keys;
}

}  // namespace quatrima::e2e
