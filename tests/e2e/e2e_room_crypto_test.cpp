// Channel-key cryptography: wrap keys, wrapped channel keys, epoch shares and the "e2g1."
// room envelope.
#include <gtest/gtest.h>

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_errors.h"
#include "app/services/e2e/e2e_room_crypto.h"
#include "vector_support.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;
using crypto::ByteView;


// An identity of the vectors as an own key pair.
E2eKey ownKey(const nlohmann::json& identity) {
  // The creation time keeps its default, since only the id and the two key halves are taken from
  // the identity.
  E2eKey key;
  key.id = str(identity.at("key_id"));
  key.privateKey = crypto::SecretBytes(fromHex(str(identity.at("private_key_hex"))));
  key.publicKey = fromHex(str(identity.at("public_key_hex")));
  return key;
}

// Checks both the error type and its exact text. ADD_FAILURE does not throw, so a call that
// returns normally is reported once and the test goes on; an exception of another type is not
// caught here and fails the test by escaping it.
template <class F>
void expectArgumentError(F&& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no error raised";
  } catch (const E2eArgumentError& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(ChannelKeyWrap, DeriveVectorsFromBothSides) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_key_wraps.json");
  for (const auto& test : file.at("derive_wrap_key")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto& sharer = test.at("sharer");
    const auto& recipient = test.at("recipient");
    const int64_t epoch = test.at("epoch").get<int64_t>();
    const std::string channel = str(test.at("channel_id"));
    // The info text names the channel, the epoch and both parties, sharer first. A wrap key is
    // therefore tied to one direction between two users in one epoch.
    EXPECT_EQ(channelWrapInfo(channel, epoch, str(sharer.at("user_id")), str(sharer.at("key_id")),
                              str(recipient.at("user_id")), str(recipient.at("key_id"))),
              str(test.at("info")));
    // The sharer combines its own private key with the recipient's public key.
    const auto fromSharer = deriveChannelWrapKey(
        channel, epoch, fromHex(str(sharer.at("private_key_hex"))), str(recipient.at("key_id")),
        str(recipient.at("user_id")), fromHex(str(recipient.at("public_key_hex"))),
        str(sharer.at("key_id")), str(sharer.at("user_id")));
    // The recipient combines the opposite halves and must reach the same secret. Only the key
    // material changes sides: the ids and user ids stay in their recipient and sharer positions,
    // because exchanging them would change the info text and so the key.
    const auto fromRecipient = deriveChannelWrapKey(
        channel, epoch, fromHex(str(recipient.at("private_key_hex"))), str(recipient.at("key_id")),
        str(recipient.at("user_id")), fromHex(str(sharer.at("public_key_hex"))),
        str(sharer.at("key_id")), str(sharer.at("user_id")));
    EXPECT_EQ(toHex(fromSharer), str(test.at("wrap_key_hex")));
    EXPECT_EQ(toHex(fromRecipient), str(test.at("wrap_key_hex")));
  }
}

TEST(ChannelKeyWrap, WrapVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_key_wraps.json");
  // The accepted and rejected vectors share this call, so they differ only in their data and in
  // the source of randomness.
  const auto wrap = [](const nlohmann::json& test, crypto::RandomSource& random) {
    const auto& recipient = test.at("recipient");
    return wrapChannelKey(str(test.at("channel_id")), fromHex(str(test.at("channel_key_hex"))),
                          test.at("epoch").get<int64_t>(), str(recipient.at("key_id")),
                          fromHex(str(recipient.at("public_key_hex"))), str(recipient.at("user_id")),
                          ownKey(test.at("sharer")), str(test.at("sharer").at("user_id")), random);
  };
  for (const auto& test : file.at("wrap")) {
    SCOPED_TRACE(str(test.at("name")));
    // Replaying the recorded nonce makes the wrapped text reproducible, so it can be compared as a
    // whole.
    ReplayRandom random(fromHex(str(test.at("nonce_hex"))));
    const std::string wrapped = wrap(test, random);
    EXPECT_EQ(wrapped, str(test.at("wrapped")));
    EXPECT_EQ(wrapped.size(), kWrappedKeyLength);
    // The nonce travels in front: the first 12 bytes of the decoded text are exactly those drawn
    // from the random source.
    EXPECT_EQ(toHex(ByteView(*b64uDecode(wrapped)).first(12)), str(test.at("nonce_hex")));
    // The associated data names the channel, the epoch and the recipient's user id. The sharer is
    // not passed to it and is bound through the derived wrap key instead.
    EXPECT_EQ(channelWrapAad(str(test.at("channel_id")), test.at("epoch").get<int64_t>(),
                             str(test.at("recipient").at("user_id"))),
              str(test.at("associated_data")));
  }
  for (const auto& test : file.at("wrap_rejected")) {
    SCOPED_TRACE(str(test.at("name")));
    // The expected error does not depend on the nonce, so the ordinary random source will do.
    expectArgumentError([&] { wrap(test, crypto::secureRandom()); }, str(test.at("error")));
  }
}

TEST(ChannelKeyWrap, UnwrapVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_key_wraps.json");
  for (const auto& test : file.at("unwrap")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto& own = test.at("own");
    // Unlike wrapping, which throws on bad arguments, unwrapping reports each invalid vector as an
    // empty optional. A caller can go on to the next share without catching anything.
    const auto key = unwrapChannelKey(str(test.at("channel_id")), test.at("epoch").get<int64_t>(),
                                      ownKey(own), str(own.at("user_id")), str(test.at("sharer_key_id")),
                                      fromHex(str(test.at("sharer_public_key_hex"))),
                                      str(test.at("sharer_user_id")), str(test.at("wrapped")));
    if (test.at("valid").get<bool>()) {
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(toHex(*key), str(test.at("channel_key_hex")));
    } else {
      EXPECT_FALSE(key.has_value());
    }
  }
}

TEST(ChannelEpochShares, MemberVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_epoch_shares.json");
  for (const auto& test : file.at("members")) {
    SCOPED_TRACE(str(test.at("name")));
    // The vector stores each member as JSON text, which has to be well formed for parse to
    // succeed; an invalid member is one whose content is refused.
    const auto member = ChannelKeyMember::tryFromJson(nlohmann::json::parse(str(test.at("json"))));
    if (!test.at("valid").get<bool>()) {
      EXPECT_FALSE(member.has_value());
      continue;
    }
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(member->userId, str(test.at("result").at("userId")));
    EXPECT_EQ(member->keyId, str(test.at("result").at("keyId")));
    EXPECT_EQ(toHex(member->publicKey), str(test.at("result").at("public_key_hex")));
  }
}

TEST(ChannelEpochShares, CaseVectorsAndEveryShareOpens) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "channel_epoch_shares.json");
  // Identities are indexed by key id, because a share names its recipient by key id and the
  // matching private key is needed to open it below.
  std::map<std::string, E2eKey> identities;
  std::map<std::string, std::string> userOfKey;
  for (const auto& identity : file.at("identities")) {
    identities.emplace(str(identity.at("key_id")), ownKey(identity));
    userOfKey.emplace(str(identity.at("key_id")), str(identity.at("user_id")));
  }
  for (const auto& test : file.at("cases")) {
    SCOPED_TRACE(str(test.at("name")));
    std::vector<ChannelKeyMember> members;
    for (const auto& value : test.at("members")) {
      // Entries that do not parse as members are dropped, so a case may list broken members and
      // still expect shares for the remaining ones.
      if (auto member = ChannelKeyMember::tryFromJson(value)) members.push_back(std::move(*member));
    }
    const E2eKey own = ownKey(test.at("own"));
    const std::string ownUser = str(test.at("own").at("user_id"));
    const Bytes channelKey = fromHex(str(test.at("channel_key_hex")));
    const int64_t epoch = test.at("epoch").get<int64_t>();
    const std::string channel = str(test.at("channel_id"));
    if (!test.at("valid").get<bool>()) {
      expectArgumentError([&] { buildChannelEpochShares(channel, channelKey, epoch, members, own, ownUser); },
                          str(test.at("error")));
      continue;
    }
    // One recorded byte string supplies the randomness for the whole list. The order in which
    // shares are built therefore matters: building them in another order would hand each one
    // different bytes.
    ReplayRandom random(fromHex(str(test.at("random_hex"))));
    const auto shares = buildChannelEpochShares(channel, channelKey, epoch, members, own, ownUser, random);
    EXPECT_TRUE(random.exhausted());
    nlohmann::json list = nlohmann::json::array();
    // Dumping and parsing again yields a plain json value, whose comparison ignores the order of
    // the fields. That order is checked separately on the next line.
    for (const auto& share : shares) list.push_back(nlohmann::json::parse(share.toJson().dump()));
    EXPECT_EQ(list, test.at("shares"));
    // The ten characters compared are {"userId": and show that this field is written first. An
    // empty list gives an empty string and fails here, so each valid case has to produce at least
    // one share.
    EXPECT_EQ(shares.empty() ? "" : shares.front().toJson().dump().substr(0, 10), "{\"userId\":");
    for (const auto& share : shares) {
      SCOPED_TRACE(share.userId);
      const auto identity = identities.find(share.recipientKeyId);
      // This must be fatal, since the iterator is dereferenced in the next call.
      ASSERT_NE(identity, identities.end());
      // The share is opened from the recipient's side: the recipient's private key with the
      // caller's public key and ids as sharer. This proves that the shares can be used, beyond
      // matching the recorded text.
      const auto opened = unwrapChannelKey(channel, epoch, identity->second, share.userId, own.id,
                                           own.publicKey, ownUser, share.wrapped);
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(toHex(*opened), toHex(channelKey));
    }
  }
}

TEST(ChannelEpochShares, MemberWithALowOrderKeyGetsNoShare) {
  const E2eKey own = e2eKeyFromSeed(Bytes(32, 5), {});
  const Bytes zeroPoint(32, 0);
  // The id is computed from the zero point itself, so the id and the public key agree and a
  // mismatch between them cannot be the cause of the missing share.
  const std::vector<ChannelKeyMember> members = {{"mallory", e2eKeyId(zeroPoint), zeroPoint}};
  const auto shares = buildChannelEpochShares("c", Bytes(32, 1), 1, members, own, "me");
  // The one remaining share is the caller's own. "me" is not in the member list, so the builder
  // adds it, and one unusable member does not stop the rest from being built.
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].userId, "me");
}

TEST(RoomEnvelope, EncryptVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "room_envelopes.json");
  for (const auto& test : file.at("encrypt")) {
    SCOPED_TRACE(str(test.at("name")));
    ReplayRandom random(fromHex(str(test.at("nonce_hex"))));
    const std::string envelope = encryptRoomEnvelope(
        str(test.at("channel_id")), fromHex(str(test.at("channel_key_hex"))),
        test.at("epoch").get<int64_t>(), str(test.at("plaintext")), str(test.at("sender_user_id")), random);
    EXPECT_EQ(envelope, str(test.at("envelope")));
    // Producing an envelope does not guarantee that the parser accepts it, so each vector records
    // that outcome separately.
    EXPECT_EQ(parseRoomEnvelope(envelope).has_value(), test.at("envelope_parses").get<bool>());
    // The associated data names the channel, the epoch and the sender, so a ciphertext does not
    // authenticate under another value for one of them.
    EXPECT_EQ(roomMessageAad(str(test.at("channel_id")), test.at("epoch").get<int64_t>(),
                             str(test.at("sender_user_id"))),
              str(test.at("associated_data")));
  }
  for (const auto& test : file.at("encrypt_rejected")) {
    SCOPED_TRACE(str(test.at("name")));
    // No random source is passed, because the call is expected to throw whatever the nonce would
    // be.
    expectArgumentError(
        [&] {
          encryptRoomEnvelope(str(test.at("channel_id")), fromHex(str(test.at("channel_key_hex"))),
                              test.at("epoch").get<int64_t>(), str(test.at("plaintext")),
                              str(test.at("sender_user_id")));
        },
        str(test.at("error")));
  }
}

TEST(RoomEnvelope, ParseVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "room_envelopes.json");
  for (const auto& test : file.at("parse")) {
    SCOPED_TRACE(str(test.at("name")));
    const std::string text = str(test.at("text"));
    // Recognising an envelope and parsing it are separate questions with separate flags, so
    // recognition alone must not be taken as proof that the text is valid.
    EXPECT_EQ(isRoomEnvelope(text), test.at("is_room_envelope").get<bool>());
    const auto envelope = parseRoomEnvelope(text);
    if (!test.at("valid").get<bool>()) {
      EXPECT_FALSE(envelope.has_value());
      continue;
    }
    ASSERT_TRUE(envelope.has_value());
    const auto& result = test.at("result");
    EXPECT_EQ(envelope->channelId, str(result.at("channel_id")));
    EXPECT_EQ(envelope->epoch, result.at("epoch").get<int64_t>());
    EXPECT_EQ(toHex(envelope->nonce), str(result.at("nonce_hex")));
    // The tag stays attached to the ciphertext after parsing; decryption receives both as one
    // block.
    EXPECT_EQ(toHex(envelope->ciphertextAndTag), str(result.at("ciphertext_and_tag_hex")));
  }
}

TEST(RoomEnvelope, DecryptVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "room_envelopes.json");
  for (const auto& test : file.at("decrypt")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto envelope = parseRoomEnvelope(str(test.at("envelope")));
    // The envelope has to parse even in the cases marked invalid, so the failures tested here come
    // from decryption.
    ASSERT_TRUE(envelope.has_value());
    const auto plaintext =
        decryptRoomEnvelope(fromHex(str(test.at("channel_key_hex"))), *envelope, str(test.at("channel_id")),
                            test.at("epoch").get<int64_t>(), str(test.at("sender_user_id")));
    if (test.at("valid").get<bool>()) {
      ASSERT_TRUE(plaintext.has_value());
      EXPECT_EQ(*plaintext, str(test.at("plaintext")));
    } else {
      EXPECT_FALSE(plaintext.has_value());
    }
  }
}

TEST(RoomEnvelope, FreshNoncesAndLengthLimit) {
  const crypto::SecretBytes key = generateChannelKey();
  EXPECT_EQ(key.size(), 32u);
  const std::string channel = "DCE5E37F-BC16-4590-B9BD-AE28B06AE07D";
  // 2000 characters is the longest accepted text, and the last check shows that 2001 is refused.
  const std::string text(2000, 'x');
  const std::string first = encryptRoomEnvelope(channel, key, 3, text, "u");
  // The same key, epoch, text and sender must still give a different envelope, because repeating a
  // nonce under one key would undermine the encryption.
  EXPECT_NE(first, encryptRoomEnvelope(channel, key, 3, text, "u"));
  const auto envelope = parseRoomEnvelope(first);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(decryptRoomEnvelope(key, *envelope, channel, 3, "u"), text);
  // The one extra character raises an error instead of being cut off, so a caller never sends a
  // silently shortened message.
  expectArgumentError([&] { encryptRoomEnvelope(channel, key, 3, text + "x", "u"); }, kPlaintextTooLongMessage);
}

}  // namespace
}  // namespace quatrima::e2e::test
