// Direct-message and room envelopes from other clients. An envelope that parses is canonical:
// writing its parts back gives the very same text. Opening it under some key fails cleanly.
#include <string>

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima::e2e;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quatrima::fuzz::check;
  const std::string_view text = quatrima::fuzz::asText(data, size);
  const quatrima::crypto::Bytes key(32, 7);

  if (const auto envelope = parseE2eEnvelope(text)) {
    check(isE2eEnvelope(text), "a parsed direct envelope is recognised as one");
    // Rebuilt from the decoded parts, not from slices of the input, so a second spelling of the
    // same nonce or ciphertext that the parser let through would show up as a difference.
    const std::string written = "e2e1." + envelope->senderKeyId + "." + envelope->recipientKeyId +
                                "." + b64uEncode(envelope->nonce) + "." +
                                b64uEncode(envelope->ciphertextAndTag);
    check(written == text, "a direct envelope is written back unchanged");
    // The result must be empty; an exception is not caught here and would end the run too.
    check(!decryptE2eEnvelope(*envelope, key, "alice", "bob"), "a forged envelope never opens");
  }

  if (const auto envelope = parseRoomEnvelope(text)) {
    check(isRoomEnvelope(text), "a parsed room envelope is recognised as one");
    check(envelope->epoch >= 1, "room epochs start at 1");
    // std::to_string writes no leading zeros, so an epoch accepted as "007" would come back as "7"
    // and fail the comparison below.
    const std::string written = "e2g1." + envelope->channelId + "." +
                                std::to_string(envelope->epoch) + "." + b64uEncode(envelope->nonce) +
                                "." + b64uEncode(envelope->ciphertextAndTag);
    check(written == text, "a room envelope is written back unchanged");
    // The expected channel and epoch are the envelope's own, so a mismatch in those cannot be the
    // reason it is refused.
    check(!decryptRoomEnvelope(key, *envelope, envelope->channelId, envelope->epoch, "alice"),
          "a forged room envelope never opens");
  }
  return 0;
}
