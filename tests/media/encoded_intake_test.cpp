// How one capture's encoded stream reaches its connections: the encoder's thread only queues,
// the send pump pushes, and a connection that blocks holds up nobody else.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/media/gst_capture.h"

namespace quatrima::media::gst {
namespace {

using namespace std::chrono_literals;

// A connection's payloader as the intake sees it: a sink pad that logs what arrives ("caps:<n>"
// for a caps change, the buffer's number otherwise) and, while shut, holds the pushing thread.
class Receiving {
 public:
  // A template of any caps, as a payloader's takes every caps of its codec: a pad without one
  // would take only the caps it got first.
  Receiving() {
    GstPadTemplate* anyCaps = gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_CAPS_ANY);
    pad_ = gst_pad_new_from_template(anyCaps, "sink");
    gst_object_unref(anyCaps);
    gst_object_ref_sink(pad_);
    gst_pad_set_element_private(pad_, this);
    gst_pad_set_chain_function(pad_, &Receiving::onBuffer);
    gst_pad_set_event_function(pad_, &Receiving::onEvent);
    gst_pad_set_active(pad_, TRUE);
  }
  ~Receiving() {
    open();
    gst_pad_set_active(pad_, FALSE);
    gst_object_unref(pad_);
  }

  GstPad* pad() const { return pad_; }
  void shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
  }
  void open() {
    std::lock_guard lock(mutex_);
    shut_ = false;
    changed_.notify_all();
  }
  // Waits until `done(log, holding)` holds; false after five seconds.
  template <class Done>
  bool waitFor(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return done(log_, holding_); });
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  static GstFlowReturn onBuffer(GstPad* pad, GstObject*, GstBuffer* buffer) {
    auto* self = static_cast<Receiving*>(gst_pad_get_element_private(pad));
    std::unique_lock lock(self->mutex_);
    self->log_.push_back(std::to_string(GST_BUFFER_OFFSET(buffer)));
    self->holding_ = self->shut_;
    self->changed_.notify_all();
    self->changed_.wait(lock, [self] { return !self->shut_; });
    self->holding_ = false;
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
  }
  static gboolean onEvent(GstPad* pad, GstObject*, GstEvent* event) {
    auto* self = static_cast<Receiving*>(gst_pad_get_element_private(pad));
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      int number = 0;
      gst_structure_get_int(gst_caps_get_structure(caps, 0), "n", &number);
      std::lock_guard lock(self->mutex_);
      self->log_.push_back("caps:" + std::to_string(number));
    }
    gst_event_unref(event);
    return TRUE;
  }

  GstPad* pad_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  bool shut_ = false;
  bool holding_ = false;
};

GstCaps* capsNumbered(int n) {
  GstCaps* caps = gst_caps_new_empty_simple("audio/x-opus");
  gst_caps_set_simple(caps, "n", G_TYPE_INT, n, nullptr);
  return caps;
}

// Buffer `number` (in its offset), of `size` bytes.
void deliverNumbered(EncodedFanout& fanout, int number, GstCaps* caps, gsize size = 0) {
  GstBuffer* buffer = size == 0 ? gst_buffer_new() : gst_buffer_new_allocate(nullptr, size, nullptr);
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(number);
  fanout.deliver(buffer, caps);
  gst_buffer_unref(buffer);
}

bool endsWith(const std::vector<std::string>& log, const std::string& last) { return !log.empty() && log.back() == last; }

// Two connections' intakes, open and fed by `fanout`.
std::pair<std::shared_ptr<EncodedIntake>, std::shared_ptr<EncodedIntake>> openIntakes(EncodedFanout& fanout,
                                                                                     Receiving& first, const char* firstName,
                                                                                     Receiving& second, const char* secondName) {
  auto firstIntake = std::make_shared<EncodedIntake>(first.pad(), firstName);
  auto secondIntake = std::make_shared<EncodedIntake>(second.pad(), secondName);
  fanout.add(firstIntake);
  fanout.add(secondIntake);
  firstIntake->open = true;
  secondIntake->open = true;
  return {firstIntake, secondIntake};
}

TEST(EncodedIntake, AConnectionThatBlocksHoldsUpNoOtherAndGetsItsNewestBuffersAfterwards) {
  gst_init(nullptr, nullptr);
  Receiving stuck, flowing;
  EncodedFanout fanout;
  const auto [stuckIntake, flowingIntake] = openIntakes(fanout, stuck, "stuck", flowing, "flowing");
  GstCaps* first = capsNumbered(1);
  GstCaps* second = capsNumbered(2);

  stuck.shut();
  deliverNumbered(fanout, 0, first);
  ASSERT_TRUE(stuck.waitFor([](const auto& log, bool holding) { return holding && endsWith(log, "0"); }))
      << "waited for the first buffer to block in the stuck connection";
  // The caps change with buffer 10, which the stuck connection's bounded queue drops.
  constexpr int kLast = 30;
  for (int number = 1; number <= kLast; ++number) {
    deliverNumbered(fanout, number, number < 10 ? first : second);
    ASSERT_TRUE(flowing.waitFor([&](const auto& log, bool) { return endsWith(log, std::to_string(number)); }))
        << "waited for the other connection to get buffer " << number << " while one was blocked; it got "
        << testing::PrintToString(flowing.log());
  }
  std::vector<std::string> expected = {"caps:1"};
  for (int number = 0; number <= kLast; ++number) {
    if (number == 10) expected.push_back("caps:2");
    expected.push_back(std::to_string(number));
  }
  EXPECT_EQ(flowing.log(), expected);

  stuck.open();
  ASSERT_TRUE(stuck.waitFor([&](const auto& log, bool) { return endsWith(log, std::to_string(kLast)); }))
      << "waited for the stuck connection to catch up";
  expected = {"caps:1", "0", "caps:2"};
  for (int number = kLast - static_cast<int>(EncodedIntake::kMaxPending) + 1; number <= kLast; ++number) {
    expected.push_back(std::to_string(number));
  }
  EXPECT_EQ(stuck.log(), expected) << "the first buffer, then the newest ones, the caps change kept";

  // Closing a connection whose push is blocked returns at once, and nothing more reaches it.
  stuck.shut();
  deliverNumbered(fanout, kLast + 1, second);
  ASSERT_TRUE(stuck.waitFor([](const auto&, bool holding) { return holding; })) << "waited for a blocked push";
  deliverNumbered(fanout, kLast + 2, second);
  fanout.remove(stuckIntake);
  stuckIntake->close();
  stuck.open();
  deliverNumbered(fanout, kLast + 3, second);
  ASSERT_TRUE(flowing.waitFor([&](const auto& log, bool) { return endsWith(log, std::to_string(kLast + 3)); }))
      << "waited for the other connection's last buffer";
  EXPECT_TRUE(endsWith(stuck.log(), std::to_string(kLast + 1))) << "a closed connection got a buffer queued before";

  fanout.remove(flowingIntake);
  gst_caps_unref(first);
  gst_caps_unref(second);
}

TEST(EncodedIntake, AVoiceInDiscontinuousTransmissionSendsNoSilenceFramesToAnyConnection) {
  gst_init(nullptr, nullptr);
  Receiving first, second;
  EncodedFanout fanout;
  fanout.dropDtxSilence(true);
  const auto [firstIntake, secondIntake] = openIntakes(fanout, first, "first", second, "second");
  GstCaps* caps = capsNumbered(1);
  // Frames numbered by their place, of these sizes: only the ones over two bytes are voice.
  const gsize sizes[] = {3, 1, 2, 0, 40, 2, 3};
  for (int number = 0; number < 7; ++number) deliverNumbered(fanout, number, caps, sizes[number]);
  const std::vector<std::string> expected = {"caps:1", "0", "4", "6"};
  for (Receiving* receiving : {&first, &second}) {
    ASSERT_TRUE(receiving->waitFor([](const auto& log, bool) { return endsWith(log, "6"); }))
        << "waited for the last frame; got " << testing::PrintToString(receiving->log());
    EXPECT_EQ(receiving->log(), expected);
  }
  fanout.remove(firstIntake);
  fanout.remove(secondIntake);
  gst_caps_unref(caps);
}

}  // namespace
}  // namespace quatrima::media::gst
