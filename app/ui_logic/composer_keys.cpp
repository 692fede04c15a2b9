/*
 * Sorts a key press by name, then modifiers; Ctrl, Alt or Win outranks Shift, so Ctrl+Shift+Enter
 * stays with the field.
 */
#include "app/ui_logic/composer_keys.h"

namespace quatrima::ui {

ComposerKey composerKey(std::string_view keyName, HeldModifiers held) {
  const bool enter = keyName == "Return" || keyName == "KP_Enter" || keyName == "ISO_Enter";
  if (!enter || held.ctrl || held.alt || held.win) return ComposerKey::field;
  return held.shift ? ComposerKey::newLine : ComposerKey::send;
}

}  // namespace quatrima::ui
