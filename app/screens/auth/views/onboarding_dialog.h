// The three-page introduction shown once per installation after the first sign-in: an icon in
// a circle, a title, a body and page dots, with "Geri" from the second page on and "Devam"
// (on the last page "Başlayalım", which closes it). A click outside does not close it.
#pragma once

#include <gtkmm/overlay.h>

#include <memory>

#include "toolkit/async/future.h"

namespace quatrima {

namespace platform {
class PreferenceStore;
}

namespace onboarding_text {
inline constexpr const char* kBack = "Geri";
inline constexpr const char* kNext = "Devam";
inline constexpr const char* kStart = "Başlayalım";
}  // namespace onboarding_text

// Shows the dialog over `host`; once it has closed, stores true under
// "quatrima_onboarding_v1_completed" in `preferences` and completes after the store.
qtk::Future<void> showQuatrimaOnboarding(Gtk::Overlay& host, std::shared_ptr<platform::PreferenceStore> preferences);

}  // namespace quatrima
