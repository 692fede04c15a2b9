// Which app sound plays on which occasion, and how loud. The caller decides whether the
// occasion happened (a notification rule that allows it, a sender other than the user...);
// the table only names the sound.
#pragma once

#include <array>
#include <string_view>

namespace quatrima {

// The six sounds, as files of the app's assets folder.
inline constexpr std::string_view kMessageSound = "sounds/message.wav";
inline constexpr std::string_view kCallIncomingSound = "sounds/call_incoming.wav";
inline constexpr std::string_view kCallOutgoingSound = "sounds/call_outgoing.wav";
inline constexpr std::string_view kCallConnectedSound = "sounds/call_connected.wav";
inline constexpr std::string_view kVoiceJoinSound = "sounds/voice_join.wav";
inline constexpr std::string_view kVoiceLeaveSound = "sounds/voice_leave.wav";

inline constexpr std::array<std::string_view, 6> kAppSoundAssets{
    kMessageSound, kCallIncomingSound, kCallOutgoingSound, kCallConnectedSound, kVoiceJoinSound, kVoiceLeaveSound};

struct AppSound {
  std::string_view asset;
  double volume = 1.0;  // 0..1

  bool operator==(const AppSound&) const = default;
};

enum class AppSoundOccasion {
  roomMessage,            // also the user's own messages
  directMessage,
  adminAnnouncement,
  incomingFriendCall,
  ownCallRinging,
  friendCallAccepted,
  screenShareStarted,     // by another member
  remoteControlRequest,
  remoteControlEnded,
  remoteControlRejected,
  voiceMemberJoined,
  voiceMemberLeft,
  diagnosticSoundTest,    // the sound test of the diagnostics screen
};

constexpr AppSound appSoundFor(AppSoundOccasion occasion) {
  switch (occasion) {
    case AppSoundOccasion::roomMessage:
    case AppSoundOccasion::directMessage:
    case AppSoundOccasion::adminAnnouncement: return {kMessageSound, 0.42};
    case AppSoundOccasion::incomingFriendCall:
    case AppSoundOccasion::remoteControlRequest: return {kCallIncomingSound, 0.62};
    case AppSoundOccasion::ownCallRinging: return {kCallOutgoingSound, 0.48};
    case AppSoundOccasion::friendCallAccepted: return {kCallConnectedSound, 0.58};
    case AppSoundOccasion::screenShareStarted: return {kMessageSound, 0.5};
    case AppSoundOccasion::remoteControlEnded: return {kCallConnectedSound, 0.48};
    case AppSoundOccasion::remoteControlRejected: return {kMessageSound, 0.45};
    case AppSoundOccasion::voiceMemberJoined: return {kVoiceJoinSound, 0.52};
    case AppSoundOccasion::voiceMemberLeft: return {kVoiceLeaveSound, 0.52};
    case AppSoundOccasion::diagnosticSoundTest: return {kMessageSound, 0.55};
  }
  return {kMessageSound, 0.42};
}

}  // namespace quatrima
