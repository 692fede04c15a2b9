// The session messages decoded before they are handled, the profile cache and the voice status.
#include <gtest/gtest.h>

#include "app/models/json_read.h"
#include "app/models/profile_cache.h"
#include "app/models/server_session_messages.h"
#include "app/models/voice_status.h"

namespace quatrima {
namespace {

using nlohmann::json;

TEST(ProfileCache, FillsKeysAMessageLeavesOut) {
  ProfileCache cache;
  cache.withCachedProfile({{"id", "u1"}, {"displayName", "Ayşe"}, {"avatarColor", "#112233"}});
  const json merged = cache.withCachedProfile({{"userId", "u1"}, {"displayName", "Ayşe K."}});
  EXPECT_EQ(merged["displayName"], "Ayşe K.");
  EXPECT_EQ(merged["avatarColor"], "#112233");
  EXPECT_EQ(merged["userId"], "u1");
  const json anonymous = {{"displayName", "Kimse"}};
  EXPECT_EQ(cache.withCachedProfile(anonymous), anonymous);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(ProfileCache, CopiesOnlyAUserThatLacksSomething) {
  ProfileCache cache;
  json filled;
  const json full = {{"userId", "u1"}, {"id", "conn-1"}, {"name", "Ayşe"}, {"statusText", nullptr}};
  // A user that carries every key the cache holds is read as it came, without a copy.
  EXPECT_EQ(&cache.withCachedProfile(full, filled), &full);
  EXPECT_EQ(&cache.withCachedProfile(full, filled), &full);

  // Leaving keys out gets them back, a null included, and an id found under another key.
  const json partial = {{"user_id", "u1"}, {"name", "Ayşe K."}};
  const json& read = cache.withCachedProfile(partial, filled);
  ASSERT_EQ(&read, &filled);
  EXPECT_EQ(read, (json{{"user_id", "u1"}, {"userId", "u1"}, {"name", "Ayşe K."}, {"statusText", nullptr}}));
  EXPECT_EQ(cache.withCachedProfile(json{{"userId", "u1"}})["name"], "Ayşe K.");
}

// The cache lends a user read in place the keys it lacks, as the filled copy would hold them.
TEST(ProfileCache, AViewReadsWhatTheFilledCopyHolds) {
  const json users[] = {
      {{"id", "conn-1"}, {"userId", "u1"}, {"name", "Ayşe"}, {"avatarColor", "#112233"}, {"statusText", nullptr}},
      {{"userId", "u1"}},
      {{"user_id", "u1"}, {"name", "Ayşe K."}, {"presenceStatus", "away"}},
      {{"id", "u1"}, {"name", "Ayşe K."}, {"name", "Ayşe"}},
      {{"userId", "u1"}, {"nameColor", 7}, {"avatarColor", 7.0}},
      {{"userId", "u1"}, {"avatarColor", nullptr}},
      {{"userId", "u2"}, {"username", "cem"}},
      {{"name", "nobody"}},
  };
  ProfileCache copies;
  ProfileCache views;
  for (const json& user : users) {
    SCOPED_TRACE(user.dump());
    const json filled = copies.withCachedProfile(user);
    // The parsed text must outlive its reading.
    const std::string text = user.dump();
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    ProfileCache::Fill fill;
    const json_read::View view = views.withCachedProfile(parsed.root(), fill);
    for (const char* key : {"id", "userId", "name", "username", "displayName", "statusText", "avatarColor",
                            "nameColor", "presenceStatus", "profileHash"}) {
      EXPECT_EQ(json_read::hasKey(view, key), json_read::hasKey(filled, key)) << key;
      EXPECT_EQ(json_read::readOptionalText(view, {key}), json_read::readOptionalText(filled, {key})) << key;
    }
    EXPECT_EQ(views.changeStamp(parsed.root()), copies.changeStamp(user));
  }
}

// A user is known by the first of "userId", "user_id" and "id" that it carries and that is not
// null, each with its last value, read in place as from a nlohmann value.
TEST(ProfileCache, KnowsAUserByTheFirstIdItCarries) {
  const struct {
    const char* text;
    const char* id;  // empty: the user is not cached
  } cases[] = {
      {R"({"userId":null,"user_id":"u3","id":"conn-1","name":"Deniz"})", "u3"},
      {R"({"userId":"old","name":"Ela","userId":"u4"})", "u4"},
      {R"({"user_id":null,"id":"u5"})", "u5"},
      {R"({"id":"conn-2","userId":7})", "7"},
      {R"({"userId":null,"name":"nobody"})", ""},
      {R"({"name":"nobody"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    ProfileCache inPlace;
    ProfileCache::Fill fill;
    inPlace.withCachedProfile(parsed.root(), fill);
    ProfileCache fromTree;
    fromTree.withCachedProfile(json::parse(text));
    for (const ProfileCache* cache : {&inPlace, &fromTree}) {
      EXPECT_EQ(cache->size(), std::string(c.id).empty() ? 0u : 1u);
      if (!std::string(c.id).empty()) {
        EXPECT_NE(cache->changeStampOf(c.id), 0u);
      }
      EXPECT_EQ(cache->changeStamp(parsed.root()), cache->changeStampOf(c.id));
    }
  }
}

// Every profile key is remembered and lent under its own spelling, and nothing that merely looks
// like one: keys of one length, of one first letter, and other cases.
TEST(ProfileCache, RemembersEachProfileKeyUnderItsOwnSpelling) {
  const char* const profileKeys[] = {"name",        "username",    "displayName",    "display_name",
                                     "statusText",  "status_text", "avatarColor",    "avatar_color",
                                     "avatarImage", "avatar_image", "nameColor",     "name_color",
                                     "presenceStatus", "presence_status", "profileHash"};
  const char* const otherKeys[] = {"Name", "names", "nam", "", "accountName", "avatarColoR", "presence_statuz",
                                   "presence_status_", "displayname", "content"};
  json full = {{"userId", "u1"}};
  for (const char* key : profileKeys) full[key] = std::string("value of ") + key;
  for (const char* key : otherKeys) full[key] = "not a profile key";
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "read in place" : "read from a nlohmann value");
    ProfileCache cache;
    const std::string text = full.dump();
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    ProfileCache::Fill fill;
    if (inPlace) {
      cache.withCachedProfile(parsed.root(), fill);
    } else {
      cache.withCachedProfile(full);
    }
    const json lacking = {{"userId", "u1"}};
    const json filled = cache.withCachedProfile(lacking);
    for (const char* key : profileKeys) EXPECT_EQ(filled.value(key, json()), full[key]) << key;
    for (const char* key : otherKeys) EXPECT_FALSE(filled.contains(key)) << key;
  }
}

// Profile images sent inline cost megabytes each: the cache keeps those of the users it was
// asked about last, within its byte bound, and every user's small keys for good.
TEST(ProfileCache, KeepsTheAvatarsOfRecentUsersWithinItsByteBound) {
  constexpr int kUsers = 600;
  constexpr std::size_t kAvatarBytes = 1 << 20;
  const std::string avatar = "data:image/png;base64," + std::string(kAvatarBytes - 22, 'A');
  const auto id = [](int index) { return "u" + std::to_string(index); };
  ProfileCache cache;
  // A stored image's server path is small: kept like a name.
  const std::string path = "/profile-avatars/" + std::string(64, 'a') + ".png";
  cache.withCachedProfile({{"userId", "stored"}, {"avatar_image", path}});
  std::uint64_t firstStamp = 0;
  for (int index = 0; index < kUsers; ++index) {
    cache.withCachedProfile({{"userId", id(index)}, {"name", "Kişi " + std::to_string(index)}, {"avatarImage", avatar}});
    if (index == 1) firstStamp = cache.changeStampOf(id(1));
    // The first user is asked about again and again, as the one of an open conversation.
    cache.withCachedProfile({{"userId", id(0)}});
    ASSERT_LE(cache.avatarBytes(), ProfileCache::kAvatarByteBound) << id(index);
  }
  EXPECT_EQ(cache.size(), static_cast<std::size_t>(kUsers) + 1);

  std::size_t avatarsKept = 0;
  for (int index = 0; index < kUsers; ++index) {
    SCOPED_TRACE(id(index));
    const json filled = cache.withCachedProfile({{"userId", id(index)}});
    EXPECT_EQ(filled.value("name", ""), "Kişi " + std::to_string(index));
    if (filled.contains("avatarImage")) ++avatarsKept;
    // The newest users and the one in use keep theirs.
    if (index == 0 || index >= kUsers - 10) {
      EXPECT_EQ(filled.value("avatarImage", ""), avatar);
    }
  }
  EXPECT_EQ(avatarsKept * kAvatarBytes, cache.avatarBytes());
  EXPECT_GE(cache.avatarBytes(), ProfileCache::kAvatarByteBound - kAvatarBytes);
  EXPECT_EQ(cache.withCachedProfile({{"userId", "stored"}}).value("avatar_image", ""), path);
  // A reader that kept what it read for a user whose image was forgotten reads again.
  EXPECT_NE(cache.changeStampOf(id(1)), firstStamp);
  EXPECT_TRUE(cache.changedSince(id(1), firstStamp));
  // An image taken away no longer counts.
  cache.withCachedProfile({{"userId", id(kUsers - 1)}, {"avatarImage", ""}});
  EXPECT_EQ(cache.avatarBytes(), (avatarsKept - 1) * kAvatarBytes);
}

// Whether a user changed since a count, told from the last changes, must be what the stamps tell,
// however few or many changes came since.
TEST(ProfileCache, ChangedSinceTellsWhatTheChangeStampsTell) {
  ProfileCache cache;
  const std::vector<std::string> users = {"u0", "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10", "nobody"};
  std::uint64_t seed = 7;
  for (int step = 0; step < 200; ++step) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const std::string& user = users[(seed >> 33) % (users.size() - 1)];
    // About half the refreshes change nothing, which moves no count.
    cache.withCachedProfile({{"userId", user}, {"name", ((seed >> 20) & 1) != 0 ? "Ayşe" : "Cem"}});
    for (std::uint64_t since = 0; since <= cache.changeCount(); ++since) {
      for (const std::string& id : users) {
        ASSERT_EQ(cache.changedSince(id, since), cache.changeStampOf(id) > since)
            << id << " since " << since << " of " << cache.changeCount();
      }
    }
  }
}

TEST(ServerSessionMessages, MalformedPartsReadAsEmpty) {
  const WelcomeMessage welcome = WelcomeMessage::fromJson(
      {{"capabilities", "all"}, {"updatePolicy", json::array()}, {"iceServers", {{"urls", "stun:a"}}}, {"clientId", 7}});
  EXPECT_FALSE(welcome.capabilities.heartbeat);
  EXPECT_EQ(welcome.capabilities.profileGifMaxBytes, ServerCapabilities::kDefaultProfileGifMaxBytes);
  EXPECT_TRUE(welcome.updatePolicy.minimumVersion.empty());
  EXPECT_TRUE(welcome.iceServers.empty());  // an object, not a list
  EXPECT_EQ(welcome.serverVersion, "unknown");
  EXPECT_EQ(welcome.clientId, "7");

  const AuthSuccessMessage auth = AuthSuccessMessage::fromJson({{"user", "u1"}, {"token", nullptr}});
  EXPECT_TRUE(auth.user.is_object());
  EXPECT_TRUE(auth.userId.empty());
  EXPECT_TRUE(auth.token.empty());
  EXPECT_FALSE(auth.recoveryCode.has_value());

  EXPECT_EQ(UpdatePolicy::fromJson({{"minimumVersion", "\u00a05.0.84 \n"}}).minimumVersion, "5.0.84");
}

TEST(ServerSessionMessages, OnlyATextClientMessageIdNamesAQueuedMessage) {
  EXPECT_EQ(ServerErrorMessage::fromJson({{"clientMessageId", "m-1"}}).clientMessageId, "m-1");
  EXPECT_FALSE(ServerErrorMessage::fromJson({{"clientMessageId", 17}}).clientMessageId.has_value());
  const ServerErrorMessage bare = ServerErrorMessage::fromJson(json::object());
  EXPECT_EQ(bare.messageOr("Hata"), "Hata");
  EXPECT_EQ(ServerErrorMessage::fromJson({{"message", ""}}).messageOr("Hata"), "");
}

TEST(ServerSessionMessages, IceServersExpiryIsTruncatedAndMustBeANumber) {
  EXPECT_EQ(IceServersMessage::fromJson({{"expiresAt", 1750000123.9}}).expiresAt(), 1750000123);
  EXPECT_EQ(IceServersMessage::fromJson(json::object()).expiresAt(), 0);
  EXPECT_THROW(IceServersMessage::fromJson({{"expiresAt", "soon"}}).expiresAt(), JsonTypeError);
  // Out of the 64-bit range: clamped, never a converted-out-of-range value.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(IceServersMessage::fromJson(json::parse(R"({"expiresAt":1e300})")).expiresAt(), kMax);
  EXPECT_EQ(IceServersMessage::fromJson(json::parse(R"({"expiresAt":-1e300})")).expiresAt(), kMin);
  EXPECT_EQ(IceServersMessage::fromJson(json::parse(R"({"expiresAt":18446744073709551615})")).expiresAt(), kMax);
}

TEST(ServerSessionMessages, DottedVersionsCompareNumericallyPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Case& c : {Case{"5.0.83", "5.0.83", 0}, Case{"5.0.9", "5.0.10", -1}, Case{"5.1", "5.0.99", 1},
                        Case{"5.0", "5.0.0", 0}, Case{"5.1-beta", "5.1.0", 0}, Case{"v6", "5.9", 1}}) {
    const int result = compareDottedVersions(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(VoiceStatus, EveryPhaseShowsItsText) {
  const std::pair<VoiceStatus, const char*> cases[] = {
      {VoiceStatus::off, "Ses bağlantısı kapalı"},
      {VoiceStatus::preparingMicrophone, "Mikrofon hazırlanıyor…"},
      {VoiceStatus::joining, "Ses kanalına bağlanıyor…"},
      {VoiceStatus::microphoneFailed, "Mikrofon açılamadı"},
      {VoiceStatus::connected, "Ses kanalına bağlı"},
      {VoiceStatus::microphoneOff, "Mikrofon kapalı"},
      {VoiceStatus::awaitingPushToTalk, "Bas-konuş bekleniyor"},
      {VoiceStatus::speaking, "Konuşuyorsun"},
      {VoiceStatus::renewing, "Ses bağlantısı yenileniyor…"},
      {VoiceStatus::renewed, "Ses bağlantısı yeniden kuruldu."}};
  for (const auto& [status, text] : cases) EXPECT_EQ(voiceStatusText(status), text);
}

}  // namespace
}  // namespace quatrima
