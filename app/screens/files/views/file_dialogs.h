// The questions the file views ask: whether to download a file a friend offers (one dialog at a
// time, never dismissed by a click beside it), and whether to send dropped files to a friend.
#pragma once

#include <gtkmm/overlay.h>

#include <string>

#include "toolkit/async/future.h"

namespace quatrima::files_ui {

struct FileOfferPrompt {
  std::string fromName;
  std::string fileName;
  std::string sizeText;
};

// True only for "Onayla ve indir"; "Reddet", Escape and anything else give false.
qtk::Future<bool> askToReceiveFile(Gtk::Overlay& host, FileOfferPrompt prompt);

// True only for "Gönder".
qtk::Future<bool> askToSendDroppedFiles(Gtk::Overlay& host, std::string friendName, std::string namesText);

inline constexpr const char* kDownloadWarning =
    "Bu dosya zararlı yazılım içerebilir ve cihazına zarar verebilir. Yalnızca güvendiğin kişilerden gelen dosyaları "
    "indir. İndirmek istiyor musun?";

}  // namespace quatrima::files_ui
