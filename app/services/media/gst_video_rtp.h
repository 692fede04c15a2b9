// Video on a connection of the GStreamer engine: the receiving chain of a VP8 stream, and the
// sending side's answers to the receiver (key frames it asks for, the sender's caps on the
// shared encoder).
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/media/gst_loop.h"
#include "app/services/media/gst_video_frames.h"

namespace quatrima::media::gst {

class GstSender;

// depayloader -> decoder -> the frame branch of `hub`. The depayloader waits for a key frame and
// asks for one (a loss report to the sender) when packets went missing.
std::vector<GstElement*> makeVideoReceiveChain(const ElementMaker& named, const std::shared_ptr<VideoFrameHub>& hub);

// A receiver's request for a key frame (PLI or FIR) reaches the sender's payloader as an
// upstream force-key-unit event; this passes it on to the encoder of the track the sender
// carries at that moment.
void relayKeyFrameRequests(const std::shared_ptr<GstSender>& sender, const LoopPoster& poster);

// Whether a switched-off sender may carry `streamIds` again: a line keeps the stream id of its
// first description in every later one (webrtcbin copies the line), so another stream takes a
// new line, or the other side could never tell it from the old one.
bool padSendsStream(GstPad* pad, const std::vector<std::string>& streamIds);

}  // namespace quatrima::media::gst
