// The avatar cache's rules as tables: which paths it accepts, which names the disk store takes,
// the download address and the disk scope read from the endpoint, and the content check.
#include <gtest/gtest.h>

#include "app/services/profile_avatar_cache/avatar_cache_rules.h"
#include "app/services/profile_avatar_cache/profile_avatar_cache.h"

namespace quatrima::avatar_cache {
namespace {

// 64 lower-case hex digits, the length and alphabet of a SHA-256 digest written as text.
const std::string kDigest(64, 'a');

// The literal's bytes, zeros inside it included.
template <std::size_t N>
std::vector<std::uint8_t> bytesOf(const char (&text)[N]) {
  // N counts the literal's closing NUL, which N - 1 drops: "GIF87a" has N = 7 and gives 6 bytes.
  // Going through a C string instead would cut the WebP rows at their first inner zero, after 5
  // bytes.
  return std::vector<std::uint8_t>(text, text + N - 1);
}

TEST(AvatarCacheRules, OnlyLowerCaseDigestsWithAKnownFormatAreAccepted) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // The whole string has to match: the folder, 64 lower-case hex digits, a dot and one of png,
  // gif, jpeg or webp. The short form "jpg" is not among them.
  const std::vector<Case> cases = {
      {"/profile-avatars/" + kDigest + ".png", true},
      {"/profile-avatars/0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.gif", true},
      {"/profile-avatars/" + kDigest + ".jpeg", true},
      {"/profile-avatars/" + kDigest + ".webp", true},
      {"/profile-avatars/" + std::string(64, 'A') + ".png", false},  // upper-case digits
      {"/profile-avatars/" + kDigest + ".jpg", false},
      {"/profile-avatars/" + kDigest + ".png?v=2", false},           // anything after the format
      {"/profile-avatars/" + kDigest + ".png/", false},
      {"/profile-avatars/" + std::string(63, 'a') + ".png", false},  // a digit short
      {"/profile-avatars/" + std::string(65, 'a') + ".png", false},
      {"/profile-avatars/../" + kDigest + ".png", false},
      {"profile-avatars/" + kDigest + ".png", false},
      {"https://cdn.example.com/profile-avatars/" + kDigest + ".png", false},
      {"data:image/png;base64,iVBORw0K", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The cache's public check and the parser must give the same answer; otherwise a path could be
    // accepted that can't be split into a digest and a file name.
    EXPECT_EQ(ProfileAvatarCache::accepts(c.path), c.accepted);
    const auto parts = parseAvatarPath(c.path);
    EXPECT_EQ(parts.has_value(), c.accepted);
    if (parts) {
      // The file name is the path without its folder, digest and format joined by a dot. This is
      // the shape the disk store takes as a file.
      EXPECT_EQ(parts->digest + "." + parts->format, parts->fileName);
    }
  }
}

TEST(AvatarCacheRules, TheStoreTakesDigestsAsScopesAndDigestsWithAFormatAsFiles) {
  struct Case {
    std::string name;
    bool scope;
    bool file;
  };
  // No row is both a scope and a file, so a folder name can't be passed as a file or the other way
  // round. Refusing "..", and names with a slash, keeps keys from leading out of the store's
  // folder.
  const std::vector<Case> cases = {
      {kDigest, true, false},
      {kDigest + ".png", false, true},
      {kDigest + ".webp", false, true},
      {kDigest + ".png.part", false, false},
      {kDigest + ".jpg", false, false},
      {"..", false, false},
      {"../" + kDigest, false, false},
      {std::string(64, 'F'), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument picks the rule: false asks for a bare digest (a scope), true for a
    // digest with a format (a file).
    EXPECT_EQ(isStorageName(c.name, false), c.scope);
    EXPECT_EQ(isStorageName(c.name, true), c.file);
  }
}

TEST(AvatarCacheRules, TheEndpointGivesTheDownloadAddressAndTheAccountsScope) {
  struct Case {
    const char* endpoint;
    const char* download;  // of "/profile-avatars/x.png"; empty: no base
    const char* scope;     // of account "user-1"
  };
  // In the first row wss becomes https, and the path, query and fragment of the endpoint are
  // dropped before the avatar's path is put on. An explicit :443 stays in the download address but
  // not in the scope, while :8443 gives a scope of its own.
  const std::vector<Case> cases = {
      {"wss://chat.example.com/ws?v=1#top", "https://chat.example.com/profile-avatars/x.png",
       "e3e8c17ff8c0014e16ddf2d951635c21f6916050cd47ac4cd16488cab5a805b0"},
      // The default port is left out of the origin, so both endpoints share one scope.
      {"wss://chat.example.com:443/ws", "https://chat.example.com:443/profile-avatars/x.png",
       "e3e8c17ff8c0014e16ddf2d951635c21f6916050cd47ac4cd16488cab5a805b0"},
      {"wss://chat.example.com:8443/ws", "https://chat.example.com:8443/profile-avatars/x.png",
       "bb2c92a29fc6fb79d916f1dc9908c3c0a1fed853a6d66c397289e52c85ed43ea"},
      {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080/profile-avatars/x.png",
       "df4044a20f6efc52b75c959b70e18b9adeb0de1fc6c7e91ebf4168f5ffa64a61"},
      {"WS://127.0.0.1:8080/ws", "http://127.0.0.1:8080/profile-avatars/x.png",
       "df4044a20f6efc52b75c959b70e18b9adeb0de1fc6c7e91ebf4168f5ffa64a61"},
      {"https://chat.example.com/ws", "https://chat.example.com/profile-avatars/x.png",
       "e3e8c17ff8c0014e16ddf2d951635c21f6916050cd47ac4cd16488cab5a805b0"},
      {"ws://[::1]:9000/ws", "http://[::1]:9000/profile-avatars/x.png", nullptr},
      {"not a url", "", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const auto base = avatarServerBase(c.endpoint);
    ASSERT_EQ(base.has_value(), *c.download != '\0');
    // A row without a base ends here, as the checks below dereference it.
    if (!base) continue;
    EXPECT_EQ(base->resolve("/profile-avatars/x.png"), c.download);
    // A null scope means that the row checks the address alone.
    if (c.scope != nullptr) {
      EXPECT_EQ(avatarScopeKey(*base, std::string("user-1")), std::optional<std::string>(c.scope));
    }
    // A missing account and an empty one both give no scope, so pictures are never filed under a
    // folder that belongs to no account.
    EXPECT_EQ(avatarScopeKey(*base, std::nullopt), std::nullopt);
    EXPECT_EQ(avatarScopeKey(*base, std::string()), std::nullopt);
  }
}

TEST(AvatarCacheRules, BytesMustHashToTheirPathAndCarryTheirFormatsSignature) {
  struct Case {
    const char* name;
    std::string format;
    std::vector<std::uint8_t> bytes;
    bool signature;
  };
  // The cut-short rows sit one byte under what each format needs: 6 for GIF, 8 for PNG, 3 for
  // JPEG. RIFF is a container that other formats share, so WebP also needs "WEBP" at offset 8,
  // after the four length bytes; with "WAVE" there it fails.
  const std::vector<Case> cases = {
      {"gif87a", "gif", bytesOf("GIF87a"), true},
      {"gif89a", "gif", bytesOf("GIF89a..."), true},
      {"gif cut short", "gif", bytesOf("GIF89"), false},
      {"png", "png", bytesOf("\x89PNG\r\n\x1a\n"), true},
      {"png under 8 bytes", "png", bytesOf("\x89PNG\r\n\x1a"), false},
      {"jpeg", "jpeg", bytesOf("\xFF\xD8\xFF"), true},
      {"jpeg cut short", "jpeg", bytesOf("\xFF\xD8"), false},
      {"webp", "webp", bytesOf("RIFF\x10\0\0\0WEBPVP8 "), true},
      {"riff that is not webp", "webp", bytesOf("RIFF\x10\0\0\0WAVE"), false},
      {"png bytes named gif", "gif", bytesOf("\x89PNG\r\n\x1a\n"), false},
      {"text", "png", bytesOf("<html>hello</html>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasFormatSignature(c.format, c.bytes), c.signature);
    // The digest is taken from the very bytes under test, so the hash always fits and the result
    // rests on the signature alone. The empty file name shows that the check does not depend on
    // it.
    const AvatarPath matching{sha256Hex(c.bytes), c.format, ""};
    EXPECT_EQ(validAvatarBytes(matching, c.bytes), c.signature);
    // Now the digest belongs to other bytes, so even a row with the right signature must fail.
    const AvatarPath other{sha256Hex(bytesOf("another picture")), c.format, ""};
    EXPECT_FALSE(validAvatarBytes(other, c.bytes));
  }
  // The digest of a known input; an empty array is never a picture.
  EXPECT_EQ(sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The digest of no bytes is a valid one and matches here, so it can't be the hash that refuses
  // the empty array.
  const std::vector<std::uint8_t> none;
  EXPECT_FALSE(validAvatarBytes({sha256Hex(none), "png", ""}, none));
}

TEST(AvatarCacheRules, TenMebibytesIsThePicturesLimit) {
  // Both arrays carry a JPEG signature and their own digest, which leaves the size as the only
  // difference: the limit itself passes, one byte more does not.
  for (const std::size_t size : {kMaxPictureBytes, kMaxPictureBytes + 1}) {
    std::vector<std::uint8_t> bytes(size, 0);
    const std::string_view signature = "\xFF\xD8\xFF";
    std::copy(signature.begin(), signature.end(), bytes.begin());
    EXPECT_EQ(validAvatarBytes({sha256Hex(bytes), "jpeg", ""}, bytes), size == kMaxPictureBytes) << size;
  }
}

}  // namespace
}  // namespace quatrima::avatar_cache
