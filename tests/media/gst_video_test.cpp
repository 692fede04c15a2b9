// Video through the GStreamer engine on loopback: a capture reaches the other engine's renderer
// and the own preview, and the sender's caps reach the encoder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/services/media/desktop_portal.h"
#include "app/services/media/gst_media_engine.h"
#include "media/engine_link.h"
#include "media/media_test_support.h"
#include "support/fake_desktop_portal.h"

namespace quatrima::media {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::EngineLink;
using test::pumpUntil;
using test_support::loopbackSettings;

// How far a picture is from plain black: the sum of its bytes over a sparse grid.
long brightness(const VideoFrame& frame) {
  long sum = 0;
  for (int y = 0; y < frame.height; y += 7) {
    for (int x = 0; x < frame.width; x += 7) {
      const std::uint8_t* pixel = frame.pixels.get() + y * frame.stride + x * 4;
      sum += pixel[0] + pixel[1] + pixel[2];
    }
  }
  return sum;
}

class GstVideoTest : public testing::Test {
 protected:
  // Sends `capture` from a new engine to another over a fresh link and shows what arrives in a
  // renderer of the receiving engine; the renderer is none when nothing arrived.
  std::shared_ptr<VideoRenderer> sendAndRender(MediaEngine& from, MediaEngine& to, const std::shared_ptr<MediaStream>& capture) {
    link = std::make_unique<EngineLink>(from.createPeerConnection({}), to.createPeerConnection({}));
    link->a().connection->addTrack(capture->tracks().front(), {capture->id()});
    if (!link->negotiate(loop) || !link->waitConnected(loop)) return nullptr;
    if (!pumpUntil([&] { return !link->b().tracks.empty(); }, &loop, 10s)) {
      ADD_FAILURE() << "no video track arrived";
      return nullptr;
    }
    const TrackEvent& arrived = link->b().tracks.front();
    EXPECT_EQ(arrived.track->kind(), MediaKind::Video);
    if (arrived.streams.empty()) return nullptr;
    EXPECT_EQ(arrived.streams.front()->id(), capture->id());
    auto renderer = to.createVideoRenderer();
    renderer->setSource(arrived.streams.front());
    return renderer;
  }

  qtk::ScopedVirtualScheduler loop;
  std::unique_ptr<EngineLink> link;
};

TEST_F(GstVideoTest, ATestCameraReachesTheOtherEnginesRendererAndTheOwnPreview) {
  ::setenv("QUATRIMA_TEST_CAMERAS", "smpte:Test Kamerası", 1);
  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  const auto cameras = await(sender->listVideoInputs(), loop, "the camera list");
  ASSERT_TRUE(cameras);
  ASSERT_FALSE(cameras->empty());
  EXPECT_EQ(cameras->front(), (VideoInputDevice{"test:1:smpte", "Test Kamerası"}));

  const auto camera = await(sender->openVideo({.kind = VideoSourceKind::Camera, .width = 320, .height = 240,
                                               .framesPerSecond = 15}),
                            loop, "the default camera");
  ASSERT_TRUE(camera);
  EXPECT_EQ((*camera)->tracks().front()->deviceId(), "test:1:smpte") << "the default camera is the first listed";
  auto preview = sender->createVideoRenderer();
  int previewCalls = 0;
  preview->setFrameCallback([&](const VideoFrame&) { ++previewCalls; });
  preview->setSource(*camera);

  auto remote = sendAndRender(*sender, *receiver, *camera);
  ASSERT_TRUE(remote);
  ASSERT_TRUE(pumpUntil([&] { return remote->framesRendered() >= 10; }, &loop, 15s))
      << "frames rendered on the other side: " << remote->framesRendered();
  const auto frame = remote->currentFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  EXPECT_GT(brightness(*frame), 0) << "the colour bars arrived black";
  EXPECT_GT(preview->framesRendered(), 5u);
  EXPECT_EQ(previewCalls, static_cast<int>(preview->framesRendered()));

  // A disposed renderer hears nothing more.
  preview->dispose();
  const std::uint64_t shown = preview->framesRendered();
  test::pumpFor(300ms, &loop);
  EXPECT_EQ(preview->framesRendered(), shown);
  ::unsetenv("QUATRIMA_TEST_CAMERAS");
}

TEST_F(GstVideoTest, TheTestScreenReachesTheOtherEnginesRendererWithinItsSize) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display in this session";
  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  // Asked for more than the screen has: the screen is sent at its own size, never scaled up.
  const auto screen = await(sender->openVideo({.kind = VideoSourceKind::Screen, .width = 4000, .height = 4000,
                                               .framesPerSecond = 10}),
                            loop, "the screen");
  ASSERT_TRUE(screen);
  auto remote = sendAndRender(*sender, *receiver, *screen);
  ASSERT_TRUE(remote);
  ASSERT_TRUE(pumpUntil([&] { return remote->framesRendered() >= 3; }, &loop, 15s))
      << "frames rendered on the other side: " << remote->framesRendered();
  const auto frame = remote->currentFrame();
  ASSERT_TRUE(frame);
  EXPECT_LE(frame->width, 4000);
  EXPECT_GT(frame->width, 0);
  EXPECT_LT(frame->width, 4000) << "scaled up instead of sent at the screen's size";
}

TEST_F(GstVideoTest, TheSendersCapsReachTheEncoder) {
  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  const auto pattern = await(sender->openVideo({.kind = VideoSourceKind::TestPattern, .width = 320, .height = 240,
                                                .framesPerSecond = 15}),
                             loop, "the test pattern");
  ASSERT_TRUE(pattern);
  auto remote = sendAndRender(*sender, *receiver, *pattern);
  ASSERT_TRUE(remote);
  ASSERT_TRUE(pumpUntil([&] { return remote->framesRendered() >= 3; }, &loop, 15s));

  std::shared_ptr<RtpSender> video = link->a().connection->senders().front();
  RtpSendParameters parameters = video->parameters();
  ASSERT_EQ(parameters.encodings.size(), 1u) << "one encoding, no layers";
  parameters.encodings.front().maxBitrate = 300'000;
  parameters.encodings.front().maxFramerate = 5;
  parameters.encodings.front().priority = "high";
  parameters.degradationPreference = "maintain-resolution";
  EXPECT_TRUE(test::awaitDone(video->setParameters(parameters), loop, "setting the parameters"));
  EXPECT_EQ(video->parameters().encodings.front().maxBitrate, 300'000);
  EXPECT_EQ(video->parameters().degradationPreference, "maintain-resolution");
  // The frame rate cap reaches the capture: about 5 pictures a second instead of 15.
  test::pumpFor(1s, &loop);
  const std::uint64_t before = remote->framesRendered();
  test::pumpFor(2s, &loop);
  EXPECT_LE(remote->framesRendered() - before, 16u) << "still sending at the capture's own rate";
  const qtk::Future<void> refused = video->setParameters({});
  ASSERT_TRUE(pumpUntil([&] { return refused.isReady(); }, &loop, 1s));
  EXPECT_TRUE(refused.hasError()) << "parameters without an encoding";
}

// A video line is switched off, never removed, and a line keeps its first stream id in every
// later description: a capture started again (a new stream) must still reach the other side as
// a track of the new stream.
TEST_F(GstVideoTest, ACaptureStartedAgainArrivesUnderItsNewStream) {
  auto sender = makeGstMediaEngine(loopbackSettings());
  auto receiver = makeGstMediaEngine(loopbackSettings());
  const VideoCaptureRequest request{.kind = VideoSourceKind::TestPattern, .width = 160, .height = 120, .framesPerSecond = 15};
  const auto first = await(sender->openVideo(request), loop, "the first capture");
  ASSERT_TRUE(first);
  auto remote = sendAndRender(*sender, *receiver, *first);
  ASSERT_TRUE(remote);
  ASSERT_TRUE(pumpUntil([&] { return remote->framesRendered() >= 2; }, &loop, 15s));

  link->a().connection->removeTrack(link->a().connection->senders().front());
  (*first)->stop();
  const auto second = await(sender->openVideo(request), loop, "the second capture");
  ASSERT_TRUE(second);
  link->a().connection->addTrack((*second)->tracks().front(), {(*second)->id()});
  EXPECT_EQ(link->a().connection->transceivers().size(), 2u) << "another stream takes a line of its own";
  ASSERT_TRUE(link->negotiate(loop));
  ASSERT_TRUE(pumpUntil([&] { return link->b().tracks.size() == 2; }, &loop, 10s))
      << "the new stream never arrived; the description: " << link->b().connection->remoteDescription()->sdp;
  const TrackEvent& again = link->b().tracks.back();
  ASSERT_EQ(again.streams.size(), 1u);
  EXPECT_EQ(again.streams.front()->id(), (*second)->id());
  auto shown = receiver->createVideoRenderer();
  shown->setSource(again.streams.front());
  EXPECT_TRUE(pumpUntil([&] { return shown->framesRendered() >= 2; }, &loop, 15s)) << "no pictures of the new stream";
}

// The test session's bus has no desktop portal: asking it for a screen fails with a readable
// reason instead of waiting or crashing.
TEST_F(GstVideoTest, WithoutADesktopPortalAScreenPickFailsWithAReason) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  const qtk::Future<std::string> picking = pickPortalScreenSource();
  ASSERT_TRUE(pumpUntil([&] { return picking.isReady(); }, &loop, 30s)) << "the pick never ended";
  ASSERT_TRUE(picking.hasError());
  try {
    picking.get();
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("masaüstü portalı"), std::string::npos) << error.what();
  }
}

// With a portal on the bus the pick runs its whole conversation, and the portal's session (the
// desktop keeps casting while it is open) closes when the capture made from the pick ends: here
// pipewiresrc cannot speak to the fake's descriptor, so the capture fails; a stopped one takes the
// same release path.
TEST_F(GstVideoTest, APortalScreenCastIsClosedWhenItsCaptureEnds) {
  test::FakeDesktopPortal portal;
  if (!portal.start()) GTEST_SKIP() << portal.unavailableReason();
  const qtk::Future<std::string> picking = pickPortalScreenSource();
  ASSERT_TRUE(pumpUntil([&] { return picking.isReady(); }, &loop, 10s)) << "the pick never ended";
  ASSERT_FALSE(picking.hasError());
  EXPECT_EQ(picking.get(), "portal:" + std::to_string(portal.node()));
  EXPECT_EQ(portal.calls(), (std::vector<std::string>{"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
  ASSERT_EQ(portal.openedSessions().size(), 1u);
  EXPECT_TRUE(portal.closedSessions().empty()) << "closed before any capture";

  auto engine = makeGstMediaEngine(loopbackSettings());
  auto opening = engine->openVideo(
      {.kind = VideoSourceKind::Screen, .deviceId = picking.get(), .width = 640, .height = 360, .framesPerSecond = 15});
  std::shared_ptr<MediaStream> capture;
  if (pumpUntil([&] { return opening.isReady(); }, &loop, 10s) && !opening.hasError()) capture = opening.get();
  if (capture) {
    for (const auto& track : capture->tracks()) track->stop();
  }
  EXPECT_TRUE(pumpUntil([&] { return !portal.closedSessions().empty(); }, &loop, 5s))
      << "the portal's session stayed open after the capture ended";
  EXPECT_EQ(portal.closedSessions(), portal.openedSessions());
  // The whole share is over: releasing again (the picker's own clean-up) asks nothing more.
  releasePortalScreenSource(picking.get());
  pumpUntil([] { return false; }, &loop, 300ms);
  EXPECT_EQ(portal.closedSessions().size(), 1u);
}

// A user who cancels the portal's picker leaves no session open behind.
TEST_F(GstVideoTest, ACancelledPortalPickClosesItsSession) {
  test::FakeDesktopPortal portal;
  if (!portal.start()) GTEST_SKIP() << portal.unavailableReason();
  portal.cancelAt("SelectSources");
  const qtk::Future<std::string> picking = pickPortalScreenSource();
  ASSERT_TRUE(pumpUntil([&] { return picking.isReady(); }, &loop, 10s)) << "the pick never ended";
  ASSERT_TRUE(picking.hasError());
  EXPECT_TRUE(pumpUntil([&] { return !portal.closedSessions().empty(); }, &loop, 5s))
      << "the cancelled pick's session stayed open";
  EXPECT_EQ(portal.closedSessions(), portal.openedSessions());
}

}  // namespace
}  // namespace quatrima::media
