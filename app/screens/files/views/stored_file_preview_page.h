// The full-screen page a stored file's "Aç" pushes: a title bar with the file's name, a back
// button and a download button (tooltip "İndir"), over a black body holding the preview. Escape
// and the back button close it.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <string>

#include "toolkit/async/future.h"

namespace quatrima::files_ui {

// Completes when the page is closed. `download` runs for the title bar's button.
qtk::Future<void> showStoredFilePreviewPage(Gtk::Overlay& host, const std::string& name, std::string viewAddress,
                                            std::function<void()> download);

}  // namespace quatrima::files_ui
