// The full-screen privacy notice page ("KVKK ve Aydınlatma"): it fetches the notice when it
// opens, shows a progress ring meanwhile, the failure text with "Tekrar dene" when the fetch
// failed, else the notice in a scrollable column at most 760 px wide. Opened to acknowledge,
// it has an "Okudum" button that closes it with the notice's version; its close control and
// Escape close it with nothing.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>

#include "app/services/privacy_notice/privacy_notice.h"
#include "toolkit/async/future.h"

namespace quatrima {

namespace privacy_notice_text {
inline constexpr const char* kTitle = "KVKK ve Aydınlatma";
inline constexpr const char* kLoadFailed =
    "Aydınlatma Metni ve KVKK Politikası yüklenemedi. İnternet bağlantını kontrol et.";
inline constexpr const char* kRetry = "Tekrar dene";
inline constexpr const char* kAcknowledge = "Okudum";
// "Metne " + the notice's web address + " adresinden de ulaşabilirsin."
std::string webAddressLine();
}  // namespace privacy_notice_text

using PrivacyNoticeFetch = std::function<qtk::Future<PrivacyNotice>()>;

// Pushes the page over `host`; completes with the acknowledged version, or nothing.
qtk::Future<std::optional<std::string>> showPrivacyNotice(Gtk::Overlay& host, PrivacyNoticeFetch fetch,
                                                          bool acknowledge = false);

}  // namespace quatrima
