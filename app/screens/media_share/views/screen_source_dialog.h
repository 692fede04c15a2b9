// The screen source dialog: the screens or windows that can be shared, as tiles with live
// thumbnails (refreshed every 3 s), dual mode for two screens, the quality, and the main button
// that closes with the choice. It starts nothing itself; closing by "İptal", the close button,
// Escape or the barrier gives no result.
#pragma once

#include <memory>
#include <optional>

#include <gtkmm/overlay.h>

#include "app/screens/media_share/logic/screen_source_choice.h"
#include "app/screens/media_share/views/desktop_sources.h"
#include "toolkit/async/future.h"

namespace quatrima {

// The dialog keeps `sources` until its widgets are gone.
qtk::Future<std::optional<ScreenShareSelection>> showScreenSourceDialog(Gtk::Overlay& host,
                                                                        std::shared_ptr<DesktopSources> sources);

}  // namespace quatrima
