/*
 * Maps call facts to the Turkish texts and the button list that the call's widgets display,
 * without keeping state. CallControlsBar takes the list from callControls, and the volume dialog
 * passes its values through callVolumeStep before callVolumeText turns them into a reading.
 */
#include "app/screens/call/logic/friend_call_texts.h"

#include <algorithm>
#include <cmath>

namespace quatrima {

CallWaitingLine callWaitingLine(bool peerMuted, bool peerSpeaking, bool connected) {
  // The order sets the priority: a muted peer reads as muted even while speaking or before the
  // call connects.
  if (peerMuted) return {"Mikrofon kapalı", true};
  if (peerSpeaking) return {"Konuşuyor", false};
  if (connected) return {"Görüşmede", false};
  return {"Bağlanıyor…", false};
}

std::string callHeaderSubtitle(bool connected, const std::string& callStatus) {
  return connected ? "Özel görüşme bağlı" : callStatus;
}

std::string minimizedCallSubtitle(bool peerSpeaking) { return peerSpeaking ? "Konuşuyor" : "Görüşmeye dön"; }

// Tooltips name what a press will do, while active tells the present state, so the microphone and
// deafen entries negate their flags. The compact list has five entries; the full one has six, or
// seven while the peer shares a screen.
std::vector<CallControl> callControls(const CallControlFacts& facts) {
  std::vector<CallControl> controls;
  controls.push_back({CallControlKind::Microphone, facts.muted ? "Mikrofonu aç" : "Mikrofonu kapat", !facts.muted,
                      facts.muted ? "microphone-disabled-symbolic" : "audio-input-microphone-symbolic"});
  controls.push_back({CallControlKind::Deafen, facts.deafened ? "Sesi aç" : "Tüm sesleri kapat", !facts.deafened,
                      facts.deafened ? "audio-volume-muted-symbolic" : "audio-headphones-symbolic"});
  if (!facts.compact) {
    controls.push_back({CallControlKind::PeerVolume, "Karşı tarafın ses düzeyi", true, "audio-volume-high-symbolic"});
  }
  controls.push_back({CallControlKind::Camera, facts.cameraOn ? "Kamerayı kapat" : "Kamerayı aç", facts.cameraOn,
                      facts.cameraOn ? "camera-web-symbolic" : "camera-disabled-symbolic"});
  controls.push_back({CallControlKind::ScreenShare, facts.sharing ? "Ekran paylaşımını durdur" : "Ekran paylaş",
                      facts.sharing, facts.sharing ? "media-playback-stop-symbolic" : "video-display-symbolic"});
  if (!facts.compact && facts.peerScreenPresent) {
    controls.push_back({CallControlKind::PeerScreenAudio,
                        facts.peerScreenAudioMuted ? "Paylaşım sesini aç" : "Paylaşım sesini kapat",
                        !facts.peerScreenAudioMuted,
                        facts.peerScreenAudioMuted ? "audio-volume-muted-symbolic" : "audio-speakers-symbolic"});
  }
  controls.push_back({CallControlKind::EndCall, "Görüşmeyi bitir", false, "call-stop-symbolic"});
  return controls;
}

std::string callVolumeText(double percent) {
  // No locale: a whole number.
  return "%" + std::to_string(static_cast<long>(std::lround(percent)));
}

// Rounds to the nearest multiple of 5 first and limits afterwards: 152 gives 150, 152.5 gives 155,
// and 203 rounds to 205 and is cut to 200.
double callVolumeStep(double percent) { return std::clamp(std::round(percent / 5.0) * 5.0, 0.0, 200.0); }

}  // namespace quatrima
