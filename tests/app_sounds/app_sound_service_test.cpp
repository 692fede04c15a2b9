/*
 * Checks the app's sound service without any audio, then the table of sounds and the shipped sound
 * files. The service gets a factory of scripted players, each writing what it was asked into a
 * record that the fixture keeps. A test ends a sound by calling the record's completion callback,
 * then compares the released flags with the service's playing count. The last two tests need no
 * service: one compares each listed occasion with its file and volume, the other reads WAV headers
 * from disk.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/services/app_sounds/app_sound_service.h"

namespace quatrima {
namespace {

namespace fs = std::filesystem;

// What one scripted player was asked, kept outside the player so it outlives its release.
struct PlayerRecord {
  fs::path file;
  // Stays at -1, which is no real volume, until play() is called.
  double volume = -1;
  AudioPlayMode mode = AudioPlayMode::media;
  // Stored here rather than in the player, so the function survives when calling it makes the
  // service destroy that player.
  std::function<void()> onComplete;
  bool released = false;
};

// Stands in for a real player: it makes no sound, and play() returns the answer chosen at
// construction. It never completes by itself; a test has to call the record's onComplete.
class ScriptedPlayer final : public AudioPlayer {
 public:
  ScriptedPlayer(std::shared_ptr<PlayerRecord> record, bool starts) : record_(std::move(record)), starts_(starts) {}
  // The destructor is the only place that sets the flag, so `released` proves the service really
  // destroyed the player.
  ~ScriptedPlayer() override { record_->released = true; }
  void setOnComplete(std::function<void()> onComplete) override { record_->onComplete = std::move(onComplete); }
  bool play(const fs::path& file, double volume, AudioPlayMode mode) override {
    record_->file = file;
    record_->volume = volume;
    record_->mode = mode;
    return starts_;
  }

 private:
  std::shared_ptr<PlayerRecord> record_;
  bool starts_;
};

class AppSoundServiceTest : public ::testing::Test {
 protected:
  // The returned function captures the fixture and reads playersStart each time a player is made,
  // not when factory() is called. Records are appended in creation order, so records[0] belongs to
  // the first sound.
  AppSoundService::PlayerFactory factory() {
    return [this] {
      records.push_back(std::make_shared<PlayerRecord>());
      return std::make_unique<ScriptedPlayer>(records.back(), playersStart);
    };
  }

  std::vector<std::shared_ptr<PlayerRecord>> records;
  bool playersStart = true;
};

TEST_F(AppSoundServiceTest, EachSoundGetsItsOwnPlayerReleasedWhenItEnds) {
  AppSoundService sounds("/opt/quatrima/assets", factory());
  EXPECT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::incomingFriendCall), true));
  EXPECT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::roomMessage), true));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(sounds.playingCount(), 2u);
  EXPECT_EQ(records[0]->file, "/opt/quatrima/assets/sounds/call_incoming.wav");
  EXPECT_DOUBLE_EQ(records[0]->volume, 0.62);
  EXPECT_EQ(records[0]->mode, AudioPlayMode::lowLatency);

  // The later sound ends first: only its player goes.
  records[1]->onComplete();
  EXPECT_TRUE(records[1]->released);
  EXPECT_FALSE(records[0]->released);
  EXPECT_EQ(sounds.playingCount(), 1u);
  records[0]->onComplete();
  EXPECT_TRUE(records[0]->released);
  EXPECT_EQ(sounds.playingCount(), 0u);
}

TEST_F(AppSoundServiceTest, APlayerThatCannotStartIsReleasedAtOnce) {
  playersStart = false;
  AppSoundService sounds("/assets", factory());
  EXPECT_FALSE(sounds.play({"sounds/missing.wav", 0.5}, true));
  // The one record shows that a player was made and asked to start, so the refusal came from
  // play() returning false.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]->released);
  EXPECT_EQ(sounds.playingCount(), 0u);
}

// A burst of messages must not open a player (threads, sockets) per message: past the cap a
// sound is skipped until one of those playing has ended.
TEST_F(AppSoundServiceTest, ABurstPlaysAtMostTheCapAtOnce) {
  AppSoundService sounds("/assets", factory());
  // Fills the service exactly to its cap, so the next play is the first that has to be refused.
  for (std::size_t i = 0; i < AppSoundService::kMaxPlayingAtOnce; ++i) {
    EXPECT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::roomMessage), true));
  }
  EXPECT_FALSE(sounds.play(appSoundFor(AppSoundOccasion::roomMessage), true));
  EXPECT_EQ(records.size(), AppSoundService::kMaxPlayingAtOnce);  // no player made for it
  // Ending one sound frees one place, which the next play takes, bringing the count back to the
  // cap.
  records.front()->onComplete();
  EXPECT_TRUE(sounds.play(appSoundFor(AppSoundOccasion::incomingFriendCall), true));
  EXPECT_EQ(sounds.playingCount(), AppSoundService::kMaxPlayingAtOnce);
}

TEST_F(AppSoundServiceTest, NothingPlaysWithSoundsOffOrAfterDispose) {
  AppSoundService sounds("/assets", factory());
  EXPECT_FALSE(sounds.play(appSoundFor(AppSoundOccasion::roomMessage), false));
  // With sounds off, the factory must not be called at all.
  EXPECT_TRUE(records.empty());

  sounds.play(appSoundFor(AppSoundOccasion::ownCallRinging), true);
  sounds.play(appSoundFor(AppSoundOccasion::voiceMemberJoined), true);
  sounds.dispose();
  EXPECT_TRUE(records[0]->released);
  EXPECT_TRUE(records[1]->released);
  EXPECT_EQ(sounds.playingCount(), 0u);
  EXPECT_FALSE(sounds.play(appSoundFor(AppSoundOccasion::roomMessage), true));
  // Still the two players from before dispose(): the refused play made no third one.
  EXPECT_EQ(records.size(), 2u);
}

TEST(AppSounds, EachOccasionHasItsSoundAndVolume) {
  struct Case {
    AppSoundOccasion occasion;
    AppSound sound;
  };
  const std::vector<Case> cases = {
      {AppSoundOccasion::roomMessage, {"sounds/message.wav", 0.42}},
      {AppSoundOccasion::directMessage, {"sounds/message.wav", 0.42}},
      {AppSoundOccasion::adminAnnouncement, {"sounds/message.wav", 0.42}},
      {AppSoundOccasion::incomingFriendCall, {"sounds/call_incoming.wav", 0.62}},
      {AppSoundOccasion::ownCallRinging, {"sounds/call_outgoing.wav", 0.48}},
      {AppSoundOccasion::friendCallAccepted, {"sounds/call_connected.wav", 0.58}},
      {AppSoundOccasion::screenShareStarted, {"sounds/message.wav", 0.5}},
      {AppSoundOccasion::remoteControlRequest, {"sounds/call_incoming.wav", 0.62}},
      {AppSoundOccasion::remoteControlEnded, {"sounds/call_connected.wav", 0.48}},
      {AppSoundOccasion::remoteControlRejected, {"sounds/message.wav", 0.45}},
      {AppSoundOccasion::voiceMemberJoined, {"sounds/voice_join.wav", 0.52}},
      {AppSoundOccasion::voiceMemberLeft, {"sounds/voice_leave.wav", 0.52}},
      {AppSoundOccasion::diagnosticSoundTest, {"sounds/message.wav", 0.55}},
  };
  for (const auto& c : cases) {
    // The enum has no printable name here, so a failure shows its number.
    EXPECT_EQ(appSoundFor(c.occasion), c.sound) << static_cast<int>(c.occasion);
  }
}

// The shipped sounds are short 16-bit PCM WAV files that the program finds beside itself.
TEST(AppSounds, EverySoundIsAShortWavAsset) {
  for (std::string_view asset : kAppSoundAssets) {
    SCOPED_TRACE(asset);
    // Checks both the source tree and the runtime folder, so an asset missing from either one
    // fails.
    for (const fs::path& root : {fs::path(QUATRIMA_SOURCE_DIR) / "assets", fs::path(QUATRIMA_RUNTIME_DIR) / "assets"}) {
      std::ifstream in(root / asset, std::ios::binary);
      // ASSERT leaves the whole test, so the first unreadable file or wrong header also ends the
      // checks of the assets after it.
      ASSERT_TRUE(in) << (root / asset);
      std::string header(44, '\0');
      in.read(header.data(), 44);
      ASSERT_EQ(header.substr(0, 4), "RIFF");
      // Eight bytes from offset 8 cover the form type and the first chunk's name, so the format
      // chunk must come first for the fixed offsets below to hold.
      ASSERT_EQ(header.substr(8, 8), "WAVEfmt ");
      // Reads a little-endian number from its highest byte down: the bytes 10 00 (hex) give 0,
      // then 0 << 8 | 0x10 = 16. The unsigned cast keeps bytes of 0x80 and above from being
      // sign-extended.
      auto le = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(header[at + i]);
        return value;
      };
      EXPECT_EQ(le(20, 2), 1u);   // PCM
      EXPECT_EQ(le(34, 2), 16u);  // bits per sample
      // Data size divided by bytes per second: 44100 bytes at 88200 per second last 0.5 s. The
      // size is read at offset 40, so the data chunk must directly follow a 16-byte format chunk.
      const double seconds = static_cast<double>(le(40, 4)) / le(28, 4);
      EXPECT_GT(seconds, 0.1);
      EXPECT_LT(seconds, 2.0);
    }
  }
}

}  // namespace
}  // namespace quatrima
