// The chat wallpaper against a temporary support folder and an in-memory preference store.
#include "app/services/chat_wallpaper/chat_wallpaper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/loop_pump.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/temp_folder.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;
using namespace chat_wallpaper_text;

// Bit-by-bit CRC-32 as PNG chunks use it. `0u - (crc & 1u)` is all ones when the low bit is set
// and zero otherwise, so the polynomial is mixed in without a branch. Reading the bytes as
// unsigned char keeps values such as 0x89 from being sign-extended into the upper bits.
std::uint32_t crc32Of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the highest byte first: 640 is 0x00000280 and becomes the bytes 00
// 00 02 80.
std::string bigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers the type and the data; mixing these
// up would make the chunk invalid.
std::string chunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// The start of a PNG of that size: enough for its header to be read, not its pixels. Padded
// with zero bytes to `length` when given.
std::string pngHead(std::uint32_t width, std::uint32_t height, std::size_t length = 0) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The explicit length 5 keeps the zero bytes: without it the literal would end after two, giving
  // a header of 10 bytes instead of the 13 that IHDR needs.
  png += chunk("IHDR", bigEndian(width) + bigEndian(height) + std::string("\x08\x02\x00\x00\x00", 5));
  png += chunk("IDAT", std::string("\x78\x9c", 2));
  // The unpadded file is 47 bytes: 8 of signature, 25 for IHDR and 14 for IDAT. A smaller
  // `length`, such as the default 0, cuts nothing off.
  if (png.size() < length) png.resize(length, '\0');
  return png;
}

class ChatWallpaperTest : public ::testing::Test {
 protected:
  // Picked files go beside the support folder, not into it, so they never show up in copies().
  // Writing the same name again replaces the file.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder.path() / "picked" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs the operation to its end; its failure text, empty when it succeeded.
  std::string outcome(qtk::Future<void> running) {
    EXPECT_TRUE(test::pumpUntil([&] { return running.isReady(); }, nullptr, std::chrono::seconds(10)))
        << "waited for the wallpaper operation";
    // A timeout also returns empty text, but the expectation above has already failed the test by
    // then.
    if (!running.isReady() || !running.hasError()) return {};
    try {
      running.get();
    } catch (const std::exception& failure) {
      return failure.what();
    }
    // Reached only if get() returns although an error was reported; the text keeps that from
    // looking like success.
    return "?";
  }

  std::vector<std::string> copies() const {
    std::vector<std::string> names;
    // Iterating over a missing folder would throw, and the folder may not exist before the first
    // choice.
    if (!fs::exists(wallpaper->folder())) return names;
    for (const auto& entry : fs::directory_iterator(wallpaper->folder())) names.push_back(entry.path().filename().string());
    return names;
  }

  // The order of these members matters: the wallpaper's initializer uses both the folder and the
  // store, so they must be declared before it.
  test::TempFolder folder;
  std::shared_ptr<platform::InMemoryPreferenceStore> prefs = std::make_shared<platform::InMemoryPreferenceStore>();
  std::shared_ptr<ChatWallpaper> wallpaper = ChatWallpaper::make(prefs, folder.path() / "support");
};

TEST_F(ChatWallpaperTest, PicturesWithinTheLimitsAreTakenOthersRefusedWithTheirText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string failure;
  };
  // 16384 x 2000 is 32,768,000 pixels and passes. 16385 x 10 is just 163,850 but is refused for
  // its long side, and 8000 x 6000 is refused for its 48,000,000 pixels although both sides are
  // short enough. Both refusals share one text.
  const Case cases[] = {
      {"exactly-20-mib.png", pngHead(640, 480, ChatWallpaper::kMostBytes), ""},
      {"one-byte-more.png", pngHead(640, 480, ChatWallpaper::kMostBytes + 1), kFileTooLarge},
      {"wide.png", pngHead(16384, 2000), ""},
      {"too-wide.png", pngHead(16385, 10), kTooManyPixels},
      {"too-many-pixels.png", pngHead(8000, 6000), kTooManyPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(wallpaper->select(write(c.name, c.bytes).string())), c.failure);
  }
  // Not a picture: the decoder's own words, and the previous choice stays.
  const std::optional<fs::path> before = wallpaper->value();
  // The name ends in .png, so the refusal has to come from the content.
  EXPECT_FALSE(outcome(wallpaper->select(write("notes.png", "just some text, not a picture").string())).empty());
  EXPECT_EQ(wallpaper->value(), before);
  EXPECT_EQ(copies().size(), 1u) << "one copy of the last picture taken";
}

TEST_F(ChatWallpaperTest, ANewChoiceReplacesTheCopyAndTheStoredPathAndResetReturnsToDefault) {
  std::vector<std::optional<fs::path>> heard;
  // Records the value as it stands at each notification; the count of 2 checked below means one
  // notification per successful choice.
  auto listening = wallpaper->listen([&] { heard.push_back(wallpaper->value()); });
  const fs::path first = write("a.png", pngHead(10, 10));
  ASSERT_EQ(outcome(wallpaper->select(first.string())), "");
  ASSERT_TRUE(wallpaper->value());
  // Copied out because the next choice replaces the value, and the old path is needed to see that
  // its file is gone.
  const fs::path firstCopy = *wallpaper->value();
  EXPECT_EQ(firstCopy.parent_path(), folder.path() / "support" / "chat_wallpapers");
  EXPECT_TRUE(firstCopy.filename().string().starts_with("wallpaper-"));
  EXPECT_EQ(firstCopy.extension(), ".img");
  EXPECT_EQ(prefs->getString(kChatWallpaperPathKey), firstCopy.string());
  EXPECT_TRUE(fs::exists(first)) << "the picked file is never touched";

  ASSERT_EQ(outcome(wallpaper->select(write("b.png", pngHead(20, 20)).string())), "");
  EXPECT_FALSE(fs::exists(firstCopy));
  EXPECT_EQ(copies().size(), 1u);
  EXPECT_EQ(heard.size(), 2u);

  // A second operation while one runs is refused at once.
  auto running = wallpaper->select(write("c.png", pngHead(30, 30)).string());
  EXPECT_EQ(outcome(wallpaper->reset()), kBusy);
  EXPECT_EQ(outcome(std::move(running)), "");

  const fs::path last = *wallpaper->value();
  ASSERT_EQ(outcome(wallpaper->reset()), "");
  EXPECT_EQ(wallpaper->value(), std::nullopt);
  EXPECT_FALSE(prefs->contains(kChatWallpaperPathKey));
  EXPECT_FALSE(fs::exists(last));
  EXPECT_TRUE(copies().empty());
  // Again with nothing set: nothing to remove, still the default.
  EXPECT_EQ(outcome(wallpaper->reset()), "");
  EXPECT_EQ(wallpaper->value(), std::nullopt);
}

TEST_F(ChatWallpaperTest, OnlyItsOwnCopiesAreEverDeleted) {
  // Stored paths outside the folder, or inside it under another name, are the user's files.
  const fs::path outside = write("mine.png", pngHead(10, 10));
  // Lies in the wallpaper's own folder but lacks the "wallpaper-" prefix, so being in the right
  // folder must not be enough for deletion.
  const fs::path stranger = folder.path() / "support" / "chat_wallpapers" / "holiday.png";
  fs::create_directories(stranger.parent_path());
  std::ofstream(stranger) << pngHead(10, 10);
  for (const fs::path& stored : {outside, stranger}) {
    SCOPED_TRACE(stored.string());
    // Every round gets a new object on a store that already holds the path, as after a restart;
    // load() then takes the path over as the value.
    auto fresh = ChatWallpaper::make(std::make_shared<platform::InMemoryPreferenceStore>(
                                         std::map<std::string, nlohmann::json>{{kChatWallpaperPathKey, stored.string()}}),
                                     folder.path() / "support");
    ASSERT_EQ(outcome(fresh->load()), "");
    EXPECT_EQ(fresh->value(), stored);
    // Replacing and resetting are the two steps that delete a previous copy, so the stored file is
    // checked after both.
    ASSERT_EQ(outcome(fresh->select(write("new.png", pngHead(10, 10)).string())), "");
    EXPECT_TRUE(fs::exists(stored));
    ASSERT_EQ(outcome(fresh->reset()), "");
    EXPECT_TRUE(fs::exists(stored));
  }
}

TEST_F(ChatWallpaperTest, AStoredChoiceWhoseFileIsGoneShowsTheDefaultAndAFailedSaveKeepsThePrevious) {
  // The path is stored but no file is made there. Loading has to succeed all the same and give no
  // value.
  prefs->set(kChatWallpaperPathKey, (folder.path() / "gone.img").string());
  ASSERT_EQ(outcome(wallpaper->load()), "");
  EXPECT_EQ(wallpaper->value(), std::nullopt);
  EXPECT_TRUE(prefs->contains(kChatWallpaperPathKey)) << "left in the store until the next choice";

  // From here on saving fails, for the choice and for the reset alike. Each must report its own
  // fixed text rather than "disk full".
  prefs->answerFlush([] { return qtk::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full"))); });
  EXPECT_EQ(outcome(wallpaper->select(write("a.png", pngHead(10, 10)).string())), kNotSaved);
  EXPECT_EQ(wallpaper->value(), std::nullopt);
  EXPECT_TRUE(copies().empty()) << "the half-made copy is deleted";
  // The new path was put back to the earlier one, so a failed save leaves the store as it was,
  // even though that path leads to no file.
  EXPECT_EQ(prefs->getString(kChatWallpaperPathKey), (folder.path() / "gone.img").string());
  EXPECT_EQ(outcome(wallpaper->reset()), kNotReset);
}

}  // namespace
}  // namespace quatrima
