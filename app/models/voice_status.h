// Where the user's voice connection stands. Code compares the phase; screens show its Turkish
// text, which never changes.
#pragma once

#include <string_view>

namespace quatrima {

enum class VoiceStatus {
  off,                  // "Ses bağlantısı kapalı", outside voice
  preparingMicrophone,  // "Mikrofon hazırlanıyor…", while the microphone opens
  joining,              // "Ses kanalına bağlanıyor…", until the server accepts the join
  microphoneFailed,     // "Mikrofon açılamadı"
  connected,            // "Ses kanalına bağlı"
  microphoneOff,        // "Mikrofon kapalı"
  awaitingPushToTalk,   // "Bas-konuş bekleniyor"
  speaking,             // "Konuşuyorsun"
  renewing,             // "Ses bağlantısı yenileniyor…"
  renewed,              // "Ses bağlantısı yeniden kuruldu."
};

// The text the voice bar shows for `status`.
std::string_view voiceStatusText(VoiceStatus status);

}  // namespace quatrima
