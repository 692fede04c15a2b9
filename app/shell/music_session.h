// What the app shell reads of one web music player session: whether its player is open
// (`active`: the shell stacks its overlay), whether its overlay is shown (`visible`: the overlay
// slides in), a change notification, and `hide` to slide a shown overlay away. The players
// implement it; the shell holds one per web music service.
#pragma once

#include "toolkit/async/change_notifier.h"

namespace quatrima {

class MusicSession : public qtk::ChangeNotifier {
 public:
  virtual bool active() const = 0;
  virtual bool visible() const = 0;
  // Collapses the shown overlay; nothing when the session is not active.
  virtual void hide() = 0;
};

// Process-wide, loop thread only: whether the main window is visible. Music views render and
// follow their sessions only while it is true; it starts true.
class MusicRenderingGate {
 public:
  static qtk::ValueNotifier<bool>& windowVisible();
};

}  // namespace quatrima
