// The keyring document, the password-protected backup and the merge of restored keys.
#include <future>

#include <gtest/gtest.h>

#include "app/services/e2e/base64url.h"
#include "app/services/e2e/e2e_crypto.h"
#include "app/services/e2e/e2e_keyring_backup.h"
#include "app/services/e2e/e2e_keyring_worker.h"
#include "toolkit/async/scheduler.h"
#include "vector_support.h"

namespace quatrima::e2e::test {
namespace {

using crypto::Bytes;


// A key result of the vectors: {id, private_key_hex, public_key_hex, created}.
void expectKey(const E2eKey& key, const nlohmann::json& expected) {
  EXPECT_EQ(key.id, str(expected.at("id")));
  EXPECT_EQ(toHex(key.privateKey), str(expected.at("private_key_hex")));
  EXPECT_EQ(toHex(key.publicKey), str(expected.at("public_key_hex")));
  // The date is compared in its written form because the vectors store it as text. All four checks
  // are non-fatal, so one bad key reports each field that differs.
  EXPECT_EQ(formatE2eTime(key.created), str(expected.at("created")));
}

E2eKey keyAt(uint8_t seed, int seconds) {
  // The seed is one byte repeated 32 times, so calls with the same seed give the same key pair and
  // id, and only the creation time can differ. keyAt(3, 0), for example, is dated
  // 1970-01-01T00:00:00.000Z.
  return e2eKeyFromSeed(Bytes(32, seed), E2eTime(std::chrono::seconds(seconds)));
}

TEST(KeyringDocument, SerialiseVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "keyring_json.json");
  for (const auto& test : file.at("serialise_key")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto& record = test.at("key");
    E2eKey key;
    // The fields are filled in directly instead of through tryFromJson, so a fault in the reader
    // cannot hide one in the writer.
    key.id = str(record.at("id"));
    key.privateKey = crypto::SecretBytes(fromHex(str(record.at("private_key_hex"))));
    key.publicKey = fromHex(str(record.at("public_key_hex")));
    key.created = E2eTime(std::chrono::microseconds(record.at("created_utc_microseconds").get<int64_t>()));
    EXPECT_EQ(key.toJson(), str(test.at("json")));
  }
  for (const auto& test : file.at("serialise_keyring")) {
    SCOPED_TRACE(str(test.at("name")));
    const auto keys = parseKeyringDocument(str(test.at("document")));
    // This check has to be fatal, because the optional is dereferenced in the lines that follow.
    ASSERT_TRUE(keys.has_value());
    std::vector<std::string> ids;
    for (const E2eKey& key : *keys) ids.push_back(key.id);
    EXPECT_EQ(ids, test.at("key_ids").get<std::vector<std::string>>());
    // Parsing and writing must reproduce the document character for character, which also pins the
    // order of the keys and of their fields.
    EXPECT_EQ(keyringDocument(*keys), str(test.at("document")));
  }
}

TEST(KeyringDocument, ParseKeyVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "keyring_json.json");
  for (const auto& test : file.at("parse_key")) {
    SCOPED_TRACE(str(test.at("name")));
    // nlohmann::json::parse throws on broken syntax, so the vectors marked invalid must still be
    // well-formed JSON. What tryFromJson refuses is their content.
    const auto key = E2eKey::tryFromJson(nlohmann::json::parse(str(test.at("json"))));
    if (test.at("valid").get<bool>()) {
      ASSERT_TRUE(key.has_value());
      expectKey(*key, test.at("result"));
    } else {
      EXPECT_FALSE(key.has_value());
    }
  }
}

TEST(KeyringDocument, CreationTimes) {
  // Parsing and formatting are chained so that each case is one string comparison: either the UTC
  // form that would be written back, or "none" when the text is refused.
  const auto parsed = [](std::string_view text) {
    const auto time = parseE2eTime(text);
    return time ? formatE2eTime(*time) : std::string("none");
  };
  // The offset is subtracted to reach UTC: 11:00 at +03:00 is 08:00Z, and in the next case 05:30
  // at -02:30 becomes 05:30 plus 2:30, again 08:00Z.
  EXPECT_EQ(parsed("2026-03-01T11:00:00.000+03:00"), "2026-03-01T08:00:00.000Z");
  EXPECT_EQ(parsed("2026-03-01T05:30:00-02:30"), "2026-03-01T08:00:00.000Z");
  EXPECT_EQ(parsed("20260301T080000Z"), "2026-03-01T08:00:00.000Z");
  // The seventh digit is cut off, not rounded: .1234567 gives .123456, where rounding would give
  // .123457. The writer uses six digits here but three when nothing lies below the millisecond.
  EXPECT_EQ(parsed("2026-03-01 08:00:00.1234567Z"), "2026-03-01T08:00:00.123456Z");
  EXPECT_EQ(parsed("2026-03-01"), "2026-03-01T00:00:00.000Z");
  // This instant is -1 ms from 1970. Splitting a negative count into seconds and fraction must
  // round downwards, since rounding towards zero would land on the wrong side of midnight.
  EXPECT_EQ(parsed("1969-12-31T23:59:59.999Z"), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(parsed("yesterday"), "none");
  EXPECT_EQ(parsed("2026-03-01T08:00:00Zjunk"), "none");
  EXPECT_EQ(parsed(""), "none");
  // A colon or a space must lead somewhere: no dangling separators at the end.
  EXPECT_EQ(parsed("2026-03-01 08:00 +03"), "2026-03-01T05:00:00.000Z");
  EXPECT_EQ(parsed("2026-03-01T08:"), "none");
  EXPECT_EQ(parsed("2026-03-01T08:00:"), "none");
  EXPECT_EQ(parsed("2026-03-01T08:00:00 "), "none");
  EXPECT_EQ(parsed("2026-03-01T08:00:00+03:"), "none");
  // Digits past the microseconds are dropped however many there are.
  EXPECT_EQ(parsed("2026-03-01T08:00:00." + std::string(40, '9') + "Z"), "2026-03-01T08:00:00.999999Z");
}

// A stored date must read back as the same instant after a save, or a reload could change which
// key is current: dates the writer cannot express are refused when read.
TEST(KeyringDocument, OnlyDatesThatWriteBackAsTheSameInstantAreRead) {
  // Each pair holds the input and the text it must be written back as. Years from -32767 to 32767
  // are accepted, and the limit applies to the UTC result, not to the year as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"+032767-12-31T23:59:59.999Z", "+032767-12-31T23:59:59.999Z"},
      {"-032767-01-01T00:00:00.000Z", "-032767-01-01T00:00:00.000Z"},
      {"+012026-03-01T08:00:00.000Z", "+012026-03-01T08:00:00.000Z"},
      {"+032768-01-01T00:00:00.000Z", "none"},
      {"-032768-12-31T23:59:59.999Z", "none"},
      {"+200000-01-01T00:00:00.000Z", "none"},
      {"+032767-12-31T23:59:60Z", "none"},         // rolls over into 32768
      {"+032767-12-31T23:30:00-01:00", "none"},    // 32768 in UTC
      {"-032767-01-01T00:30:00+01:00", "none"},    // -32768 in UTC
  };
  for (const auto& [text, expected] : cases) {
    const auto time = parseE2eTime(text);
    EXPECT_EQ(time ? formatE2eTime(*time) : std::string("none"), expected) << text;
  }
  // A key whose date is refused reads as created at 1970-01-01, like one without a date.
  std::string text = keyAt(3, 0).toJson();
  // 24 is the length of the date being replaced. If the writer stopped producing exactly this
  // text, find would return npos and replace would throw, so the test cannot pass with the date
  // left unchanged.
  text.replace(text.find("1970-01-01T00:00:00.000Z"), 24, "+032768-01-01T00:00:00.000Z");
  const auto keys = parseKeyringDocument("{\"keys\":[" + text + "]}");
  ASSERT_TRUE(keys && keys->size() == 1);
  EXPECT_EQ((*keys)[0].created, E2eTime{});
}

TEST(KeyringBackup, WrapVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "keyring_backup.json");
  for (const auto& test : file.at("wrap")) {
    SCOPED_TRACE(str(test.at("name")));
    std::vector<E2eKey> keys;
    for (const auto& value : test.at("keys")) {
      auto key = E2eKey::tryFromJson(value);
      ASSERT_TRUE(key.has_value());
      keys.push_back(std::move(*key));
    }
    // The document, the associated data and the derived key are checked one by one before the
    // complete backup, so a failing vector shows which stage went wrong.
    EXPECT_EQ(keyringDocument(keys), str(test.at("keyring_document")));
    EXPECT_EQ(backupAad(str(test.at("user_id"))), str(test.at("associated_data")));
    EXPECT_EQ(toHex(backupKey(str(test.at("password")), fromHex(str(test.at("salt_hex"))),
                              test.at("iterations").get<uint32_t>())),
              str(test.at("backup_key_hex")));
    // The recorded bytes stand in for fresh randomness, which makes the salt and nonce, and
    // therefore the whole backup text, reproducible.
    ReplayRandom random(fromHex(str(test.at("random_hex"))));
    EXPECT_EQ(wrapKeyring(keys, str(test.at("password")), str(test.at("user_id")), random),
              str(test.at("backup_text")));
    // Bytes left over would mean that wrapping drew less randomness than the vector recorded.
    EXPECT_TRUE(random.exhausted());
  }
}

// Each case derives a key with 100000 to 2000000 PBKDF2 iterations; they run side by side.
TEST(KeyringBackup, UnwrapVectors) {
  QUATRIMA_LOAD_VECTORS(file, "e2e", "keyring_backup.json");
  const auto& cases = file.at("unwrap");
  std::vector<std::future<std::optional<std::vector<E2eKey>>>> results;
  for (const auto& test : cases) {
    // launch::async forces a thread for each case; the default policy may defer the work until
    // get() and run the cases one after another. The captured reference points at the element
    // inside the loaded file, so it stays valid after the iteration ends.
    results.push_back(std::async(std::launch::async, [&test] {
      return unwrapKeyring(str(test.at("backup_text")), str(test.at("password")), str(test.at("user_id")));
    }));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& test = cases[i];
    SCOPED_TRACE(str(test.at("name")));
    // Results are collected in the order they were started, so index i pairs each one with its
    // vector. A std::future can be read only once, hence the local copy.
    const auto keys = results[i].get();
    if (!test.at("valid").get<bool>()) {
      EXPECT_FALSE(keys.has_value());
      continue;
    }
    ASSERT_TRUE(keys.has_value());
    const auto& expected = test.at("keys");
    // The sizes must match before the loop below, which indexes the expected keys by the number of
    // restored ones.
    ASSERT_EQ(keys->size(), expected.size());
    for (size_t k = 0; k < keys->size(); ++k) expectKey((*keys)[k], expected[k]);
  }
}

TEST(KeyringBackup, RoundTripAndItsBindings) {
  const std::vector<E2eKey> keys = {keyAt(1, 100), keyAt(2, 200)};
  const std::string backup = wrapKeyring(keys, "şifre 123", "user-1");
  const auto parsed = nlohmann::json::parse(backup);
  EXPECT_EQ(parsed.at("iter"), 310000);
  EXPECT_EQ(b64uDecode(str(parsed.at("salt")))->size(), 16u);
  EXPECT_NE(backup, wrapKeyring(keys, "şifre 123", "user-1"));  // fresh salt and nonce

  const auto restored = unwrapKeyring(backup, "şifre 123", "user-1");
  ASSERT_TRUE(restored.has_value());
  ASSERT_EQ(restored->size(), 2u);
  EXPECT_EQ((*restored)[1].privateKey, keys[1].privateKey);
  // The user id is part of the backup's associated data, so the right password does not open the
  // backup under another id. The next line changes only the password's last character.
  EXPECT_FALSE(unwrapKeyring(backup, "şifre 123", "user-2").has_value());
  EXPECT_FALSE(unwrapKeyring(backup, "şifre 124", "user-1").has_value());
}

TEST(KeyringMerge, RestoredFirstLocalWinsUnionKept) {
  const E2eKey a = keyAt(1, 100);
  const E2eKey b = keyAt(2, 200);
  E2eKey bLocal = b;
  // The id stays that of b while the time moves from 200 to 250, so the creation time in the
  // result tells which copy was kept.
  bLocal.created = E2eTime(std::chrono::seconds(250));
  const E2eKey c = keyAt(3, 300);
  // Local {b at 250, c} merged with restored {a, b at 200} gives a, b at 250, c. The shared key
  // keeps its place from the restored list but takes the local content, and it appears once.
  const auto merged = mergeKeyrings({bLocal, c}, {a, b});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id, a.id);
  EXPECT_EQ(merged[1].id, b.id);
  EXPECT_EQ(merged[1].created, bLocal.created);
  EXPECT_EQ(merged[2].id, c.id);
  // c has the latest creation time, 300 against 100 and 250.
  EXPECT_EQ(currentKeyOf(merged)->id, c.id);
}

// Moving a short string copies its characters out of the inline buffer and leaves them there.
// Whatever a request is moved out of must hold no trace of the password afterwards; the check
// reads that string's own buffer, which stays allocated up to its capacity.
TEST(KeyringWorker, MovedRequestsLeaveNoPasswordBehind) {
  const std::string password = "gizli-parola7";
  const auto leftOver = [&](const std::string& movedFrom) {
    // A buffer smaller than the password cannot hold all of it, and reading password.size() bytes
    // from it would run past its end.
    if (movedFrom.capacity() < password.size()) return false;
    // The bytes are read through data() because the moved-from string may report size 0. Searching
    // for the tail still finds a leftover when emptying the string has overwritten its first
    // character with the terminator.
    return std::string_view(movedFrom.data(), password.size()).find("parola7") != std::string_view::npos;
  };
  E2eWrapRequest wrapFirst({}, password, "u");
  const E2eWrapRequest wrapSecond(std::move(wrapFirst));
  EXPECT_EQ(wrapSecond.password, password);
  EXPECT_FALSE(leftOver(wrapFirst.password));
  E2eUnwrapRequest unwrapFirst("{}", password, "u");
  const E2eUnwrapRequest unwrapSecond(std::move(unwrapFirst));
  EXPECT_EQ(unwrapSecond.password, password);
  EXPECT_FALSE(leftOver(unwrapFirst.password));
}

TEST(KeyringWorker, WrapsAndUnwrapsOffTheLoop) {
  qtk::ScopedVirtualScheduler loop;
  const std::vector<E2eKey> keys = {keyAt(4, 400)};
  auto wrapped = e2eWrap(E2eWrapRequest(keys, "parola", "user-9"));
  // The limit turns a task that never finishes into a failure, and the fatal check keeps get()
  // from being called on a result that is not ready.
  ASSERT_TRUE(loop->waitUntil([&] { return wrapped.isReady(); }, std::chrono::seconds(20)));
  // wrapped.get() is called again for the next request, so unlike std::future this result can be
  // read more than once.
  auto unwrapped = e2eUnwrap(E2eUnwrapRequest(wrapped.get(), "parola", "user-9"));
  auto refused = e2eUnwrap(E2eUnwrapRequest(wrapped.get(), "yanlış", "user-9"));
  ASSERT_TRUE(loop->waitUntil([&] { return unwrapped.isReady() && refused.isReady(); },
                              std::chrono::seconds(20)));
  ASSERT_TRUE(unwrapped.get().has_value());
  EXPECT_EQ(unwrapped.get()->at(0).id, keys[0].id);
  // A wrong password arrives as an empty optional in a completed result, the same answer
  // unwrapKeyring gives when called directly.
  EXPECT_FALSE(refused.get().has_value());
}

}  // namespace
}  // namespace quatrima::e2e::test
