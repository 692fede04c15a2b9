// Channel key answers relayed by the server: the member list and the key shares. Hostile lists
// end in a refusal or in fewer keys, never in a crash; every member kept has a consistent key;
// and a share this client wrapped for itself unwraps to the same channel key (the round trip),
// for a channel and an epoch taken from the input.
#include <string>

#include "app/models/json_read.h"
#include "app/platform/secure_store.h"
#include "app/services/e2e/base64url.h"
#include "app/services/e2e/crypto_primitives.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_key_manager.h"
#include "app/services/e2e/e2e_room_key_store.h"
#include "tests/fuzz/fuzz_check.h"
#include "toolkit/async/scheduler.h"
#include "tests/support/platform_doubles.h"

using namespace quatrima;
using namespace quatrima::e2e;

namespace {

constexpr const char* kOwnUserId = "me";

// One signed-in key manager for the whole run.
struct Context {
  Context() {
    store->write(E2eKeyManager::storageKey(kOwnUserId), keyringDocument({ownKey}));
    auto loaded = manager.load(kOwnUserId);
    loop.runUntilIdle();
    loaded.get();
  }

  qtk::ScopedVirtualScheduler loop;
  std::shared_ptr<platform::InMemorySecureStore> store = std::make_shared<platform::InMemorySecureStore>();
  E2eKeyManager manager{store};
  E2eKey ownKey = e2eKeyFromSeed(crypto::Bytes(32, 1), E2eTime{});
};

Context& context() {
  static Context shared;
  return shared;
}

void applyHostileAnswer(const nlohmann::json& answer) {
  using fuzz::check;
  const nlohmann::json& object = json_read::asObject(answer);
  const nlohmann::json members = object.value("members", nlohmann::json());
  const nlohmann::json shares = object.value("shares", nlohmann::json());
  for (const auto& value : json_read::asList(members)) {
    if (const auto member = ChannelKeyMember::tryFromJson(value)) {
      check(member->publicKey.size() == 32 && member->keyId == e2eKeyId(member->publicKey),
            "a kept member's key matches its key id");
    }
  }
  E2eRoomKeyStore keys;
  try {
    const auto currentEpoch = object.contains("currentEpoch") ? json_read::truncatedWhole(object["currentEpoch"])
                                                              : std::nullopt;
    keys.applyChannelKeysResponse(json_read::readText(object, {"channelId"}), currentEpoch,
                                  context().manager, members, shares,
                                  json_read::readTrueOnly(object, {"rotateRequired"}));
  } catch (const E2eDataError&) {
    return;  // a malformed share list is refused as a whole
  }
  for (const auto& [channel, state] : keys.states()) {
    for (const auto& [epoch, key] : state.keys) check(key.size() == 32, "a stored channel key is 32 bytes");
  }
}

void wrapAndUnwrapOwnShare(std::string_view text) {
  Context& shared = context();
  const crypto::Bytes digest = crypto::sha256(crypto::asBytes(text));
  const std::string channel(text.substr(0, 40));
  const int64_t epoch = 1 + digest[0] + 256 * digest[1];
  const crypto::SecretBytes channelKey{crypto::ByteView(digest)};
  const auto shares = buildChannelEpochShares(channel, channelKey, epoch, {}, shared.ownKey, kOwnUserId);
  nlohmann::json relayed = nlohmann::json::array();
  for (const ChannelEpochShare& share : shares) {
    nlohmann::json entry = nlohmann::json::parse(share.toJson().dump());
    entry["epoch"] = epoch;
    entry["sharerUserId"] = kOwnUserId;
    entry["sharerKeyId"] = shared.ownKey.id;
    entry["sharerPublicKey"] = b64uEncode(shared.ownKey.publicKey);
    relayed.push_back(std::move(entry));
  }
  E2eRoomKeyStore keys;
  keys.applyChannelKeysResponse(channel, epoch, shared.manager, nlohmann::json::array(), relayed, false);
  const crypto::SecretBytes* unwrapped = keys.keyFor(channel, epoch);
  fuzz::check(unwrapped != nullptr && *unwrapped == channelKey,
              "an own share unwraps to the channel key it wrapped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  if (const auto answer = json_read::parseDepthLimited(text)) applyHostileAnswer(*answer);
  wrapAndUnwrapOwnShare(text);
  return 0;
}
