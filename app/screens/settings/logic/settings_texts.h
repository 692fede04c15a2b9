// The settings dialog's own texts, shared by its rules, views and tests.
#pragma once

namespace quatrima::settings::text {

// The frame.
inline constexpr const char* kTitle = "Ses ve Kontrol Ayarları";
inline constexpr const char* kClose = "Kapat";
inline constexpr const char* kCancel = "İptal";
// The dialog closes only when the save succeeds; after a failed one it stays open with a notice.
inline constexpr const char* kSave = "Kaydet ve Kapat";
inline constexpr const char* kTabDevices = "Ses Aygıtları";
inline constexpr const char* kTabVoice = "Mikrofon & Tuşlar";
inline constexpr const char* kTabApp = "Uygulama";
// Ends in a space because saveFailureText appends the error's text directly. It is a const char*,
// so that code has to make a std::string of it before using +.
inline constexpr const char* kSaveFailedPrefix = "Ayarlar kaydedilemedi: ";

// The devices page.
inline constexpr const char* kInputDevice = "Giriş Aygıtı";
inline constexpr const char* kOutputDevice = "Çıkış Aygıtı";
inline constexpr const char* kDefaultDevice = "Varsayılan";
inline constexpr const char* kRefreshDevices = "Aygıtları yenile";
inline constexpr const char* kNoiseEngine = "Gürültü Engelleme Motoru";
inline constexpr const char* kNoiseOff = "Kapalı";
inline constexpr const char* kNoiseStandard = "Standart";
// Says that automatic level is set apart from the noise mode, as autoNormalize and noiseEngine are
// two settings in the draft.
inline constexpr const char* kNoiseHelp =
    "Standart mod mikrofon gürültüsünü ve yankıyı azaltmayı hedefler. Otomatik ses düzeyi ayrı ayarlanır.";
inline constexpr const char* kListenRaw = "Ham Sesi Dinle";
inline constexpr const char* kListenProcessed = "İşlenmiş Sesi Dinle";
inline constexpr const char* kStopTest = "Durdur";
inline constexpr const char* kMicLevel = "Mikrofon seviyesi";
// Says that the processed test uses the stored audio settings: the dialog passes startMicTest only
// the raw or processed choice, not the draft.
inline constexpr const char* kTestNote =
    "Ham ve işlenmiş sesi sırayla dinleyebilirsin. İşlenmiş test kaydedilmiş ses ayarlarını kullanır. "
    "Kulaklık kullan.";

// The microphone and keys page.
inline constexpr const char* kMicVolumeHeading = "Mikrofon ses seviyesi: ";
inline constexpr const char* kVoiceMode = "Konuşma Modu";
inline constexpr const char* kVoiceContinuous = "Sürekli konuşma";
// The label describes a key that switches talking on and off, not one that is held down.
inline constexpr const char* kVoicePtt = "Bas-konuş (tuşla aç/kapat)";
inline constexpr const char* kAutoNormalize = "Mikrofon seviyesini otomatik dengele";
inline constexpr const char* kAutoNormalizeSubtitle = "WebRTC otomatik kazanç kontrolünü kullanır.";
inline constexpr const char* kCalibrate = "Mikrofonu Kalibre Et";
// First value of the dialog's calibrationStatus_; a calibration replaces it with
// kCalibrationApplied until the dialog is gone.
inline constexpr const char* kCalibrationIdle = "Kalibrasyon için önce ortam sesi, sonra konuşma seviyesi ölçülür.";
// The 62 and WebRTC repeat what calibrateMicrophone sets. The last sentence points to the save
// because calibration changes only the draft.
inline constexpr const char* kCalibrationApplied =
    "Öneri uygulandı: WebRTC + Voice Gate • Hassasiyet %62. Kaydet ve Kapat ile kalıcı olur.";
// Promises system-wide keys under X11, keys only with focus under Wayland and no Mouse 3/4/5
// binding on Linux yet, so it has to change together with the key handling.
inline constexpr const char* kKeysNote =
    "Linux X11 oturumunda klavye atamaları sistem genelinde çalışır. Wayland’da güvenlik nedeniyle yalnızca "
    "uygulama odaktayken çalışır; Linux’ta Mouse 3/4/5 ataması henüz yoktur.";

// Shortcut fields.
inline constexpr const char* kPttKey = "Bas-Konuş Tuşu";
inline constexpr const char* kMuteKey = "Mikrofon Aç/Kapat Tuşu";
inline constexpr const char* kDeafenKey = "Tüm Sesleri Aç/Kapat Tuşu";
inline constexpr const char* kWindowKey = "Pencere Kısayolu";
inline constexpr const char* kPressAKey = "Klavye veya mouse tuşuna bas…";
inline constexpr const char* kListening = "Dinleniyor";
inline constexpr const char* kChange = "Değiştir";

}  // namespace quatrima::settings::text
