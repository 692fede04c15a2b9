// Texts and limits of the connection that modules, screens and tests refer to.
#pragma once

#include <chrono>

namespace quatrima {

namespace client_text {
inline constexpr const char* kSessionKey = "quatrima_session";
inline constexpr const char* kDeviceIdKey = "quatrima_device_id";
inline constexpr const char* kConnecting = "Sunucuya bağlanılıyor…";
inline constexpr const char* kConnectFailedPrefix = "Bağlantı kurulamadı: ";
inline constexpr const char* kServerUnreachable = "Sunucuya ulaşılamıyor.";
inline constexpr const char* kConnectionDropped = "Bağlantı koptu. Yeniden deneniyor…";
inline constexpr const char* kHeartbeatSilent = "Bağlantı yanıt vermiyor. Yeniden bağlanılıyor…";
inline constexpr const char* kRestoring = "Önceki oda ve ses bağlantısı geri yükleniyor…";
inline constexpr const char* kRestoreFailed = "Bağlantı kuruldu ancak önceki oda geri açılamadı.";
inline constexpr const char* kRestored = "Bağlantı ve oda geri yüklendi.";
inline constexpr const char* kNoServerAnswer = "Sunucudan yanıt gelmedi. Bağlantını kontrol edip tekrar dene.";
}  // namespace client_text

// A dead link is noticed on a tick, not at the limit itself: if the last answer came just after
// the tick at 0 s, the ticks at 12, 24 and 36 s still pass and the one at 48 s reconnects.
inline constexpr std::chrono::seconds kHeartbeatInterval{12};
// Must stay above the interval, or a tick could find silence before the answer to the previous
// heartbeat was due.
inline constexpr std::chrono::seconds kHeartbeatSilenceLimit{38};
// Counted from sending "openRoom"; when it runs out with the restore still pending, the remembered
// room is forgotten.
inline constexpr std::chrono::seconds kRestoreLimit{18};
inline constexpr std::chrono::seconds kAppActivityPollInterval{5};

}  // namespace quatrima
