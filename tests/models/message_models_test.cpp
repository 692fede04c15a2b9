/*
 * Checks how chat messages, friend messages, file shares and sound clips are read from JSON, and
 * how messages are then changed by merge and withContent. Readers of messages take the reading
 * time as an argument, which stands in when no usable creation time is given. The merge tests
 * start from one filled, decrypted message and compare what it keeps with what an update replaces.
 * Another test feeds the same texts to two profile caches in step, to show that two ways of
 * reading through a cache agree.
 */
#include <gtest/gtest.h>

#include "app/models/channel_file_share.h"
#include "app/models/chat_message.h"
#include "app/models/friend_message.h"
#include "app/models/profile_cache.h"
#include "app/models/sound_stage_clip.h"
#include "model_key_tables.h"

namespace quatrima {
namespace {

using nlohmann::json;
using namespace std::chrono;

// The reading time passed to the message readers. It lies two hours after kCreated, so a test can
// tell a creation time that was read from one that fell back to the reading time.
const DateTime kNow = sys_days{year{2024} / 3 / 5} + hours{12};
// The same instant as the text "2024-03-05T10:00:00Z" used throughout these tests.
const DateTime kCreated = sys_days{year{2024} / 3 / 5} + hours{10};

ChatMessage readChat(const json& map) { return ChatMessage::fromJson(map, kNow); }
FriendMessage readFriend(const json& map) { return FriendMessage::fromJson(map, kNow); }

// ---- ChatMessage --------------------------------------------------------------------------

TEST(ChatMessage, ReadsEveryKeyIncludingTheSnakeCaseForms) {
  // Pairs each accepted spelling with the member it must fill. Several spellings share a member,
  // such as the four for name, so a spelling dropped from the reader shows up here by itself.
  expectTextKeys<ChatMessage>({{"id", &ChatMessage::id},
                               {"channelId", &ChatMessage::channelId},
                               {"channel_id", &ChatMessage::channelId},
                               {"userId", &ChatMessage::userId},
                               {"user_id", &ChatMessage::userId},
                               {"name", &ChatMessage::name},
                               {"displayName", &ChatMessage::name},
                               {"display_name", &ChatMessage::name},
                               {"username", &ChatMessage::name},
                               {"accountName", &ChatMessage::accountName},
                               {"account_name", &ChatMessage::accountName},
                               {"content", &ChatMessage::content},
                               {"avatarColor", &ChatMessage::avatarColor},
                               {"avatar_color", &ChatMessage::avatarColor},
                               {"avatarImage", &ChatMessage::avatarImage},
                               {"avatar_image", &ChatMessage::avatarImage},
                               {"nameColor", &ChatMessage::nameColor},
                               {"name_color", &ChatMessage::nameColor}},
                              readChat);
  expectFlagKeys<ChatMessage>({{"pinned", &ChatMessage::pinned, false}}, readChat);

  const std::string at = "2024-03-05T10:00:00Z";
  // All four times are given only in snake case. The numeric replyTo must arrive as the text "17",
  // since ids are held as text.
  const auto snake = readChat({{"created_at", at}, {"edited_at", at}, {"deleted_at", at},
                               {"expires_at", at}, {"replyTo", 17}});
  EXPECT_EQ(snake.createdAt, kCreated);
  EXPECT_EQ(snake.editedAt, kCreated);
  EXPECT_EQ(snake.deletedAt, kCreated);
  EXPECT_EQ(snake.expiresAt, kCreated);
  EXPECT_EQ(snake.replyTo, "17");
  EXPECT_FALSE(snake.decrypted);
}

// An empty object is a valid message: looks get their default colour, optional fields stay unset
// and the creation time becomes the reading time.
TEST(ChatMessage, DefaultsAndTheReadingTimeForAMissingCreationTime) {
  const auto message = readChat(json::object());
  EXPECT_EQ(message.createdAt, kNow);
  EXPECT_EQ(message.avatarColor, "#55e7ff");
  EXPECT_EQ(message.nameColor, "#55e7ff");
  EXPECT_FALSE(message.replyTo);
  EXPECT_FALSE(message.editedAt);
  EXPECT_TRUE(message.reactions.empty());
  // A date that does not parse counts as missing. A null under the first spelling does not end the
  // search, so created_at is still used. A JSON value that is no object reads like an empty one.
  EXPECT_EQ(readChat({{"createdAt", "not a date"}}).createdAt, kNow);
  EXPECT_EQ(readChat({{"createdAt", nullptr}, {"created_at", "2024-03-05T10:00:00Z"}}).createdAt,
            kCreated);
  EXPECT_EQ(readChat(json("malformed")).createdAt, kNow);
}

TEST(ChatMessage, ReactionsFromAnObjectOrItsJsonText) {
  const ReactionMap twoUsers{{"👍", ImmutableList<std::string>{"u1", "u2"}}};
  struct Case {
    const char* what;
    json reactions;
    ReactionMap expected;
  };
  // Input of the wrong shape gives no reactions and does not throw, whether it comes directly or
  // inside a text. One level down the rule differs: an emoji whose value is no list keeps its key
  // with no users. Ids that are not text are converted, so 7 and true become "7" and "true".
  const Case cases[] = {
      {"object", {{"👍", {"u1", "u2"}}}, twoUsers},
      {"json text", R"({"👍":["u1","u2"]})", twoUsers},
      {"text that is no json", "{nope", {}},
      {"empty text", "", {}},
      {"list", json::array({"👍"}), {}},
      {"text of a list", R"(["👍"])", {}},
      {"value that is no list", {{"❤️", "u1"}}, {{"❤️", ImmutableList<std::string>{}}}},
      {"ids in their text form", {{"🔥", {7, true}}},
       {{"🔥", ImmutableList<std::string>{"7", "true"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readChat({{"reactions", c.reactions}}).reactions, c.expected);
  }
  // A text keeps the order in which the server wrote the reactions.
  const auto ordered = readChat({{"reactions", R"({"🔥":[],"👍":[],"❤️":[]})"}}).reactions;
  // The text lists the emoji in the reverse of their byte order, which is heart, thumb, flame.
  // Parsing it into nlohmann's default object, which sorts its keys, would therefore fail this
  // check.
  std::vector<std::string> keys;
  for (const auto& [emoji, users] : ordered) keys.push_back(emoji);
  EXPECT_EQ(keys, (std::vector<std::string>{"🔥", "👍", "❤️"}));
}

// A message with most fields filled, for the merge tests. It is read with an envelope as content,
// then withContent puts in the plain text and marks it decrypted, so a merge has both a text and a
// flag to keep or lose.
ChatMessage heldMessage() {
  return readChat({{"id", "m1"},
                   {"channelId", "c1"},
                   {"userId", "u1"},
                   {"name", "Ayşe"},
                   {"accountName", "ayse"},
                   {"content", "e2g1.envelope"},
                   {"createdAt", "2024-03-05T10:00:00Z"},
                   {"avatarImage", "/profile-avatars/a.png"},
                   {"replyTo", "m0"},
                   {"pinned", true},
                   {"reactions", {{"👍", {"u2"}}}},
                   {"expiresAt", "2024-03-06T10:00:00Z"}})
      .withContent("merhaba");
}

// Read through the profile cache in one walk, a message reads as it does from the object the
// cache filled in; both caches refresh alike. The cache first learns a user from a roster entry
// that carries keys the messages lack.
TEST(ChatMessage, ReadThroughTheProfileCacheAsFromTheFilledObject) {
  // The order matters, because what the caches learn from one text carries over to the next. The
  // later texts cover a null name, a repeated key, a colour that is a number, a null userId with
  // user_id behind it, a message without a user and a value that is no object.
  const std::string texts[] = {
      R"({"userId":"u1","name":"Ayşe","displayName":"A.","avatarColor":"#112233","presenceStatus":"away","statusText":"selam"})",
      R"({"id":"m1","userId":"u1","content":"merhaba","createdAt":"2024-03-05T10:00:00Z"})",
      R"({"id":"m2","user_id":"u1","name":null,"avatar_color":"#445566","content":"x"})",
      R"({"id":"m3","userId":"u1","name":"Ayşe K.","name":"Ayşe","nameColor":7,"pinned":true})",
      R"({"id":"m4","userId":null,"user_id":"u2","username":"cem","replyTo":"m1","reactions":{"+1":["u1"]}})",
      R"({"id":"m5","content":"no user"})",
      R"([1,2])",
  };
  // Each way of reading has its own cache. With a shared one, the first read would already have
  // refreshed the profile that the second is meant to refresh.
  ProfileCache throughFill;
  ProfileCache oneWalk;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    json_read::ParsedJson parsed;
    ASSERT_TRUE(parsed.read(text));
    // Handed to the cache along with the parsed root, so it is declared here to outlive the view
    // that is read on the next line.
    ProfileCache::Fill fill;
    const ChatMessage expected = ChatMessage::read(throughFill.withCachedProfile(parsed.root(), fill), kNow);
    EXPECT_EQ(ChatMessage::read(parsed.root(), kNow, oneWalk), expected);
    // Equal messages are not enough: the stamps of both users must also match after every text, so
    // a cache that refreshed a user differently is caught at the text that caused it.
    for (const char* user : {"u1", "u2"}) EXPECT_EQ(oneWalk.changeStampOf(user), throughFill.changeStampOf(user));
  }
}

// The update has its own id, yet the merged message stays "m1". Content and the decrypted flag are
// kept together, since the held text is still the one shown.
TEST(ChatMessage, MergeKeepsHeldValuesWhereTheUpdateIsEmpty) {
  const ChatMessage held = heldMessage();
  // The creation time is given on purpose. Merge takes it from the update, and an update without
  // one would carry the reading time instead.
  const ChatMessage update = readChat({{"id", "other"}, {"createdAt", "2024-03-05T11:00:00Z"}});
  const ChatMessage merged = held.merge(update);
  EXPECT_EQ(merged.id, "m1");
  EXPECT_EQ(merged.channelId, "c1");
  EXPECT_EQ(merged.userId, "u1");
  EXPECT_EQ(merged.name, "Ayşe");
  EXPECT_EQ(merged.accountName, "ayse");
  EXPECT_EQ(merged.content, "merhaba");
  EXPECT_TRUE(merged.decrypted);
  EXPECT_EQ(merged.replyTo, "m0");
  EXPECT_EQ(merged.expiresAt, held.expiresAt);
  EXPECT_EQ(merged.reactions, held.reactions);
  // Always taken from the update: creation time, looks and the pin.
  EXPECT_EQ(merged.createdAt, kCreated + hours(1));
  EXPECT_EQ(merged.avatarImage, "");
  // A missing pin reads as false and merge takes it as it is, so an update that leaves the key out
  // unpins the message.
  EXPECT_FALSE(merged.pinned);
}

// Values present in the update win. Reactions are replaced as a whole, not joined: the held thumb
// from u2 is gone once the update brings the flame from u3.
TEST(ChatMessage, MergeTakesTheUpdatesValues) {
  const ChatMessage held = heldMessage();
  const ChatMessage update = readChat({{"name", "Ayşe Y."},
                                       {"content", "e2g1.new"},
                                       {"reactions", {{"🔥", {"u3"}}}},
                                       {"editedAt", "2024-03-05T10:30:00Z"}});
  const ChatMessage merged = held.merge(update);
  EXPECT_EQ(merged.name, "Ayşe Y.");
  EXPECT_EQ(merged.content, "e2g1.new");
  EXPECT_FALSE(merged.decrypted);  // the new content still waits for decryption
  EXPECT_EQ(merged.reactions, update.reactions);
  EXPECT_EQ(merged.editedAt, update.editedAt);
}

// The update has no content, which would normally keep the held text. Its deletion time overrides
// that rule, so the text is emptied and the decrypted flag falls with it.
TEST(ChatMessage, MergeOfADeletionEmptiesTheContent) {
  const ChatMessage merged =
      heldMessage().merge(readChat({{"deletedAt", "2024-03-05T10:30:00Z"}}));
  EXPECT_EQ(merged.content, "");
  EXPECT_FALSE(merged.decrypted);
  EXPECT_TRUE(merged.deletedAt);
}

TEST(ChatMessage, WithContentKeepsEverythingElse) {
  const ChatMessage original = readChat({{"id", "m1"}, {"content", "e2g1.x"}, {"pinned", true},
                                         {"reactions", {{"👍", {"u2"}}}},
                                         {"createdAt", "2024-03-05T10:00:00Z"},
                                         {"editedAt", "2024-03-05T10:10:00Z"}});
  const ChatMessage opened = original.withContent("açık metin");
  EXPECT_EQ(opened.content, "açık metin");
  EXPECT_TRUE(opened.decrypted);
  // Comparing with a copy that differs in just these two fields also covers the fields not named
  // here, such as the edit time and the pin.
  ChatMessage expected = original;
  expected.content = "açık metin";
  expected.decrypted = true;
  EXPECT_EQ(opened, expected);
  EXPECT_TRUE(opened.reactions.sameAs(original.reactions));
}

// ---- FriendMessage ------------------------------------------------------------------------

TEST(FriendMessage, ReadsEveryKey) {
  // Follows the same spellings as a chat message, with a receiver in place of a channel.
  expectTextKeys<FriendMessage>({{"id", &FriendMessage::id},
                                 {"userId", &FriendMessage::userId},
                                 {"user_id", &FriendMessage::userId},
                                 {"receiverId", &FriendMessage::receiverId},
                                 {"receiver_id", &FriendMessage::receiverId},
                                 {"name", &FriendMessage::name},
                                 {"displayName", &FriendMessage::name},
                                 {"display_name", &FriendMessage::name},
                                 {"username", &FriendMessage::name},
                                 {"accountName", &FriendMessage::accountName},
                                 {"account_name", &FriendMessage::accountName},
                                 {"content", &FriendMessage::content},
                                 {"avatarColor", &FriendMessage::avatarColor},
                                 {"avatar_color", &FriendMessage::avatarColor},
                                 {"avatarImage", &FriendMessage::avatarImage},
                                 {"avatar_image", &FriendMessage::avatarImage},
                                 {"nameColor", &FriendMessage::nameColor},
                                 {"name_color", &FriendMessage::nameColor}},
                                readFriend);
  EXPECT_EQ(readFriend({{"created_at", "2024-03-05T10:00:00Z"}}).createdAt, kCreated);
  // A bare number is not taken as a time, so the creation time falls back to the reading time.
  EXPECT_EQ(readFriend({{"createdAt", 12}}).createdAt, kNow);
  const FriendMessage opened =
      readFriend({{"id", "d1"}, {"content", "e2e1.x"}}).withContent("selam");
  EXPECT_EQ(opened.id, "d1");
  EXPECT_EQ(opened.content, "selam");
  EXPECT_TRUE(opened.decrypted);
}

// ---- ChannelFileShare, SoundStageClip -----------------------------------------------------

TEST(ChannelFileShare, ReadsKeysWithItsDefaults) {
  // With only an id given, the owner, file name and category fall back to fixed display values,
  // not to empty texts, and the size to 0.
  const auto bare = ChannelFileShare::fromJson({{"shareId", "s1"}});
  EXPECT_EQ(bare.id, "s1");
  EXPECT_EQ(bare.ownerName, "Bilinmeyen kullanıcı");
  EXPECT_EQ(bare.fileName, "dosya");
  EXPECT_EQ(bare.category, "file");
  EXPECT_EQ(bare.size, 0);
  // When both spellings are present, id wins over shareId.
  EXPECT_EQ(ChannelFileShare::fromJson({{"id", "a"}, {"shareId", "b"}}).id, "a");
  // A size may come as a number or as a text of digits. A fraction is not rounded or cut: 1.5
  // gives 0, not 1.
  EXPECT_EQ(ChannelFileShare::fromJson({{"size", "1024"}}).size, 1024);
  EXPECT_EQ(ChannelFileShare::fromJson({{"size", 2048}}).size, 2048);
  EXPECT_EQ(ChannelFileShare::fromJson({{"size", 1.5}}).size, 0);
  const auto full = ChannelFileShare::fromJson({{"channelId", "c"}, {"ownerClientId", "oc"},
                                                {"ownerUserId", "ou"}, {"ownerName", "Can"},
                                                {"fileName", "a.txt"}, {"category", "image"}});
  EXPECT_EQ(full.channelId, "c");
  EXPECT_EQ(full.ownerClientId, "oc");
  EXPECT_EQ(full.ownerUserId, "ou");
  EXPECT_EQ(full.ownerName, "Can");
  EXPECT_EQ(full.fileName, "a.txt");
  EXPECT_EQ(full.category, "image");
}

TEST(SoundStageClip, ReadsKeysAndRejectsASizeThatIsNoNumber) {
  const auto clip = SoundStageClip::fromJson({{"id", "k1"}, {"uploaderId", "u1"},
                                              {"uploaderName", "Can"}, {"name", "Alkış"},
                                              {"mime", "audio/ogg"}, {"sizeBytes", 1234}});
  EXPECT_EQ(clip.id, "k1");
  EXPECT_EQ(clip.uploaderId, "u1");
  EXPECT_EQ(clip.uploaderName, "Can");
  EXPECT_EQ(clip.name, "Alkış");
  EXPECT_EQ(clip.mime, "audio/ogg");
  // The clip's size is stricter than a file share's. Null passes, but "1234" throws JsonTypeError,
  // where a file share would read such a text as a number; callers must expect that exception.
  EXPECT_NO_THROW(SoundStageClip::fromJson({{"sizeBytes", nullptr}}));
  EXPECT_THROW(SoundStageClip::fromJson({{"sizeBytes", "1234"}}), JsonTypeError);
  // An empty object gives exactly a default-constructed clip, so the reader adds no defaults of
  // its own.
  EXPECT_EQ(SoundStageClip::fromJson(json::object()), SoundStageClip{});
}

}  // namespace
}  // namespace quatrima
