// The terms of use ("QUATRIMA Kullanım Koşulları", the text built into this version) over the
// whole window: a header with the version line and "Kapat", the introduction and the ten
// sections in a scrolling column at most 900 px wide, and "Şimdi Değil" / "Okudum ve Kabul
// Ediyorum". Answers true for the acceptance, false for "Şimdi Değil" and "Kapat", nothing
// for Escape.
#pragma once

#include <gtkmm/overlay.h>

#include <optional>

#include "toolkit/async/future.h"

namespace quatrima {

qtk::Future<std::optional<bool>> showTermsOfUseDialog(Gtk::Overlay& host);

}  // namespace quatrima
