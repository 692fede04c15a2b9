// A libwebrtc peer connection in a Chromium page (see chromium_page.h) and its signalling with
// one connection of the engine: the page's side of offers and answers, and the candidates moved
// both ways until both ends are connected. Shared by the interoperability tests and the
// mouth-to-ear benchmark. Every step is bounded and gives its reason in `error` when it fails.
//
// The page keeps its state in `window.q`: `q.pc` (the RTCPeerConnection), `q.local` (its voice
// stream, if any), `q.tracks` (kind and stream ids of every received track, each played at once
// on the browser's default output), `q.messages` and `q.useChannel(channel)` (data channels echo
// what they receive, "echo:" before text).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/media/media_engine.h"
#include "tests/support/chromium_page.h"

namespace quatrima::test {

class LibwebrtcPeer {
 public:
  // What the page sends: nothing, a 440 Hz tone made with WebAudio, or a microphone with the
  // browser's echo canceller, noise suppression and gain control off.
  enum class Voice { None, Tone, Microphone };

  LibwebrtcPeer(ChromiumPage& page, qtk::VirtualScheduler* loop) : page_(page), loop_(loop) {}

  // Makes the page's peer connection; a microphone is the input the browser lists with the
  // label `microphone` (the sound server's description of the source).
  bool setUp(Voice voice, std::string& error, const std::string& microphone = {});
  std::optional<nlohmann::json> run(const std::string& script, std::string& error);

  // The page answers `offerSdp` and sends its voice back; the answer's SDP.
  std::optional<std::string> answer(const std::string& offerSdp, std::string& error);
  // The page offers its voice (and a data channel "files" when asked); the offer's SDP.
  std::optional<std::string> offer(bool withDataChannel, std::string& error);
  bool acceptAnswer(const std::string& answerSdp, std::string& error);

  // A candidate of the engine's connection, handed to the page by the next connect().
  void addEngineCandidate(const media::IceCandidate& candidate) { toPage_.push_back(candidate); }
  // Moves candidates both ways (the engine's once it has a remote description) until the page
  // and `engineConnected` both say connected.
  bool connect(media::PeerConnection& connection, const std::function<bool()>& engineConnected, std::string& error,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  ChromiumPage& page_;
  qtk::VirtualScheduler* loop_;
  std::vector<media::IceCandidate> toPage_;
  std::vector<media::IceCandidate> fromPage_;
};

}  // namespace quatrima::test
