// The call screen's words and buttons, decided from plain facts of the call.
#pragma once

#include <string>
#include <vector>

namespace quatrima {

// The line under the peer's name on the waiting card: the first rule that holds.
struct CallWaitingLine {
  std::string text;
  bool micOff = false;  // a crossed microphone in red
  bool operator==(const CallWaitingLine&) const = default;
};
CallWaitingLine callWaitingLine(bool peerMuted, bool peerSpeaking, bool connected);

// Under the peer's name in the header: "Özel görüşme bağlı" while connected, else the status.
std::string callHeaderSubtitle(bool connected, const std::string& callStatus);

// Under the peer's name on the minimised bar.
std::string minimizedCallSubtitle(bool peerSpeaking);

enum class CallControlKind { Microphone, Deafen, PeerVolume, Camera, ScreenShare, PeerScreenAudio, EndCall };

struct CallControl {
  CallControlKind kind;
  std::string tooltip;
  bool active = false;  // blue when active, red otherwise (the end button is always red)
  std::string icon;     // a symbolic icon name
  bool operator==(const CallControl&) const = default;
};

struct CallControlFacts {
  bool muted = false;
  bool deafened = false;
  bool cameraOn = false;
  bool sharing = false;
  // The compact bar of the narrow layout leaves out the peer volume and the screen audio.
  bool compact = false;
  bool peerScreenPresent = false;
  bool peerScreenAudioMuted = false;
};
std::vector<CallControl> callControls(const CallControlFacts& facts);

// The volume dialog's reading: "%" and the value to the nearest whole number ("%150").
std::string callVolumeText(double percent);
// The slider's value kept on its 5 % steps between 0 and 200.
double callVolumeStep(double percent);

}  // namespace quatrima
