// The account security dialog, opened from the settings dialog's privacy category: it asks the
// client for fresh sessions, safety and two-factor data, then shows them as they arrive.
#pragma once

#include <memory>

#include <gtkmm/overlay.h>

#include "app/screens/security/logic/secret_clipboard.h"
#include "toolkit/async/future.h"

namespace quatrima {

class QuatrimaClient;

// Completes when the dialog closed. `clipboard` empty: the desktop's clipboard.
qtk::Future<void> openAccountSecurityDialog(Gtk::Overlay& host, QuatrimaClient& client,
                                            std::shared_ptr<security::TextClipboard> clipboard = nullptr);

}  // namespace quatrima
