/*
 * Runs the microphone test on virtual time with loopbacks that open no device. A start builds a
 * request from the host's settings and asks the factory for a loopback; once that runs, a timer
 * reads its level into the host's state until the test is stopped or disposed. The cases cover
 * refusal, fallback, failure and overlapping starts, and check that no loopback or timer is left
 * behind. State, status text and notification count are read from the host, requests and stops
 * from the fake loopbacks.
 */
#include "app/services/audio/mic_test.h"

#include <gtest/gtest.h>

#include "audio/audio_test_host.h"
#include "audio/fake_mic_loopback.h"
#include "toolkit/async/scheduler.h"

namespace quatrima {
namespace {

using namespace std::chrono_literals;

class MicTestTest : public testing::Test {
 protected:
  // Checks only that the start has finished. A refused or failed start finishes too, so each test
  // looks at the state or status for the outcome.
  void start(bool processed = false) {
    const qtk::Future<void> starting = micTest.startMicTest(processed);
    loop->runUntilIdle();
    ASSERT_TRUE(starting.isReady());
  }

  qtk::ScopedVirtualScheduler loop;
  test::AudioTestHost host;
  test::FakeMicLoopbacks loopbacks;
  MicTest micTest{host, loopbacks.factory()};
};

TEST_F(MicTestTest, StartsWithTheChosenDevicesAndTheSavedGain) {
  // The volume of 250 is limited to 200 percent, which gives the gain of 2.0 below; the engine
  // "off" and the disabled normalizing turn into the two false flags.
  host.snapshot = host.snapshot->copyWith(
      {.inputDeviceId = std::string("mic-1"), .outputDeviceId = std::string("spk-1"), .noiseEngine = std::string("off"),
       .micVolume = 250.0, .autoNormalize = false});
  start(/*processed=*/true);
  ASSERT_EQ(loopbacks.made.size(), 1u);
  const MicLoopbackRequest& request = loopbacks.made[0]->request;
  EXPECT_EQ(request.inputDeviceId, "mic-1");
  EXPECT_EQ(request.outputDeviceId, "spk-1");
  EXPECT_EQ(request.gain, 2.0);
  EXPECT_TRUE(request.processed);
  EXPECT_FALSE(request.noiseSuppression);
  EXPECT_FALSE(request.autoGain);
  EXPECT_TRUE(host.state().micTestActive());
  EXPECT_EQ(host.state().status(), mic_test_text::kProcessedRunning);

  // Starting over a running test replaces it, so two loopbacks were made but only one still runs.
  start();
  EXPECT_EQ(host.state().status(), mic_test_text::kRawRunning);
  EXPECT_EQ(loopbacks.running(), 1u);
}

TEST_F(MicTestTest, IsRefusedWhileVoiceOrAFriendCallHoldsTheMicrophone) {
  host.engine.liveStream = true;
  start();
  // The stream is switched off again so that the second refusal can come only from the friend
  // call. Each refusal sets the status and notifies once, which gives the count of 2.
  host.engine.liveStream = false;
  RoomUser peer;
  peer.id = "c2";
  host.snapshot = host.snapshot->copyWith({.activeCallId = std::string("call-1"), .activeCallPeer = peer});
  start();
  EXPECT_TRUE(loopbacks.made.empty());
  EXPECT_FALSE(host.state().micTestActive());
  EXPECT_EQ(host.state().status(), mic_test_text::kLeaveCallFirst);
  EXPECT_EQ(host.notifications, 2);
}

TEST_F(MicTestTest, TheMeterNotifiesOnlyWhenTheLevelMovesMoreThanTheStep) {
  start();
  const int before = host.notifications;
  // Each reading is compared with the last one shown, not the last one taken: 0.52 is 0.02 from
  // 0.50 and stays silent, 0.53 is 0.03 away and is shown, and 0.51 is then 0.02 from 0.53 and
  // stays silent.
  const struct {
    double meter;  // what the meter should read next
    bool notifies;
  } steps[] = {{0.50, true}, {0.52, false}, {0.53, true}, {0.51, false}, {0.0, true}, {1.0, true}};
  double shown = 0;
  int expected = before;
  for (const auto& step : steps) {
    // The meter shows six times the level, so the division makes it read the step's value; 0.50
    // needs a level of about 0.083.
    loopbacks.audioLevel = step.meter / 6;
    loop->advance(kMicLevelInterval);
    if (step.notifies) {
      ++expected;
      shown = step.meter;
    }
    EXPECT_EQ(host.notifications, expected) << step.meter;
    EXPECT_NEAR(host.state().micLevel(), shown, 1e-9) << step.meter;
  }
  // Six times 0.9 would be 5.4, so the meter stops at 1.0.
  EXPECT_EQ(micMeterLevel(0.9), 1.0);
}

TEST_F(MicTestTest, StopReleasesEverythingAndNotifiesOnlyWhenATestRan) {
  qtk::Future<void> stopped = micTest.stopMicTest();
  EXPECT_EQ(host.notifications, 0);

  start();
  loopbacks.audioLevel = 0.1;
  loop->advance(kMicLevelInterval);
  ASSERT_GT(host.state().micLevel(), 0);
  const int before = host.notifications;
  // The loop is not run after this call, so the state, the loopback and the meter's timer must all
  // be settled when it returns.
  stopped = micTest.stopMicTest();
  EXPECT_EQ(host.notifications, before + 1);
  EXPECT_FALSE(host.state().micTestActive());
  EXPECT_EQ(host.state().micLevel(), 0);
  EXPECT_TRUE(loopbacks.allStopped());
  EXPECT_FALSE(micTest.holdsLoopback());
  EXPECT_EQ(loop->pendingTimers(), 0u);
}

TEST_F(MicTestTest, AChosenMicrophoneThatFailsFallsBackToTheDefault) {
  host.snapshot = host.snapshot->copyWith({.inputDeviceId = std::string("gone")});
  // Only the id "gone" fails, so the second attempt with the empty default id succeeds. The first
  // loopback has to be stopped even though it never started.
  loopbacks.failingInputs = {"gone"};
  start();
  ASSERT_EQ(loopbacks.made.size(), 2u);
  EXPECT_TRUE(loopbacks.made[0]->stopped);
  EXPECT_EQ(loopbacks.made[1]->request.inputDeviceId, "");
  EXPECT_TRUE(host.state().micTestActive());
  EXPECT_EQ(host.log, std::vector<std::string>{std::string("record audio-device warning ") + mic_test_text::kInputFallback});
}

TEST_F(MicTestTest, AFailedStartLeavesNothingOpenAndSaysWhy) {
  // Here the default input itself fails, which leaves no other device to fall back to.
  loopbacks.failingInputs = {""};
  start();
  EXPECT_TRUE(loopbacks.allStopped());
  EXPECT_FALSE(micTest.holdsLoopback());
  EXPECT_FALSE(host.state().micTestActive());
  std::string expected = mic_test_text::kStartFailedPrefix;
  expected += "aygıt yok";  // appended, not summed: GCC 12 warns falsely on the sum
  EXPECT_EQ(host.state().status(), expected);
  EXPECT_EQ(loop->pendingTimers(), 0u);
}

TEST_F(MicTestTest, ASecondStartWhileTheFirstOpensLeavesOneTest) {
  loopbacks.holdStarts = true;
  const qtk::Future<void> first = micTest.startMicTest();
  loop->runUntilIdle();
  // Stops the first loopback, which ends its held start with an error. Only the second is
  // completed by hand below, yet both futures must finish.
  const qtk::Future<void> second = micTest.startMicTest();
  loop->runUntilIdle();
  loopbacks.made[1]->pending.complete();
  loop->runUntilIdle();
  ASSERT_TRUE(first.isReady());
  ASSERT_TRUE(second.isReady());
  EXPECT_EQ(loopbacks.made.size(), 2u);
  EXPECT_TRUE(loopbacks.made[0]->stopped);
  EXPECT_EQ(loopbacks.running(), 1u);
  EXPECT_TRUE(host.state().micTestActive());
  EXPECT_EQ(host.state().status(), mic_test_text::kRawRunning);  // the overtaken start reports nothing
}

TEST_F(MicTestTest, DisposeWhileOpeningReleasesTheDeviceAndChangesNothing) {
  loopbacks.holdStarts = true;
  const qtk::Future<void> starting = micTest.startMicTest();
  loop->runUntilIdle();
  // The held start ends with an error here as well, but after disposal that must not become a
  // status or a notification.
  micTest.dispose();
  loop->runUntilIdle();
  EXPECT_TRUE(loopbacks.allStopped());
  EXPECT_FALSE(host.state().micTestActive());
  EXPECT_EQ(host.notifications, 0);
}

}  // namespace
}  // namespace quatrima
