// The sending side of a live file transfer, as another client runs it: a peer connection of a
// media engine that opens the data channel, offers, and streams the file in 64 KiB chunks
// (webrtcbin refuses larger messages) within the window the receiver's credits grant, then
// sends "done". For tests and benchmarks of the receiving client; it signals through whatever
// the caller relays (the fake server's "fileSignal").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/media/media_engine.h"

namespace quatrima::test {

class LiveFileSender {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  // `signal` carries a "data" object to the receiver.
  LiveFileSender(std::shared_ptr<media::MediaEngine> engine, std::int64_t size,
                 std::function<void(const nlohmann::json& data)> signal);
  ~LiveFileSender();

  // Creates the connection and the channel and sends the offer.
  void start();
  // A "data" object from the receiver: its answer or a candidate.
  void receiveSignal(const nlohmann::json& data);
  // Stops sending and closes the connection.
  void close();

  std::int64_t sent() const { return sent_; }
  std::int64_t credited() const { return credited_; }
  bool doneSent() const { return doneSent_; }
  bool channelClosed() const;
  // The SHA-256 of every byte sent so far.
  std::string digest() const;
  // The deterministic content at `offset`.
  static std::string contentAt(std::int64_t offset, std::size_t length);

 private:
  struct State;
  void pump();
  void onText(const std::string& text);
  static qtk::Future<void> offer(std::shared_ptr<media::PeerConnection> peer, std::weak_ptr<State> alive,
                                 LiveFileSender* self);

  std::shared_ptr<State> state_;
  std::shared_ptr<media::MediaEngine> engine_;
  std::int64_t size_;
  std::function<void(const nlohmann::json&)> signal_;
  std::shared_ptr<media::PeerConnection> peer_;
  std::shared_ptr<media::DataChannel> channel_;
  std::int64_t sent_ = 0;
  std::int64_t credited_ = 0;
  std::int64_t window_ = 0;
  bool doneSent_ = false;
  bool closed_ = false;
};

}  // namespace quatrima::test
