// Two peer connections wired to each other the way the server's "signal" relay would: each
// side's candidates go to the other, held until it has a remote description. The test drives
// the offer and the answer and the loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/media/media_engine.h"
#include "support/loop_pump.h"
#include "toolkit/async/scheduler.h"

namespace quatrima::test {

// Pumps until `future` is ready (or `limit` of real time passed) and gives its value; fails the
// test with `what` otherwise.
template <class T>
std::optional<T> await(const qtk::Future<T>& future, qtk::VirtualScheduler& loop, const std::string& what,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The loop has to be pumped here because the future may be completed by work queued on it;
  // `limit` counts real time, not the scheduler's virtual time.
  if (!pumpUntil([&] { return future.isReady(); }, &loop, limit)) {
    ADD_FAILURE() << "timed out waiting for " << what;
    return std::nullopt;
  }
  // Ready also covers failed. get() is called in the try only to rethrow the stored error, so that
  // its text reaches the test failure.
  if (future.hasError()) {
    try {
      future.get();
    } catch (const std::exception& error) {
      ADD_FAILURE() << what << " failed: " << error.what();
    }
    return std::nullopt;
  }
  return future.get();
}

// The same wait for a future without a value: success is a plain true, and a timeout or an error
// is recorded as a test failure before false is returned.
inline bool awaitDone(const qtk::Future<void>& future, qtk::VirtualScheduler& loop, const std::string& what,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  if (!pumpUntil([&] { return future.isReady(); }, &loop, limit)) {
    ADD_FAILURE() << "timed out waiting for " << what;
    return false;
  }
  if (future.hasError()) {
    try {
      future.get();
    } catch (const std::exception& error) {
      ADD_FAILURE() << what << " failed: " << error.what();
    }
    return false;
  }
  return true;
}

// One side of the link: its connection, what it received, and its state.
struct LinkEnd {
  std::shared_ptr<media::PeerConnection> connection;
  std::vector<media::IceCandidate> heldCandidates;  // from the other side, before a remote description
  // Keeps every candidate this side produced, including those the other side had to hold, and is
  // not emptied by a release.
  std::vector<media::IceCandidate> sentCandidates;
  std::vector<media::TrackEvent> tracks;
  std::vector<std::shared_ptr<media::DataChannel>> channels;
  media::PeerConnectionState state = media::PeerConnectionState::New;
  int candidatesSent = 0;
  // Set by the empty candidate that ends gathering, which is not passed on to the other side.
  bool gatheringDone = false;
};

// The callbacks capture `this`, so a link must stay at its address for as long as its connections
// can call them.
class EngineLink {
 public:
  EngineLink(std::shared_ptr<media::PeerConnection> a, std::shared_ptr<media::PeerConnection> b) {
    ends_[0].connection = std::move(a);
    ends_[1].connection = std::move(b);
    // Wiring waits until both connections are stored, because one side's candidate callback
    // dereferences the other side's connection.
    for (int side = 0; side < 2; ++side) wire(side);
  }

  LinkEnd& a() { return ends_[0]; }
  LinkEnd& b() { return ends_[1]; }

  // `offerer` (0 or 1) offers, the other answers; false (with a test failure) when a step fails.
  bool negotiate(qtk::VirtualScheduler& loop, int offerer = 0) {
    // With `offerer` 1, `from` is ends_[1] and `to` is ends_[0]. Each step needs the one before
    // it, so the first failure ends the exchange.
    LinkEnd& from = ends_[offerer];
    LinkEnd& to = ends_[1 - offerer];
    const auto offer = await(from.connection->createOffer(), loop, "the offer");
    if (!offer || !awaitDone(from.connection->setLocalDescription(*offer), loop, "setting the local offer")) return false;
    if (!awaitDone(to.connection->setRemoteDescription(*offer), loop, "setting the remote offer")) return false;
    // Candidates the offerer produced before this point were held, as the answering side had no
    // remote description yet. Later ones go straight in through the callback.
    release(to, loop);
    const auto answer = await(to.connection->createAnswer(), loop, "the answer");
    if (!answer || !awaitDone(to.connection->setLocalDescription(*answer), loop, "setting the local answer")) return false;
    if (!awaitDone(from.connection->setRemoteDescription(*answer), loop, "setting the remote answer")) return false;
    // The answerer's early candidates waited for the answer in the same way. In a renegotiation
    // both sides already have a remote description, so nothing is held and both releases do
    // nothing.
    release(from, loop);
    return true;
  }

  bool waitConnected(qtk::VirtualScheduler& loop, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Reads the states the callbacks last recorded, so it returns true at once when both sides are
    // already connected.
    const bool connected = pumpUntil(
        [&] {
          return a().state == media::PeerConnectionState::Connected && b().state == media::PeerConnectionState::Connected;
        },
        &loop, limit);
    if (!connected) {
      ADD_FAILURE() << "timed out waiting for both sides to connect: " << media::stateName(a().state) << " / "
                    << media::stateName(b().state) << ", candidates sent " << a().candidatesSent << " / "
                    << b().candidatesSent;
    }
    return connected;
  }

 private:
  void wire(int side) {
    LinkEnd& self = ends_[side];
    const int other = 1 - side;
    media::PeerConnectionCallbacks callbacks;
    callbacks.onIceCandidate = [this, side, other](const std::optional<media::IceCandidate>& candidate) {
      if (!candidate) {
        ends_[side].gatheringDone = true;
        return;
      }
      ++ends_[side].candidatesSent;
      ends_[side].sentCandidates.push_back(*candidate);
      LinkEnd& to = ends_[other];
      // Tests the receiving side, not the sender. The add is not awaited inside the callback and
      // its result is dropped, so a refused candidate causes no test failure here.
      if (to.connection->remoteDescription()) {
        (void)to.connection->addIceCandidate(*candidate);
      } else {
        to.heldCandidates.push_back(*candidate);
      }
    };
    callbacks.onConnectionStateChange = [this, side](media::PeerConnectionState state) { ends_[side].state = state; };
    callbacks.onTrack = [this, side](const media::TrackEvent& event) { ends_[side].tracks.push_back(event); };
    callbacks.onDataChannel = [this, side](std::shared_ptr<media::DataChannel> channel) {
      ends_[side].channels.push_back(std::move(channel));
    };
    self.connection->setCallbacks(std::move(callbacks));
  }

  // Call this only once `end` has its remote description. Awaiting runs the loop, and a callback
  // that still held candidates would then grow the list being iterated. A candidate that fails to
  // be added records a test failure but does not stop the rest or make negotiate return false.
  void release(LinkEnd& end, qtk::VirtualScheduler& loop) {
    for (const auto& candidate : end.heldCandidates) {
      awaitDone(end.connection->addIceCandidate(candidate), loop, "adding a held candidate");
    }
    end.heldCandidates.clear();
  }

  // Index 0 is a() and index 1 is b(), which is what lets `1 - side` name the other end.
  LinkEnd ends_[2];
};

}  // namespace quatrima::test
