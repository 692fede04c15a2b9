// A data channel of webrtcbin. Its signals come on webrtcbin's threads and are posted to the loop;
// after close() or the connection's end no callback runs.
#pragma once

#include <gst/webrtc/webrtc.h>

#include <memory>

#include "app/services/media/gst_loop.h"
#include "app/services/media/media_engine.h"

namespace quatrima::media::gst {

class GstDataChannelImpl final : public DataChannel, public std::enable_shared_from_this<GstDataChannelImpl> {
 public:
  // Takes a reference of `channel`; call connect() once shared.
  GstDataChannelImpl(GstWebRTCDataChannel* channel, LoopPoster poster);
  ~GstDataChannelImpl() override;

  void connect();
  // The connection ended: the channel is closed and goes quiet.
  void detach();

  const std::string& label() const override { return label_; }
  std::optional<int> id() const override { return id_; }
  DataChannelState readyState() const override { return state_; }
  void setCallbacks(DataChannelCallbacks callbacks) override;
  bool sendText(std::string_view text) override;
  bool sendBinary(std::span<const std::uint8_t> bytes) override;
  std::uint64_t bufferedAmount() const override;
  void setBufferedAmountLowThreshold(std::uint64_t bytes) override;
  void close() override;

 private:
  void updateState(DataChannelState state);
  void disconnectSignals();

  GstWebRTCDataChannel* channel_;
  LoopPoster poster_;
  std::string label_;
  std::optional<int> id_;
  DataChannelState state_ = DataChannelState::Connecting;
  DataChannelCallbacks callbacks_;
  bool detached_ = false;
  std::vector<gulong> handlers_;
};

}  // namespace quatrima::media::gst
