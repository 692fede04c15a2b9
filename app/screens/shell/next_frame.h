// The shell's parts wait for the frame the current change produces (toasts, the start-up
// sequence's hand-over, the first runtime patch sync) without holding on to a hidden window.
#pragma once

#include <gtkmm/widget.h>

#include "toolkit/async/future.h"

namespace quatrima {

// Completes after `widget`'s next frame, or after a short limit when no frame comes.
qtk::Future<void> nextFrame(Gtk::Widget& widget);

}  // namespace quatrima
