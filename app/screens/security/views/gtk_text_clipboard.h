// The desktop clipboard (CLIPBOARD selection) as a TextClipboard.
#pragma once

#include <memory>

#include "app/screens/security/logic/secret_clipboard.h"

namespace quatrima::security {

std::shared_ptr<TextClipboard> desktopTextClipboard();

}  // namespace quatrima::security
