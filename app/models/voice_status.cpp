/*
 * Maps each voice phase to its fixed Turkish text; the views refer to string literals, so they
 * stay valid for the whole run.
 */
#include "app/models/voice_status.h"

namespace quatrima {

std::string_view voiceStatusText(VoiceStatus status) {
  // Having no default label lets compilers warn when a new phase lacks a text. A value outside the
  // enum falls through to the "off" text.
  switch (status) {
    case VoiceStatus::off: return "Ses bağlantısı kapalı";
    case VoiceStatus::preparingMicrophone: return "Mikrofon hazırlanıyor…";
    case VoiceStatus::joining: return "Ses kanalına bağlanıyor…";
    case VoiceStatus::microphoneFailed: return "Mikrofon açılamadı";
    case VoiceStatus::connected: return "Ses kanalına bağlı";
    case VoiceStatus::microphoneOff: return "Mikrofon kapalı";
    case VoiceStatus::awaitingPushToTalk: return "Bas-konuş bekleniyor";
    case VoiceStatus::speaking: return "Konuşuyorsun";
    case VoiceStatus::renewing: return "Ses bağlantısı yenileniyor…";
    case VoiceStatus::renewed: return "Ses bağlantısı yeniden kuruldu.";
  }
  return "Ses bağlantısı kapalı";
}

}  // namespace quatrima
