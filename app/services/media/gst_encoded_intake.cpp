#include "app/services/media/gst_encoded_intake.h"

namespace quatrima::media::gst {
namespace {

// The intake stands where a live source stood: downstream reckons the pipeline's delay with it.
gboolean answerQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
    return TRUE;
  }
  return gst_pad_query_default(pad, parent, query);
}

// Upstream events (the pipeline's latency, a reconfiguration) end here, taken as a source takes
// them; a key frame request is relayed by a probe before it gets here.
gboolean takeEvent(GstPad*, GstObject*, GstEvent* event) {
  gst_event_unref(event);
  return TRUE;
}

void runJob(gpointer data, gpointer) {
  std::unique_ptr<std::vector<std::shared_ptr<EncodedIntake>>> intakes(
      static_cast<std::vector<std::shared_ptr<EncodedIntake>>*>(data));
  for (const auto& intake : *intakes) intake->drain();
}

GThreadPool* sendPool() {
  // Shared with GLib's other pools and never freed: a push that blocks must not hold up the
  // engine's teardown. Unbounded, because a thread stuck in one connection must not keep the
  // next hand-off waiting; in practice one thread serves every connection.
  static GThreadPool* pool = g_thread_pool_new(&runJob, nullptr, -1, FALSE, nullptr);
  return pool;
}

}  // namespace

EncodedIntake::EncodedIntake(GstPad* payloaderSink, const std::string& name)
    : pad_(gst_pad_new(name.c_str(), GST_PAD_SRC)) {
  gst_object_ref_sink(pad_);
  gst_pad_set_query_function(pad_, &answerQuery);
  gst_pad_set_event_function(pad_, &takeEvent);
  gst_pad_set_active(pad_, TRUE);
  gst_pad_link(pad_, payloaderSink);
}

EncodedIntake::~EncodedIntake() {
  close();
  gst_pad_set_active(pad_, FALSE);
  gst_object_unref(pad_);
  if (lastCaps_ != nullptr) gst_caps_unref(lastCaps_);
}

bool EncodedIntake::offer(GstBuffer* buffer, GstCaps* caps) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  Item item{gst_buffer_ref(buffer), nullptr};
  if (caps != nullptr && (lastCaps_ == nullptr || !gst_caps_is_equal(lastCaps_, caps))) {
    gst_caps_replace(&lastCaps_, caps);
    item.caps = gst_caps_ref(caps);
  }
  pending_.push_back(item);
  while (pending_.size() > kMaxPending) {
    Item dropped = pending_.front();
    pending_.pop_front();
    // A change of caps outlives the buffer it came with.
    if (dropped.caps != nullptr && pending_.front().caps == nullptr) {
      pending_.front().caps = dropped.caps;
    } else if (dropped.caps != nullptr) {
      gst_caps_unref(dropped.caps);
    }
    gst_buffer_unref(dropped.buffer);
  }
  return !draining_;
}

void EncodedIntake::drain() {
  std::unique_lock lock(mutex_);
  if (draining_) return;
  draining_ = true;
  while (!pending_.empty()) {
    const Item item = pending_.front();
    pending_.pop_front();
    lock.unlock();
    push(item);
    lock.lock();
  }
  draining_ = false;
}

void EncodedIntake::push(Item item) {
  if (!started_) {
    started_ = true;
    GstEvent* start = gst_event_new_stream_start(GST_OBJECT_NAME(pad_));
    gst_event_set_group_id(start, gst_util_group_id_next());
    gst_pad_push_event(pad_, start);
  }
  if (item.caps != nullptr) {
    const bool first = !gst_pad_has_current_caps(pad_);
    gst_pad_push_event(pad_, gst_event_new_caps(item.caps));
    gst_caps_unref(item.caps);
    if (first) {
      // Timestamps are the pipeline's running time already: every element shares its clock.
      GstSegment segment;
      gst_segment_init(&segment, GST_FORMAT_TIME);
      gst_pad_push_event(pad_, gst_event_new_segment(&segment));
    }
  }
  // A connection that is going answers "flushing" or "not linked": nothing to do about either.
  (void)gst_pad_push(pad_, item.buffer);
}

void EncodedIntake::close() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    open = false;
    dropped.swap(pending_);
  }
  for (const Item& item : dropped) {
    if (item.caps != nullptr) gst_caps_unref(item.caps);
    gst_buffer_unref(item.buffer);
  }
  if (GstPad* peer = gst_pad_get_peer(pad_)) {
    gst_pad_unlink(pad_, peer);
    gst_object_unref(peer);
  }
}

void handToSendPump(std::vector<std::shared_ptr<EncodedIntake>> intakes) {
  g_thread_pool_push(sendPool(), new std::vector<std::shared_ptr<EncodedIntake>>(std::move(intakes)), nullptr);
}

}  // namespace quatrima::media::gst
