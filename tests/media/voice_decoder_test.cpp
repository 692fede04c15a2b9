// How received voice is decoded: as it arrives, with no delay of its own added to what the
// output waits for.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "app/services/media/gst_latency.h"

namespace quatrima::media::gst {
namespace {

// The least latency a query answers at `pad` (its own element's share included for a source
// pad; a sink pad's peer answers for everything upstream of it).
GstClockTime leastLatency(GstPad* pad, bool peer) {
  GstQuery* query = gst_query_new_latency();
  GstClockTime least = GST_CLOCK_TIME_NONE;
  if (peer ? gst_pad_peer_query(pad, query) : gst_pad_query(pad, query)) {
    gboolean live = FALSE;
    GstClockTime most = 0;
    gst_query_parse_latency(query, &live, &least, &most);
  }
  gst_query_unref(query);
  return least;
}

TEST(VoiceDecoder, AddsNoDelayOfItsOwnToWhatTheOutputWaitsFor) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new("decoder-latency");
  GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
  g_object_set(source, "is-live", TRUE, nullptr);
  GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
  gst_util_set_object_arg(G_OBJECT(encoder), "frame-size", "20");
  g_object_set(encoder, "inband-fec", TRUE, nullptr);
  GstElement* decoder = makeVoiceDecoder("decoder");
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  ASSERT_NE(encoder, nullptr) << "the Opus plugin is missing";
  gst_bin_add_many(GST_BIN(pipeline), source, encoder, decoder, sink, nullptr);
  ASSERT_TRUE(gst_element_link_many(source, encoder, decoder, sink, nullptr));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  ASSERT_NE(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_FAILURE)
      << "waited for the pipeline to play";

  GstPad* input = gst_element_get_static_pad(decoder, "sink");
  GstPad* output = gst_element_get_static_pad(decoder, "src");
  const GstClockTime upstream = leastLatency(input, true);
  const GstClockTime withDecoder = leastLatency(output, false);
  ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(upstream) && GST_CLOCK_TIME_IS_VALID(withDecoder)) << "latency queries answered";
  EXPECT_EQ(withDecoder, upstream) << "the decoder declared " << (withDecoder - upstream) / GST_MSECOND
                                   << " ms of its own";

  gst_object_unref(input);
  gst_object_unref(output);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace quatrima::media::gst
