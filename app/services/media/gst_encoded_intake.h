// One connection's intake of a capture's encoded stream, and the pump that feeds every intake.
// A capture encodes once; each connection that sends it has its own RTP payloader. The encoder's
// thread must never wait on a connection, so it only queues each buffer on the open intakes
// (bounded: a connection that falls behind loses its own oldest buffers) and hands them to the
// send pump, where one pool thread pushes into every payloader in turn. A connection whose push
// blocks keeps the thread that pushes into it; the next buffer's hand-off starts on another pool
// thread, which passes that intake by, so the other connections lose at most one frame's time.
// (Each connection used to have an appsrc thread of its own, woken by every frame: with 8 peers
// those wake-ups were the largest cost that grew with each connection.)
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quatrima::media::gst {

class EncodedIntake {
 public:
  // Pushes into `payloaderSink` through a source pad of its own named `name`.
  EncodedIntake(GstPad* payloaderSink, const std::string& name);
  ~EncodedIntake();
  EncodedIntake(const EncodedIntake&) = delete;
  EncodedIntake& operator=(const EncodedIntake&) = delete;

  // The buffers queued for one connection at most (at 20 ms a frame, 320 ms of voice).
  static constexpr std::size_t kMaxPending = 16;

  // The source pad: upstream events from the connection (a key frame request) arrive on it.
  GstPad* pad() const { return pad_; }

  // Buffers are taken only while open (the connection is up and the sender has this capture).
  std::atomic<bool> open{false};

  // Queues `buffer` (a new reference is taken) with the caps it comes with; true when the
  // intake needs the pump (no thread is pushing into it now). Any thread.
  bool offer(GstBuffer* buffer, GstCaps* caps);
  // Pushes what is queued, in order; returns at once when another thread is pushing into this
  // intake already (it takes what was queued meanwhile too). Any thread.
  void drain();
  // Ends the intake: what is queued is dropped and the payloader is let go, so a push still
  // running elsewhere is the last one it gets.
  void close();

 private:
  struct Item {
    GstBuffer* buffer;
    GstCaps* caps;  // caps that change with this buffer, or none
  };
  void push(Item item);

  GstPad* pad_;
  std::mutex mutex_;
  std::deque<Item> pending_;
  GstCaps* lastCaps_ = nullptr;  // the caps last queued
  bool draining_ = false;
  bool closed_ = false;
  // Touched only by the thread draining.
  bool started_ = false;
};

// Drains every intake on the send pump's pool thread.
void handToSendPump(std::vector<std::shared_ptr<EncodedIntake>> intakes);

}  // namespace quatrima::media::gst
