// What Enter does in a multi-line message composer: it sends, as in the one-line composers,
// and Shift+Enter starts a new line. Every other key, Enter with Ctrl or Alt included, is the
// text field's own.
#pragma once

#include <string_view>

#include "app/ui_logic/window_key_tokens.h"

namespace quatrima::ui {

enum class ComposerKey { send, newLine, field };

// `keyName` is the toolkit's name of the key symbol ("Return", "KP_Enter", "a").
ComposerKey composerKey(std::string_view keyName, HeldModifiers held);

}  // namespace quatrima::ui
