/*
 * Drives a browser page by building JavaScript text and evaluating it through run(). setUp() has
 * to come first, since the other scripts use the q object it creates. After that either answer(),
 * or offer() followed by acceptAnswer(), settles the descriptions, and connect() then exchanges
 * candidates. The two queues toPage_ and fromPage_ hold candidates until the other end can take
 * them.
 */
#include "tests/support/libwebrtc_peer.h"

#include "tests/support/loop_pump.h"

namespace quatrima::test {
namespace {

// `voice` is 'none', 'tone' or the label of a microphone.
constexpr const char* kPageSetup = R"JS(
(async voice => {
  const q = window.q = {candidates: [], tracks: [], messages: []};
  if (voice === 'tone') {
    const audio = new AudioContext();
    const tone = audio.createOscillator();
    tone.frequency.value = 440;
    const gain = audio.createGain();
    gain.gain.value = 0.5;
    const out = audio.createMediaStreamDestination();
    tone.connect(gain).connect(out);
    tone.start();
    q.local = out.stream;
  } else if (voice !== 'none') {
    const devices = await navigator.mediaDevices.enumerateDevices();
    const input = devices.find(d => d.kind === 'audioinput' && d.label === voice);
    if (!input) throw new Error('no microphone "' + voice + '" among ' + JSON.stringify(devices));
    q.local = await navigator.mediaDevices.getUserMedia({audio: {deviceId: {exact: input.deviceId},
        echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
  }
  q.pc = new RTCPeerConnection();
  q.pc.onicecandidate = e => { if (e.candidate && e.candidate.candidate) q.candidates.push(e.candidate.toJSON()); };
  q.pc.ontrack = e => {
    q.tracks.push({kind: e.track.kind, streams: e.streams.map(s => s.id)});
    const player = new Audio();
    player.srcObject = e.streams[0] || new MediaStream([e.track]);
    player.play().catch(() => {});
    q.player = player;
  };
  q.useChannel = channel => {
    q.dc = channel;
    channel.binaryType = 'arraybuffer';
    channel.onmessage = m => {
      const text = typeof m.data === 'string';
      q.messages.push(text ? m.data : 'bytes:' + m.data.byteLength);
      channel.send(text ? 'echo:' + m.data : m.data);
    };
  };
  q.pc.ondatachannel = e => q.useChannel(e.channel);
  return true;
})
)JS";

// Goes into a script before the description is created, because tracks added later would be absent
// from that SDP. With no local stream it does nothing.
constexpr const char* kAddVoice = "if (q.local) q.local.getTracks().forEach(t => q.pc.addTrack(t, q.local));";

// Turns a script's result into an SDP. With no value, error keeps what the evaluation left there;
// a value that is not a string, such as null, is written into error as JSON.
std::optional<std::string> sdpOf(const std::optional<nlohmann::json>& value, std::string& error) {
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    error = "the page gave no description: " + value->dump();
    return std::nullopt;
  }
  return value->get<std::string>();
}

}  // namespace

bool LibwebrtcPeer::setUp(Voice voice, std::string& error, const std::string& microphone) {
  std::string script = kPageSetup;
  // kPageSetup is a parenthesised function, so appending an argument list calls it. For the tone
  // the script ends in ("tone").
  script += "(";
  script += nlohmann::json(voice == Voice::Tone ? "tone" : voice == Voice::Microphone ? microphone : "none").dump();
  script += ")";
  const auto done = run(script, error);
  // The script returns true only at its very end, so any other value means the setup was not
  // completed.
  return done && *done == true;
}

std::optional<nlohmann::json> LibwebrtcPeer::run(const std::string& script, std::string& error) {
  return page_.evaluate(script, loop_, error);
}

std::optional<std::string> LibwebrtcPeer::answer(const std::string& offerSdp, std::string& error) {
  std::string script = "(async () => { await q.pc.setRemoteDescription({type: 'offer', sdp: ";
  // Dumping the SDP as JSON yields a quoted JavaScript string with its line breaks escaped; pasted
  // in raw, they would break the literal.
  script += nlohmann::json(offerSdp).dump();
  script += "});";
  // The voice is added after the remote offer is applied, so its track can take up the audio
  // section that the offer already describes.
  script += kAddVoice;
  script += "const answer = await q.pc.createAnswer(); await q.pc.setLocalDescription(answer); return answer.sdp; })()";
  return sdpOf(run(script, error), error);
}

std::optional<std::string> LibwebrtcPeer::offer(bool withDataChannel, std::string& error) {
  std::string script = "(async () => {";
  script += kAddVoice;
  // The channel must exist before createOffer(), or the offer would have no section for data.
  if (withDataChannel) script += "q.useChannel(q.pc.createDataChannel('files'));";
  script += "const offer = await q.pc.createOffer(); await q.pc.setLocalDescription(offer); return offer.sdp; })()";
  return sdpOf(run(script, error), error);
}

bool LibwebrtcPeer::acceptAnswer(const std::string& answerSdp, std::string& error) {
  // setRemoteDescription() resolves to undefined, so the script maps success to true for the check
  // below.
  const auto accepted = run("q.pc.setRemoteDescription({type: 'answer', sdp: " + nlohmann::json(answerSdp).dump() +
                                "}).then(() => true)",
                            error);
  return accepted && *accepted == true;
}

bool LibwebrtcPeer::connect(media::PeerConnection& connection, const std::function<bool()>& engineConnected,
                            std::string& error, std::chrono::milliseconds limit) {
  std::string pageState;
  // The condition does the signalling itself: each check hands over waiting candidates, collects
  // new ones and then compares the states.
  const bool connected = pumpUntil(
      [&] {
        // Page candidates wait in fromPage_ until the engine has a remote description, then are
        // handed over once and dropped.
        if (connection.remoteDescription()) {
          for (const media::IceCandidate& candidate : fromPage_) (void)connection.addIceCandidate(candidate);
          fromPage_.clear();
        }
        for (const media::IceCandidate& candidate : toPage_) {
          // A missing line index is sent as 0, while a missing sdpMid is left out of the object
          // altogether.
          nlohmann::json json = {{"candidate", candidate.candidate}, {"sdpMLineIndex", candidate.sdpMLineIndex.value_or(0)}};
          if (candidate.sdpMid) json["sdpMid"] = *candidate.sdpMid;
          (void)run("q.pc.addIceCandidate(" + json.dump() + ").then(() => true)", error);
        }
        toPage_.clear();
        // splice(0) returns the page's list and empties it in one step, so no candidate is fetched
        // twice or lost in between.
        const auto taken = run("q.candidates.splice(0)", error);
        for (const auto& c : taken.value_or(nlohmann::json::array())) {
          media::IceCandidate candidate{c.value("candidate", ""), std::nullopt, std::nullopt};
          if (c.contains("sdpMid") && c["sdpMid"].is_string()) candidate.sdpMid = c["sdpMid"].get<std::string>();
          if (c.contains("sdpMLineIndex") && c["sdpMLineIndex"].is_number()) {
            candidate.sdpMLineIndex = c["sdpMLineIndex"].get<int>();
          }
          fromPage_.push_back(candidate);
        }
        const auto state = run("q.pc.connectionState", error);
        // A failed query gives an empty state, which counts as not connected and leads to another
        // round.
        pageState = state && state->is_string() ? state->get<std::string>() : "";
        return engineConnected() && pageState == "connected";
      },
      loop_, limit);
  // The last page state comes first, as in "not connected in time (page: connecting)", followed by
  // any script error.
  if (!connected) error = "not connected in time (page: " + pageState + ") " + error;
  return connected;
}

}  // namespace quatrima::test
