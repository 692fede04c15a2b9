/*
 * Holds the one visibility flag, built on first use.
 */
#include "app/shell/music_session.h"

namespace quatrima {

qtk::ValueNotifier<bool>& MusicRenderingGate::windowVisible() {
  static qtk::ValueNotifier<bool> visible(true);
  return visible;
}

}  // namespace quatrima
